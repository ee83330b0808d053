// The window's address map: the hover text under the pointer, zooming around the pointer,
// panning by dragging, "Save image..." against the command line's PNG, and the Execute menu's
// command with the dialog's inputs and filter.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "AppTestSupport.h"
#include "app/AddressMapView.h"
#include "app/MainDialog.h"
#include "app/ResultPane.h"
#include "core/map/AddressMap.h"
#include "core/map/HilbertCurve.h"
#include "tests/support/CliRun.h"

namespace quillmere {
namespace {

using testing::control;
using testing::readFile;
using testing::ScriptedFileDialogs;
using testing::writeFile;

// Writes a four-entry list to a temporary folder, opens map windows on it and checks what they
// show after synthetic mouse events, clicks and menu commands. Pointer tests name a /24 by its
// block number, turn that into a canvas position through the Hilbert curve and the canvas's origin
// and zoom, and send the event there. The map may still be building when its window appears, so
// tests wait for the build before they read it.
const QByteArray kList =
    "Net A:10.0.0.0-10.0.0.255\n"
    "Cut:10.0.1.100-10.0.2.49\n"
    "Overlap:10.0.1.0-10.0.1.9\n"
    "Wide:100.64.0.0-100.64.255.255\n";

// Shifting out the last octet leaves a * 65536 + b * 256 + c, the number of the /24: block(10, 0,
// 1) is 655361.
constexpr std::uint32_t block(unsigned a, unsigned b, unsigned c) {
    return makeAddress(a, b, c, 0) >> 8;
}

class AddressMapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        writeFile(path("list.txt"), kList);
    }

    QString path(const char* name) const { return QDir(folder.path()).filePath(name); }

    // A map window of the list, shown and built.
    void open(const std::u16string& filterText = {}) {
        AddressMapInput input;
        input.inputPaths = {path("list.txt").toStdU16String()};
        input.filterText = filterText;
        window = std::make_unique<AddressMapWindow>(std::move(input), dialogs);
        // The unique_ptr owns the window; with delete-on-close, closing it would free it a second
        // time.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        waitForBuild(*window);
    }

    // The state is asked first because a signal sent before the spy existed would be missed. The
    // window is a parameter since some tests make their own without open().
    static void waitForBuild(AddressMapWindow& shown) {
        QSignalSpy built(&shown, &AddressMapWindow::built);
        // The bound only keeps a broken build from hanging the test program.
        ASSERT_TRUE(shown.isBuilt() || built.wait(60000));
    }

    // The canvas position of the middle of the pixel of `b`.
    QPointF positionOf(std::uint32_t b) const {
        // The origin is the map point at the canvas's top left corner and the zoom is canvas
        // pixels per map pixel, so the offset comes off before scaling. The half pixel keeps the
        // position away from block edges, where rounding could pick a neighbour. Compute it anew
        // after a zoom or a drag.
        const MapCanvas& canvas = window->canvas();
        const MapPoint p = hilbertPoint(kMapOrder, b);
        return (QPointF(p.x + 0.5, p.y + 0.5) - canvas.origin()) * canvas.zoom();
    }

    // sendEvent returns after delivery, so the caller can check the result on its next line. A
    // move is caused by no button; `buttons` names those held, which a drag needs.
    void moveTo(QPointF position, Qt::MouseButtons buttons = Qt::NoButton) {
        MapCanvas& canvas = window->canvas();
        QMouseEvent move(QEvent::MouseMove, position, canvas.mapToGlobal(position), Qt::NoButton,
                         buttons, Qt::NoModifier);
        QApplication::sendEvent(&canvas, &move);
    }

    // Serves press and release. The held buttons are those after the event, so the left one is
    // included for a press and already gone for a release.
    void press(QEvent::Type type, QPointF position) {
        MapCanvas& canvas = window->canvas();
        QMouseEvent event(type, position, canvas.mapToGlobal(position), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&canvas, &event);
    }

    QString hoverText() const { return control<QLabel>(*window, "mapHoverText").text(); }

    QTemporaryDir folder;
    ScriptedFileDialogs dialogs;
    // Declared last and so destroyed first, while the scripted dialogs it was given and the folder
    // still exist.
    std::unique_ptr<AddressMapWindow> window;
};

