/*
 * Shows which IPv4 addresses are blocked as a grey picture laid out along a Hilbert curve, one map
 * pixel per /24, and builds it off the window thread. showAddressMap copies the dialog's settings
 * into an input, AddressMapWindow moves that into a MapBuild shared with its worker, and buildMap
 * fills in the results. There is no lock on the results: the window reads them only after the
 * thread's finished signal has led to buildEnded, which sets m_built and passes the pictures to
 * MapCanvas. The canvas derives painting, hit tests and dragging from m_zoom and m_origin, with
 * canvas position = (map point - m_origin) * m_zoom.
 */
#include "app/AddressMapView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <new>

#include "app/FileDialogs.h"
#include "app/FileNames.h"
#include "app/FormatMenus.h"
#include "app/MainDialog.h"
#include "app/QtText.h"
#include "app/ResultPane.h"
#include "common/DottedAddress.h"
#include "common/Narrow.h"
#include "common/Texts.h"
#include "core/map/AddressMap.h"
#include "core/map/HilbertCurve.h"
#include "core/map/PngFile.h"

namespace quillmere {
namespace {

constexpr double kMaxZoom = 64.0;
// The side column's width: the legend's picture and the hover text.
constexpr std::uint32_t kLegendWidth = 280;
// The size the window asks for where the screen has room for it.
constexpr QSize kPreferredSize{1200, 820};
// One wheel notch (120 eighths of a degree) zooms by this factor.
constexpr double kNotchZoom = 1.25;

QString dotted(Address address) { return QString::fromLatin1(dottedAddress(address)); }

// A path without a slash is returned whole; "/lists/a.txt" gives "a.txt".
QString fileName(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u'/');
    return toQString(slash == std::u16string::npos ? std::u16string_view(path)
                                                   : std::u16string_view(path).substr(slash + 1));
}

// The row length is passed explicitly because QImage otherwise expects rows padded to four bytes,
// while these rows are exactly map.width bytes long.
QImage greyImage(const MapImage& map) {
    // A deep copy: the picture outlives the build that drew it.
    return QImage(map.pixels.data(), static_cast<int>(map.width), static_cast<int>(map.height),
                  static_cast<qsizetype>(map.width), QImage::Format_Grayscale8)
        .copy();
}

// The worker's whole job; only std::bad_alloc can leave it, and it is caught here.
void buildMap(MapBuild& build) {
    try {
        build.loaded = loadAddressMap(build.input, &build.control);
        // Any status but Done ends the build here with the pictures still empty; buildEnded reads
        // the status to choose its message.
        if (build.loaded.status != ReadStatus::Done) {
            return;
        }
        // Drawing takes a few tenths of a second on a large list: a closed window's build stops
        // between its steps.
        beginPhase(&build.control, RunPhase::Drawing, 3);
        build.coverage = blockCoverage(build.loaded.data.merged);
        addPhaseDone(&build.control, 1);
        if (stopRequested(&build.control)) {
            return;
        }
        build.full = greyMap(build.coverage, 4096, &build.control);
        addPhaseDone(&build.control, 1);
        if (stopRequested(&build.control)) {
            return;
        }
        build.quarter = greyMap(build.coverage, 1024, &build.control);
    } catch (const std::bad_alloc&) {
        // Assigning empty values drops whatever was half built. The flag carries the outcome
        // instead of the status, so buildEnded has to test it first.
        build.loaded = {};
        build.coverage = {};
        build.full = {};
        build.quarter = {};
        build.outOfMemory = true;
    }
}

}  // namespace

