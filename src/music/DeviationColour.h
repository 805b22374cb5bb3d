#pragma once

// The colour that tells how far a note is from its target, as the note panel shows its name:
// green while in tune, orange a little off, red further off. Kept here, without Qt, so the
// window and the console's pictures colour a deviation alike.
struct DeviationColour {
    int red;
    int green;
    int blue;

    // Deviations below this many cents either way count as in tune.
    static constexpr double kInTuneCents = 15.0;
    // Below this many, a little off; from it, and for a value that is not a number, far off.
    static constexpr double kNearCents = 30.0;

    static DeviationColour ForCents(double cents);

    bool operator==(const DeviationColour&) const = default;
};
