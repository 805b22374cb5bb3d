#pragma once

// A vibrato found in the cents of one held note: the sinusoid of 3 to 9 Hz that explains
// most of their variance around the note's drift.
struct VibratoFit {
    bool found = false;
    double hz = 0.0;
    double cents = 0.0;          // the sinusoid's amplitude as the results show it
    double centreCents = 0.0;    // the middle the sinusoid swings about, at the results' mean time
    double residualCents = 0.0;  // standard deviation of what the sinusoid and drift leave
};
