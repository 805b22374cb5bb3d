/*
 * Grades by absolute deviation: -20 cents is orange, exactly 30 is red.
 */
#include "music/DeviationColour.h"

#include <cmath>

DeviationColour DeviationColour::ForCents(double cents) {
    const double a = std::abs(cents);
    if (a < kInTuneCents) return {0, 128, 0};
    if (a < kNearCents) return {196, 96, 0};
    return {255, 0, 0};
}