QString mapHoverText(const AddressMapData& data, const BlockCoverage& coverage,
                     const std::vector<std::u16string>& paths, std::uint32_t block,
                     std::size_t limit) {
    const Address first = block << 8;
    const AddressRange range{first, first | 0xFFu};
    QString text = QStringLiteral("%1/24: %2 of 256 addresses blocked")
                       .arg(dotted(first))
                       .arg(block < coverage.size() ? coverage[block] : 0);
    const CoveringEntries covering = coveringEntries(data, range, limit);
    // An entry whose file number has no path gets an empty name instead of a read past the end of
    // paths.
    for (const MapEntry* entry : covering.shown) {
        const std::string_view caption = entryCaption(data, *entry);
        text += QStringLiteral("\n%1:%2: %3 (%4-%5)")
                    .arg(entry->file < paths.size() ? fileName(paths[entry->file]) : QString())
                    .arg(entry->line)
                    .arg(QString::fromStdU16String(fromNarrowBytes(caption)))
                    .arg(dotted(entry->range.first), dotted(entry->range.last));
    }
    // With 11 covering entries and 8 of them shown, the last line reads "... and 3 more".
    if (covering.total > covering.shown.size()) {
        text += QStringLiteral("\n... and %1 more").arg(covering.total - covering.shown.size());
    }
    return text;
}

