#pragma once

#include <QImage>
#include <QRect>

#include <cmath>
#include <complex>

#include "displays/StrobeGeometry.h"

namespace testsupport {

// What one strobe track shows, read back from its pixels along the middle row of its
// pattern: the band position in cycles (-0.5..0.5) from the pattern's fundamental, and how
// strongly it stands out (the brightness swing of the red channel, 0..255).
struct PaintedBands {
    double phase = 0.0;
    double contrast = 0.0;
};

inline PaintedBands ReadBands(const QImage& image, const QRect& pattern) {
    const int y = pattern.center().y();
    std::complex<double> sum;
    for (int x = 0; x < pattern.width(); ++x) {
        const double v = qRed(image.pixel(pattern.left() + x, y));
        sum += v * std::polar(1.0, -2.0 * M_PI * (x + 0.5) / kStrobeBandPixels);
    }
    return {-std::arg(sum) / (2.0 * M_PI), 4.0 * std::abs(sum) / pattern.width()};
}

// The signed difference of two band positions, taken the short way round.
inline double BandStep(double from, double to) {
    const double step = to - from;
    return step - std::round(step);
}

}  // namespace testsupport