TEST_F(AddressMapViewTest, HoverNamesTheBlockItsCoverageAndTheEntries) {
    open();
    struct Case {
        const char* name;
        std::uint32_t block;
        QString text;
    };
    const Case kCases[] = {
        {"two entries cut the /24", block(10, 0, 1),
         "10.0.1.0/24: 166 of 256 addresses blocked\n"
         "list.txt:2: Cut (10.0.1.100-10.0.2.49)\n"
         "list.txt:3: Overlap (10.0.1.0-10.0.1.9)"},
        {"a whole /24", block(10, 0, 0),
         "10.0.0.0/24: 256 of 256 addresses blocked\nlist.txt:1: Net A (10.0.0.0-10.0.0.255)"},
        {"inside a wide entry", block(100, 64, 77),
         "100.64.77.0/24: 256 of 256 addresses blocked\n"
         "list.txt:4: Wide (100.64.0.0-100.64.255.255)"},
        {"nothing blocked", block(192, 168, 0), "192.168.0.0/24: 0 of 256 addresses blocked"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        moveTo(positionOf(c.block));
        EXPECT_EQ(hoverText(), c.text);
    }
    // Off the map (the canvas is wider than high, so the map leaves room at its sides).
    moveTo(QPointF(1, 1));
    EXPECT_EQ(hoverText(), QString());
}

TEST_F(AddressMapViewTest, HoverListsAtMostTheLimit) {
    AddressMapInput input;
    input.inputPaths = {path("list.txt").toStdU16String()};
    input.keepEntries = true;
    const MapLoadResult loaded = loadAddressMap(input);
    const BlockCoverage coverage = blockCoverage(loaded.data.merged);
    // With a limit of 1, Cut is named and Overlap only counted in the last line; the 166 still
    // includes both.
    EXPECT_EQ(mapHoverText(loaded.data, coverage, input.inputPaths, block(10, 0, 1), 1),
              QStringLiteral("10.0.1.0/24: 166 of 256 addresses blocked\n"
                             "list.txt:2: Cut (10.0.1.100-10.0.2.49)\n... and 1 more"));
}

TEST_F(AddressMapViewTest, WheelZoomsAroundThePointerAndDragPans) {
    open();
    MapCanvas& canvas = window->canvas();
    const QPointF at = positionOf(block(10, 0, 1));
    const double fitted = canvas.zoom();
    // An angle delta of 240 is two wheel steps of 120, and each step multiplies the zoom by 1.25.
    QWheelEvent wheel(at, canvas.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&canvas, &wheel);
    EXPECT_DOUBLE_EQ(canvas.zoom(), fitted * 1.25 * 1.25);
    EXPECT_EQ(canvas.blockAt(at), block(10, 0, 1)) << "the /24 under the pointer stays there";

    const QPointF before = canvas.origin();
    press(QEvent::MouseButtonPress, at);
    moveTo(at + QPointF(40, -20), Qt::LeftButton);
    press(QEvent::MouseButtonRelease, at + QPointF(40, -20));
    // Dragging right brings in what lay further left, so x falls by 40 canvas pixels divided by
    // the zoom; dragging up raises y likewise. `before` is read after the wheel event, which may
    // move the origin too.
    EXPECT_NEAR(canvas.origin().x(), before.x() - 40 / canvas.zoom(), 1e-9);
    EXPECT_NEAR(canvas.origin().y(), before.y() + 20 / canvas.zoom(), 1e-9);
    // The map moved with the pointer: the /24 is under it again.
    EXPECT_EQ(canvas.blockAt(at + QPointF(40, -20)), block(10, 0, 1));
}

TEST_F(AddressMapViewTest, OpensWithinTheScreensAvailableArea) {
    AddressMapInput input;
    input.inputPaths = {path("list.txt").toStdU16String()};
    // Made without open(), whose resize would hide the size the window takes by itself. It lives
    // on the stack, so delete-on-close must be off.
    AddressMapWindow shown(std::move(input), dialogs);
    shown.setAttribute(Qt::WA_DeleteOnClose, false);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    waitForBuild(shown);
    const QRect area = shown.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(shown.geometry())) << "the whole window on the screen";
    const QWidget& save = control<QWidget>(shown, "mapSaveImage");
    EXPECT_TRUE(save.isVisible());
    EXPECT_TRUE(shown.rect().contains(QRect(save.mapTo(&shown, QPoint(0, 0)), save.size())))
        << "Save image... within the window";
}