MapCanvas::MapCanvas(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and plain hovering would
    // report nothing.
    setMouseTracking(true);
    setMinimumSize(200, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
}

void MapCanvas::setPictures(QImage full, QImage quarter) {
    m_full = std::move(full);
    m_quarter = std::move(quarter);
    // Fitting here discards any zooming or panning done on the empty canvas while the build ran.
    fit();
    update();
}

// The shorter side decides, so the whole map fits: 1,024 pixels give 0.25. The lower bound keeps
// the zoom above zero for a canvas without any size, since other methods divide by it.
double MapCanvas::fittedZoom() const {
    return std::max(1e-3, std::min(width(), height()) / double{kMapSide});
}

// On a 1200 x 800 canvas the zoom is 800 / 4096, about 0.195, and the canvas is 6,144 map pixels
// wide. The origin is then (-1024, 0), which leaves 200 screen pixels free on either side. Setting
// m_fitted makes later resizes fit the map again.
void MapCanvas::fit() {
    m_zoom = fittedZoom();
    // Centred: the map point at the top left lies half the spare room before the map.
    m_origin = QPointF((kMapSide - width() / m_zoom) / 2, (kMapSide - height() / m_zoom) / 2);
    m_fitted = true;
    emit zoomChanged(m_zoom);
}

std::optional<std::uint32_t> MapCanvas::blockAt(QPointF position) const {
    // Rounding down, not towards zero, matters just outside the map: -0.4 becomes -1 and is
    // rejected, where truncation would count it as column 0.
    const double x = std::floor(m_origin.x() + position.x() / m_zoom);
    const double y = std::floor(m_origin.y() + position.y() / m_zoom);
    // The range check comes before the casts, as converting a negative double to an unsigned
    // integer is undefined.
    if (x < 0 || y < 0 || x >= kMapSide || y >= kMapSide) {
        return std::nullopt;
    }
    return hilbertIndex(kMapOrder, {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
}

// The map point under the anchor is worked out with the old zoom, then the origin is solved again
// with the new one, so m_zoom may change only between these two steps. From origin 0 and zoom 1,
// factor 2 at anchor 100 holds map point 100: the new origin is 100 - 100 / 2 = 50, and 50 + 100 /
// 2 is 100 again.
void MapCanvas::zoomAt(QPointF anchor, double factor) {
    const double zoom = std::clamp(m_zoom * factor, fittedZoom() / 2, kMaxZoom);
    const QPointF mapPoint = m_origin + anchor / m_zoom;
    m_zoom = zoom;
    m_origin = mapPoint - anchor / m_zoom;
    // From here on a resize keeps the user's zoom and origin instead of fitting the map again.
    m_fitted = false;
    update();
    emit zoomChanged(m_zoom);
    emit explored();
}

void MapCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(48, 48, 48));
    // Until setPictures has run there is only the dark background, without frame or grid.
    if (m_full.isNull()) {
        return;
    }
    // The part of the map that the canvas shows, in map pixels.
    const QRectF visible(m_origin, QSizeF(width() / m_zoom, height() / m_zoom));
    // Only the part of the map inside the canvas is drawn; panned completely out of view, nothing
    // is left to draw.
    const QRectF shown = visible.intersected(QRectF(0, 0, kMapSide, kMapSide));
    if (shown.isEmpty()) {
        return;
    }
    // The clipped part is converted back to canvas pixels. With origin -1024 and zoom 0.195 the
    // map's left edge, 0, lands at about 200.
    const QRectF target((shown.left() - m_origin.x()) * m_zoom,
                        (shown.top() - m_origin.y()) * m_zoom, shown.width() * m_zoom,
                        shown.height() * m_zoom);
    // Zoomed out, the 1,024 map's pixels are the exact averages of four by four /24s; zoomed in,
    // every /24 is a sharp square.
    if (m_zoom <= 0.25 && !m_quarter.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // One pixel of the quarter picture stands for four map pixels each way, so the source
        // rectangle shrinks by four while the target stays the same.
        const QRectF source(shown.left() / 4, shown.top() / 4, shown.width() / 4,
                            shown.height() / 4);
        painter.drawImage(target, m_quarter, source);
    } else {
        // Between 0.25 and 1 several /24s still share a screen pixel and are blended; from 1 up
        // smoothing is off.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom < 1.0);
        painter.drawImage(target, m_full, shown);
    }
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(QRectF(-m_origin.x() * m_zoom, -m_origin.y() * m_zoom, kMapSide * m_zoom,
                            kMapSide * m_zoom));
    paintSlashEightGrid(painter);
}

void MapCanvas::paintSlashEightGrid(QPainter& painter) const {
    // The /8 n is the cell n of the curve of order 4, a square of 256 x 256 /24s; its number
    // stands at its top left corner where the square is big enough on the screen to hold it.
    constexpr double kSquare = kMapSide / 16.0;
    const double side = kSquare * m_zoom;
    const QFontMetrics metrics(painter.font());
    // All squares have the same size, so one test with the widest number, plus three pixels on
    // each side, decides for the whole grid. At zoom 0.25 a square is 64 pixels wide.
    if (side < metrics.horizontalAdvance(QStringLiteral("255")) + 6) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (unsigned n = 0; n < 256; ++n) {
        const MapPoint cell = hilbertPoint(4, n);
        const QRectF square((cell.x * kSquare - m_origin.x()) * m_zoom,
                            (cell.y * kSquare - m_origin.y()) * m_zoom, side, side);
        // Zoomed in, most of the 256 squares lie off the canvas and are skipped.
        if (!square.intersects(QRectF(rect()))) {
            continue;
        }
        painter.setPen(QColor(40, 60, 150));
        painter.drawRect(square);
        const QString label = QString::number(n);
        // drawText takes the baseline of the text, so the ascent is added to keep the number below
        // the square's top edge.
        const QPointF at = square.topLeft() + QPointF(3, 3 + metrics.ascent());
        painter.setPen(Qt::black);
        // Four black copies, each shifted by one pixel, outline the yellow number so that it stays
        // readable on light and dark grey alike.
        for (const QPointF shift : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)}) {
            painter.drawText(at + shift, label);
        }
        painter.setPen(QColor(255, 214, 0));
        painter.drawText(at, label);
    }
}

// Before the first pictures m_fitted is false and nothing is fitted; setPictures does it then.
void MapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_fitted) {
        fit();
    }
}

void MapCanvas::wheelEvent(QWheelEvent* event) {
    // Fine-grained wheels send parts of a notch: a delta of 60 is half a notch, a factor of about
    // 1.118, and two of them multiply to the 1.25 of a full one. Purely sideways scrolling has y =
    // 0 and does not zoom.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches != 0) {
        zoomAt(event->position(), std::pow(kNotchZoom, notches));
    }
    event->accept();
}

void MapCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStart = event->position().toPoint();
        m_dragOrigin = m_origin;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // The origin is computed from where the drag began, not from the previous event, so
        // rounding does not add up. It moves against the pointer: at zoom 2, dragging 10 pixels
        // right lowers it by 5 map pixels.
        m_origin = m_dragOrigin - QPointF(event->position().toPoint() - m_dragStart) / m_zoom;
        m_fitted = false;
        update();
        emit explored();
    }
    const std::optional<std::uint32_t> block = blockAt(event->position());
    // Only a change is reported, so moving within one /24 does not rebuild the hover text. Two
    // empty values compare equal, which keeps moves outside the map silent too.
    if (block != m_hoveredBlock) {
        m_hoveredBlock = block;
        emit hovered(block.has_value(), block.value_or(0));
    }
    event->accept();
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        setCursor(Qt::CrossCursor);
    }
    event->accept();
}

void MapCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_hoveredBlock) {
        // Forgetting the block makes a return to the same /24 count as a change, so its text
        // appears again.
        m_hoveredBlock.reset();
        emit hovered(false, 0);
    }
}

AddressMapWindow::AddressMapWindow(AddressMapInput input, FileDialogs& fileDialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_build(std::make_shared<MapBuild>()),
      m_fileDialogs(fileDialogs) {
    setObjectName(QStringLiteral("addressMapWindow"));
    setWindowTitle(QStringLiteral("Address map"));
    // Closing deletes the window, and its destructor then stops a build still under way.
    setAttribute(Qt::WA_DeleteOnClose);

    m_canvas = new MapCanvas(this);
    m_canvas->setObjectName(QStringLiteral("mapCanvas"));
    m_hover = new QLabel(this);
    m_hover->setObjectName(QStringLiteral("mapHoverText"));
    // File names and captions may hold characters that QLabel would otherwise take for markup;
    // plain text shows them as they are.
    m_hover->setTextFormat(Qt::PlainText);
    m_hover->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_hover->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hover->setMinimumWidth(kLegendWidth);
    m_hover->setWordWrap(true);
    m_status = new QLabel(QStringLiteral("Building the map..."), this);
    m_status->setObjectName(QStringLiteral("mapStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_save = new QPushButton(QStringLiteral("Save image..."), this);
    m_save->setObjectName(QStringLiteral("mapSaveImage"));
    m_save->setEnabled(false);
    m_saveStatus = new QLabel(this);
    m_saveStatus->setObjectName(QStringLiteral("mapSaveStatus"));
    m_saveStatus->setTextFormat(Qt::PlainText);
    m_saveStatus->setWordWrap(true);
    // The key of the grey map, drawn by the code that draws `quillmere-cli map --legend`.
    m_legend = new QLabel(this);
    m_legend->setObjectName(QStringLiteral("mapLegend"));
    const std::vector<LegendLine> key = greyKeyLines();
    // The legend has three bytes per pixel, so a 280 pixel row takes 840 bytes. Its buffer is
    // local to the constructor, hence the copy before the label keeps the picture.
    const MapImage legend = legendPicture(key, kLegendWidth, 1);
    m_legend->setPixmap(
        QPixmap::fromImage(QImage(legend.pixels.data(), static_cast<int>(legend.width),
                                  static_cast<int>(legend.height),
                                  static_cast<qsizetype>(legend.width) * 3, QImage::Format_RGB888)
                               .copy()));
    QString keyText;
    for (const LegendLine& line : key) {
        keyText += (keyText.isEmpty() ? QString() : QStringLiteral("\n")) +
                   QString::fromStdString(line.text);
    }
    m_legend->setToolTip(keyText);
    m_zoomText = new QLabel(this);
    m_zoomText->setObjectName(QStringLiteral("mapZoom"));
    m_hint =
        new QLabel(QStringLiteral("The wheel zooms, dragging pans, hovering names the /24."), this);
    m_hint->setObjectName(QStringLiteral("mapHint"));
    m_hint->setWordWrap(true);

    auto* side = new QVBoxLayout;
    side->addWidget(m_status);
    side->addWidget(m_legend);
    side->addWidget(m_zoomText);
    side->addWidget(m_hint);
    // The hover text is the only stretching item of the column, so it takes the spare height and
    // the save row stays at the bottom.
    side->addWidget(m_hover, 1);
    side->addWidget(m_save);
    side->addWidget(m_saveStatus);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_canvas, 1);
    layout->addLayout(side);
    // The hover text may be long: it is cut, never grows the window beyond the screen.
    m_hover->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    // The layout has to be in place by now, because without a screen the size depends on
    // minimumSizeHint.
    fitToScreen();

    connect(m_canvas, &MapCanvas::hovered, this, &AddressMapWindow::showHover);
    connect(m_canvas, &MapCanvas::zoomChanged, this, &AddressMapWindow::showZoom);
    connect(m_canvas, &MapCanvas::explored, m_hint, &QWidget::hide);
    connect(m_save, &QPushButton::clicked, this, &AddressMapWindow::saveImage);

    // The input is complete before the thread starts; after that the worker alone may touch it.
    // The entries are kept because the hover text lists them one by one.
    m_build->input = std::move(input);
    m_build->input.keepEntries = true;
    // The worker holds the build by its own pointer: it never reaches the window.
    std::shared_ptr<MapBuild> build = m_build;
    m_worker = QThread::create([build] { buildMap(*build); });
    m_worker->setParent(this);
    // Connected before the start, so that even a very short build is noticed. The signal is
    // emitted on the worker thread but the window lives on its own, so Qt queues the call and
    // buildEnded runs on the window thread.
    connect(m_worker, &QThread::finished, this, &AddressMapWindow::buildEnded);
    m_worker->start();
}

AddressMapWindow::~AddressMapWindow() {
    // The worker is a child of the window, and destroying a QThread that still runs ends the
    // program. The wait must therefore happen here, before the base class deletes the children,
    // and the stop flag is set first to keep it short.
    if (m_worker != nullptr && !m_worker->isFinished()) {
        m_build->control.stopRequested.store(true);
        m_worker->wait();
    }
}

void AddressMapWindow::fitToScreen() {
    const QScreen* display = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    QSize wanted = kPreferredSize.expandedTo(minimumSizeHint());
    if (display != nullptr) {
        // The available area in the window's own (scaled) pixels, less a frame and a title bar,
        // so that the bottom row with Save image stays on the screen.
        const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        const QRect area = display->availableGeometry();
        const QSize room(area.width() - 2 * border, area.height() - 2 * border - titleBar);
        // On an available area of 1366 x 728 with a border of 4 and a title bar of 24, the room is
        // 1358 x 696 and the window becomes 1200 x 696, placed 79 pixels from the left edge. The
        // lower bound of 1 x 1 covers a room that comes out at zero or less. The minimum size hint
        // plays no part once a screen is known.
        wanted = kPreferredSize.boundedTo(room).expandedTo(QSize(1, 1));
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(wanted);
        const QRect frame(QPoint(0, 0), wanted + QSize(2 * border, 2 * border + titleBar));
        move(area.topLeft() + QPoint(std::max(0, (area.width() - frame.width()) / 2),
                                     std::max(0, (area.height() - frame.height()) / 2)));
        return;
    }
    resize(wanted);
}

// Zoomed out, the figure is an area: at 0.25 a screen pixel covers 4 x 4 /24s and the text says
// 16.0. From 1 up it is the side length of a /24's square.
void AddressMapWindow::showZoom(double zoom) {
    // In /24s per screen pixel when zoomed out, screen pixels per /24 when zoomed in.
    m_zoomText->setText(
        zoom >= 1.0
            ? QStringLiteral("Zoom: %1 pixels per /24").arg(zoom, 0, 'f', 1)
            : QStringLiteral("Zoom: %1 /24s per pixel").arg(1.0 / (zoom * zoom), 0, 'f', 1));
}

void AddressMapWindow::buildEnded() {
    // Set for every outcome, so isBuilt alone does not mean that there is a map.
    m_built = true;
    const MapBuild& build = *m_build;
    if (build.outOfMemory) {
        m_status->setText(toQString(kOutOfMemoryText));
    } else if ((build.loaded.status == ReadStatus::OpenFailed ||
                build.loaded.status == ReadStatus::ReadFailed)) {
        m_status->setText(toQString(build.loaded.failedPath) + toQString(text(IDS_READ_FAILED)));
    } else if (build.loaded.status == ReadStatus::Done) {
        QString summary;
        for (const LegendLine& line : summaryLines(build.input.inputPaths, build.loaded.data)) {
            summary += (summary.isEmpty() ? QString() : QStringLiteral("\n")) +
                       QString::fromStdU16String(fromNarrowBytes(line.text));
        }
        m_status->setText(summary);
        m_canvas->setPictures(greyImage(build.full), greyImage(build.quarter));
        // The button is enabled only here, so saveImage can rely on a finished build.
        m_save->setEnabled(true);
    }
    // Emitted last, so a listener finds the labels and the canvas already up to date.
    emit built();
}

void AddressMapWindow::showHover(bool hasBlock, std::uint32_t block) {
    // m_built has to be tested first: until it is set the worker may still be writing the status,
    // and the short circuit keeps this thread from reading it.
    if (!m_built || m_build->loaded.status != ReadStatus::Done || !hasBlock) {
        m_hover->clear();
        return;
    }
    m_hover->setText(
        mapHoverText(m_build->loaded.data, m_build->coverage, m_build->input.inputPaths, block));
}

void AddressMapWindow::saveImage() {
    QString path = m_fileDialogs.saveFile(
        this, {QStringLiteral("PNG image (*.png)"), QStringLiteral("All (*)")}, m_selectedFilter);
    // An empty path means no file was chosen; both status lines stay as they are.
    if (path.isEmpty()) {
        return;
    }
    const std::optional<std::string> narrow = toNarrowString(path.toStdU16String());
    bool written = false;
    try {
        const std::optional<std::string> png = encodePng(m_build->full);
        // The file is touched only when the path has a narrow form and the encoding succeeded.
        // Running out of memory while encoding is reported like a failed write.
        written = narrow && png && writeWholeFile(narrow->c_str(), *png);
    } catch (const std::bad_alloc&) {
        written = false;
    }
    if (!written) {
        m_status->setText(path + toQString(text(IDS_WRITE_FAILED)));
        // An earlier "Saved" line must not remain beside the error message.
        m_saveStatus->clear();
        return;
    }
    m_saveStatus->setText(QStringLiteral("Saved %1").arg(displayPath(path)));
}

AddressMapWindow* showAddressMap(MainDialog& dialog, FileDialogs& fileDialogs) {
    AddressMapInput input;
    input.inputPaths = dialog.inputPaths();
    if (input.inputPaths.empty()) {
        dialog.resultPane().showResult(text(IDS_SELECT_INPUT));
        return nullptr;
    }
    input.options = dialog.exportOptions();
    // The map rests on 32-bit addresses split into /24s, so other families are turned away before
    // a window is created.
    if (input.options.family != AddressFamily::V4) {
        dialog.resultPane().showResult(u"The address map is IPv4 only: choose Options > Address "
                                       u"family > IPv4 to draw it.");
        return nullptr;
    }
    input.filterText = dialog.filterText();
    input.inputOptions.format = dialog.formatMenus().inputFormat();
    input.allowPaths = dialog.allowPaths();
    // The caller does not own the returned window: it deletes itself when closed, or goes with the
    // dialog that is its parent, and the pointer is invalid afterwards.
    auto* window = new AddressMapWindow(std::move(input), fileDialogs, &dialog);
    window->show();
    return window;
}

}  // namespace quillmere
