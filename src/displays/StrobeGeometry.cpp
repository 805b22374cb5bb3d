/*
 * Turns a strobe's size into rectangles stacked as header, partial rows and optional notice, and a
 * pixel column into a position within its band period.
 */
#include "displays/StrobeGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCentsWidth = 44;
constexpr int kRowGap = 2;

}  // namespace

QRect StrobeHeaderOf(QSize size) {
    return QRect(kStrobeMargin, kStrobeMargin, size.width() - 2 * kStrobeMargin,
                 kStrobeHeaderHeight);
}

QRect StrobeNoticeOf(QSize size) {
    return QRect(kStrobeMargin, size.height() - kStrobeMargin - kStrobeNoticeHeight,
                 size.width() - 2 * kStrobeMargin, kStrobeNoticeHeight);
}

StrobeRow StrobeRowOf(QSize size, int partials, int index, bool notice) {
    partials = std::max(partials, 1);
    const int top = kStrobeMargin + kStrobeHeaderHeight + kRowGap;
    const int bottom = size.height() - kStrobeMargin - (notice ? kStrobeNoticeHeight + kRowGap : 0);
    // The last row needs no gap below it, so one gap is added back before dividing: height 200,
    // four partials and no notice give (197 - 29 + 2) / 4 = 42, rows 40 high.
    const int pitch = std::max((bottom - top + kRowGap) / partials, 1);
    const int y = top + index * pitch;
    const int height = std::max(pitch - kRowGap, 1);
    const int left = kStrobeMargin + kStrobeNumberWidth;
    const int room = size.width() - 2 * kStrobeMargin - kStrobeNumberWidth - kCentsWidth;
    // Rounded down to whole periods, at least one; the cents column takes the remainder. A width
    // of 300 leaves 234, so 216 for the pattern.
    const int width = std::max(room / kStrobeBandPixels, 1) * kStrobeBandPixels;
    StrobeRow row;
    row.number = QRect(kStrobeMargin, y, kStrobeNumberWidth, height);
    row.pattern = QRect(left, y, width, height);
    row.cents = QRect(left + width, y, size.width() - kStrobeMargin - left - width, height);
    return row;
}

double StrobeBandPosition(int x, double phase) {
    // Subtracting floor also wraps negatives into one period: x 0 at phase 0.25 gives -0.229, then
    // 0.771.
    const double position = (x + 0.5) / kStrobeBandPixels - phase;
    return position - std::floor(position);
}
