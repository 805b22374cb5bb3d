#pragma once

#include <QRect>

// Window layouts are given in dialog units of an 8-point dialog font, whose base units at
// 96 dpi are 6 x 13 pixels: 4 units across and 8 down make one of them. Edges are converted,
// not sizes, so neighbouring controls stay flush after rounding.
constexpr int DluX(int x) { return (x * 6 + 2) / 4; }
constexpr int DluY(int y) { return (y * 13 + 4) / 8; }
inline QRect DluRect(int x, int y, int w, int h) {
    return QRect(QPoint(DluX(x), DluY(y)), QPoint(DluX(x + w) - 1, DluY(y + h) - 1));
}
