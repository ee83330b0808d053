// The window's address map: Execute > "Show address map" opens a separate, resizable window with
// the map of the current inputs, filter, input format and allow lists (core/map/AddressMapJob.h),
// built on a worker thread of its own. The mouse wheel zooms around the pointer, dragging pans, and
// hovering names the /24 under the pointer, how much of it is blocked, and the entries that cover
// it with their file and line. "Save image..." writes the same PNG as `quillmere-cli map` with the
// same inputs and filter, and a line under it names the file written. The window opens at a size
// that its screen's available area holds, at any scale factor; beside the map it shows the key of
// the grey map (core/map/AddressMap.h greyKeyLines, drawn by legendPicture, the code of `map
// --legend`), the zoom, and a one-line hint until the user first zooms or pans; the map numbers
// each /8 square once it is large enough on the screen.
//
// Window thread only, except the build, which owns its inputs and results until it has ended.
// Closing the map window during its build asks the build to stop and waits for it: the readers
// stop at their next block, the merge and drawing that may follow take a fraction of a second.
// Tested by tests/app/address_map_view_test.cpp.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/map/AddressMapJob.h"

class QLabel;
class QPainter;
class QPushButton;
class QThread;

namespace quillmere {

class FileDialogs;
class MainDialog;

// The text shown for the /24 number `block`: "a.b.c.0/24: N of 256 addresses blocked", then one
// line per covering entry, "NAME:LINE: CAPTION (first-last)" with NAME the file's name, at most
// `limit` of them and "... and N more" for the rest.
[[nodiscard]] QString mapHoverText(const AddressMapData& data, const BlockCoverage& coverage,
                                   const std::vector<std::u16string>& paths, std::uint32_t block,
                                   std::size_t limit = 8);

// The map itself: paints the picture at a zoom and an offset, reports the /24 under the pointer.
class MapCanvas : public QWidget {
    Q_OBJECT

public:
    explicit MapCanvas(QWidget* parent = nullptr);

    // Shows `full` (4,096 x 4,096, grey) and `quarter` (its 1,024 map, drawn when zoomed out far
    // enough that one screen pixel covers four map pixels or more), fitted to the canvas.
    void setPictures(QImage full, QImage quarter);

    // Screen pixels per map pixel; the map pixel at the canvas's top left corner.
    [[nodiscard]] double zoom() const { return m_zoom; }
    [[nodiscard]] QPointF origin() const { return m_origin; }

    // The /24 number under canvas position `position`, or nothing outside the map.
    [[nodiscard]] std::optional<std::uint32_t> blockAt(QPointF position) const;

    // Zooms by `factor` (clamped to between the fitted zoom / 2 and 64) keeping the map point
    // under `anchor` in place.
    void zoomAt(QPointF anchor, double factor);

signals:
    // The pointer moved onto the /24 `block`, or left the map (hasBlock false).
    void hovered(bool hasBlock, std::uint32_t block);
    // The zoom is now `zoom` screen pixels per /24.
    void zoomChanged(double zoom);
    // The user zoomed or panned.
    void explored();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fit();
    [[nodiscard]] double fittedZoom() const;
    void paintSlashEightGrid(QPainter& painter) const;

    QImage m_full;
    QImage m_quarter;
    double m_zoom = 1.0;
    QPointF m_origin;
    bool m_fitted = false;
    bool m_dragging = false;
    QPoint m_dragStart;
    QPointF m_dragOrigin;
    std::optional<std::uint32_t> m_hoveredBlock;
};

// What the build of one map window works on and leaves behind; shared by the window and its
// worker, which alone touches it until the worker has ended.
struct MapBuild {
    AddressMapInput input;
    RunControl control;
    MapLoadResult loaded;
    BlockCoverage coverage;
    MapImage full;
    MapImage quarter;
    bool outOfMemory = false;
};

class AddressMapWindow : public QWidget {
    Q_OBJECT

public:
    // Starts the build of the map of `input` (keepEntries is set here). `fileDialogs` answers
    // "Save image..." and must outlive the window. A top-level window of its own, also when
    // `parent` is given (the main dialog, so that its modality leaves this window usable).
    AddressMapWindow(AddressMapInput input, FileDialogs& fileDialogs, QWidget* parent = nullptr);
    ~AddressMapWindow() override;

    // True once the build has ended, whatever its outcome.
    [[nodiscard]] bool isBuilt() const { return m_built; }
    [[nodiscard]] MapCanvas& canvas() const { return *m_canvas; }

signals:
    // The build has ended and the window shows its outcome.
    void built();

private:
    // Takes the preferred size where the available area of the screen holds it, else that area
    // (in the window's pixels, whatever the scale factor), and stands centred in it.
    void fitToScreen();
    void buildEnded();
    void showHover(bool hasBlock, std::uint32_t block);
    void showZoom(double zoom);
    void saveImage();

    std::shared_ptr<MapBuild> m_build;
    FileDialogs& m_fileDialogs;
    QThread* m_worker = nullptr;
    MapCanvas* m_canvas = nullptr;
    QLabel* m_hover = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_saveStatus = nullptr;
    QLabel* m_legend = nullptr;
    QLabel* m_zoomText = nullptr;
    QLabel* m_hint = nullptr;
    QString m_selectedFilter;
    bool m_built = false;
};

// The command behind Execute > "Show address map": with no input file, "Select Input file" in the
// result pane; otherwise a new map window for the dialog's inputs, filter text and switches,
// input format and allow lists now.
// Returns the window, or null.
AddressMapWindow* showAddressMap(MainDialog& dialog, FileDialogs& fileDialogs);

}  // namespace quillmere
