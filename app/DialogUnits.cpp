/*
 * Turns layout rectangles given in font-relative units into pixels: dialogBaseUnits measures the
 * font once, and applyDialogUnits uses the result to place a container's children and fix its
 * size.
 */
#include "app/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace quillmere {
namespace {

// value × numerator / denominator, rounded half away from zero, in 64 bits so nothing overflows.
int mulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    // Half the denominator is added away from zero because integer division cuts towards it: 7
    // units at width 6 give 42 / 4 = 10.5, so 44 / 4 = 11, and -7 gives -11.
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

}  // namespace

DialogBaseUnits dialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogBaseUnits base;
    // letters / 26 is twice the average width, and adding 1 before halving rounds up: 390 pixels
    // give 15, then 8.
    base.averageCharWidth = (letters / 26 + 1) / 2;
    base.charHeight = metrics.height();
    return base;
}

QRect mapDialogRect(const QRect& units, const DialogBaseUnits& base) {
    return {mulDiv(units.x(), base.averageCharWidth, 4), mulDiv(units.y(), base.charHeight, 8),
            mulDiv(units.width(), base.averageCharWidth, 4),
            mulDiv(units.height(), base.charHeight, 8)};
}

QSize mapDialogSize(const QSize& units, const DialogBaseUnits& base) {
    return {mulDiv(units.width(), base.averageCharWidth, 4),
            mulDiv(units.height(), base.charHeight, 8)};
}

void applyDialogUnits(QWidget& container, const QSize& unitSize, const DialogBaseUnits& base) {
    for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Overwrites the units with pixels in place, so a second call would scale the children
        // again.
        child->setGeometry(mapDialogRect(child->geometry(), base));
    }
    container.setFixedSize(mapDialogSize(unitSize, base));
}

}  // namespace quillmere
