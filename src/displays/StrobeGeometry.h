#pragma once

#include <QRect>
#include <QSize>

// Where the strobe's parts go and what its bands look like, as plain arithmetic so the
// painter only draws and tests can read a pattern back from pixels.

// One band period (light and dark) in pixels: a beat of 1 Hz moves the pattern this far a
// second.
inline constexpr int kStrobeBandPixels = 24;
inline constexpr int kStrobeHeaderHeight = 24;  // the cents to the target, above the tracks
inline constexpr int kStrobeNoticeHeight = 16;  // the notice line below them, when shown
inline constexpr int kStrobeNumberWidth = 16;   // the partial's number, left of its track
inline constexpr int kStrobeMargin = 3;

struct StrobeRow {
    QRect number;   // the partial's number
    QRect pattern;  // the moving bands, a whole number of band periods wide
    QRect cents;    // the partial's own deviation
};

// Row `index` (0 for the fundamental, on top) of `partials` rows in a strobe of `size`, with
// or without the notice line.
StrobeRow StrobeRowOf(QSize size, int partials, int index, bool notice);
QRect StrobeHeaderOf(QSize size);
QRect StrobeNoticeOf(QSize size);

// Where in its band period the pattern is at pixel column x of a pattern (counted from its
// left edge; the pixel's centre) for a band position `phase` in cycles: 0 in the middle of
// a light band, 0.5 in the middle of a dark one. A rising phase moves the bands right.
double StrobeBandPosition(int x, double phase);
