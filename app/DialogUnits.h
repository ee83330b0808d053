// Dialog units: the measure of the rectangles in MainDialog.ui, turned into pixels with the base
// units of the dialog's font, so that the layout grows with the font. A horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height. Pure
// functions over a font; call them on the window thread (fonts are GUI objects). Tested by
// tests/app/main_dialog_test.cpp.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

class QWidget;

namespace quillmere {

struct DialogBaseUnits {
    int averageCharWidth = 4;  // pixels per 4 horizontal dialog units
    int charHeight = 8;        // pixels per 8 vertical dialog units
};

// The base units of `font`. The average width is that of the 52 ASCII letters, rounded to the
// nearest pixel, so that a font's wide capitals are weighed like its narrow letters.
[[nodiscard]] DialogBaseUnits dialogBaseUnits(const QFont& font);

// A rectangle or size in dialog units → pixels, each value rounded to the nearest pixel.
[[nodiscard]] QRect mapDialogRect(const QRect& units, const DialogBaseUnits& base);
[[nodiscard]] QSize mapDialogSize(const QSize& units, const DialogBaseUnits& base);

// Treats the geometry of every direct child widget of `container` as dialog units and replaces it
// by its pixel rectangle; `unitSize` becomes the container's fixed pixel size.
void applyDialogUnits(QWidget& container, const QSize& unitSize, const DialogBaseUnits& base);

}  // namespace quillmere
