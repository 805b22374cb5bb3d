#pragma once

#include <QImage>

// The meter's dial: a dark gauge face with a white cents scale, 0 at the top and 50 at
// both sides 150 degrees away (3 degrees per cent), on a plate with a screw in each corner.
// Drawn by our own code once and shared by every meter.
class DialArtwork {
public:
    static constexpr int kSize = 201;
    static constexpr int kPivot = 100;  // the needle's pivot, in image pixels

    // Built on first use (needs the gui application for its fonts).
    static const QImage& Image();

    // Radii of the scale, so the needle (75 px long on the 201 px dial) can be checked
    // against it: the tip ends just short of the marks.
    static constexpr double kFaceRadius = 97.0;
    static constexpr double kMarkOuterRadius = 91.0;
    static constexpr double kLongMarkInnerRadius = 78.0;
    static constexpr double kShortMarkInnerRadius = 84.0;
    static constexpr double kNumberRadius = 66.0;

private:
    static QImage Draw();
};