TEST_F(AddressMapViewTest, LegendZoomHintAndSlashEightNumbers) {
    open();
    // The key is the picture the command line's legend code draws for the same lines.
    const QLabel& legend = control<QLabel>(*window, "mapLegend");
    const MapImage key = legendPicture(greyKeyLines(), 280, 1);
    // This constructor doesn't copy the pixels, so `key` must outlive `expected`. The row length
    // is given because QImage would otherwise assume rows padded to 4 bytes.
    const QImage expected(key.pixels.data(), static_cast<int>(key.width),
                          static_cast<int>(key.height), static_cast<qsizetype>(key.width) * 3,
                          QImage::Format_RGB888);
    EXPECT_EQ(legend.pixmap().toImage().convertToFormat(QImage::Format_RGB888), expected);
    EXPECT_TRUE(legend.toolTip().contains(QStringLiteral("share of the /24 blocked")));

    const QLabel& zoom = control<QLabel>(*window, "mapZoom");
    const QLabel& hint = control<QLabel>(*window, "mapHint");
    EXPECT_TRUE(zoom.text().startsWith(QStringLiteral("Zoom: "))) << zoom.text().toStdString();
    EXPECT_TRUE(hint.isVisible());
    EXPECT_TRUE(hint.text().contains(QStringLiteral("wheel zooms")));
    const QString before = zoom.text();

    // Fitted, the squares carry their numbers; zoomed out they are too small for them.
    MapCanvas& canvas = window->canvas();
    // Each call renders the canvas anew and so sees the current zoom. Only exact matches count;
    // blended edges of the digits are left out.
    auto yellowPixels = [&] {
        const QImage picture = canvas.grab().toImage();
        int count = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                count += picture.pixelColor(x, y) == QColor(255, 214, 0) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(yellowPixels(), 0) << "the /8 numbers drawn on squares that hold them";
    canvas.zoomAt(QPointF(0, 0), 0.25);
    EXPECT_NE(zoom.text(), before);
    EXPECT_FALSE(hint.isVisible()) << "the hint goes once the user zooms";
    EXPECT_EQ(yellowPixels(), 0) << "no number on squares too small for it";
}

TEST_F(AddressMapViewTest, SaveImageWritesTheCommandLinesPicture) {
    open(u"cut overlap");
    ASSERT_TRUE(control<QPushButton>(*window, "mapSaveImage").isEnabled());
    // Queued before the click, because the save dialog is asked for its answer while click() runs.
    dialogs.saveAnswers.push_back(path("window.png"));
    control<QPushButton>(*window, "mapSaveImage").click();
    const testing::CliRun cli =
        testing::run({"map", "--filter", "cut overlap", "-o", path("cli.png").toStdString(),
                      path("list.txt").toStdString()});
    ASSERT_EQ(cli.status, 0);
    const QByteArray saved = readFile(path("window.png"));
    // Two empty results would pass the comparison below, so the window's file must hold something.
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_EQ(control<QLabel>(*window, "mapSaveStatus").text(),
              QStringLiteral("Saved ") + path("window.png"));
    EXPECT_EQ(saved, readFile(path("cli.png")));
}

TEST_F(AddressMapViewTest, ExecuteMenuOpensTheMapOfTheDialogsInputsAndFilter) {
    MainDialog dialog({}, dialogs);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QAction& show = control<QAction>(dialog, "IDM_SHOW_ADDRESS_MAP");
    show.trigger();
    EXPECT_EQ(dialog.resultPane().toPlainText(), QStringLiteral("Select Input file"));
    EXPECT_TRUE(dialog.findChildren<AddressMapWindow*>().isEmpty());

    MainDialog withInput({path("list.txt")}, dialogs);
    withInput.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&withInput));
    control<QLineEdit>(withInput, "IDC_FILTER_TEXT").setText(QStringLiteral("wide"));
    control<QAction>(withInput, "IDM_SHOW_ADDRESS_MAP").trigger();
    const QList<AddressMapWindow*> opened = withInput.findChildren<AddressMapWindow*>();
    ASSERT_EQ(opened.size(), 1);
    AddressMapWindow& map = *opened.front();
    EXPECT_TRUE(map.isWindow()) << "a window of its own";
    waitForBuild(map);
    // The filter "wide" finds the entry Wide despite the capital and drops the other three. Its
    // 65536 addresses are about 0.0015 % of 2^32, which is shown as 0.00 %.
    EXPECT_EQ(control<QLabel>(map, "mapStatus").text(),
              path("list.txt") + QStringLiteral(": 1 entries, 65536 addresses\n"
                                                "all: 65536 addresses, 0.00 % of the IPv4 space"));
    map.close();
}

}  // namespace
}  // namespace quillmere
