#pragma once

// One note as a player held it: from the results that named it, where it starts and ends,
// its centre, how steadily it was held and its vibrato.
struct HeldNote {
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    int noteIndex = 0;
    double cents = 0.0;        // the median of the results' cents; with a vibrato, its middle
    double spreadCents = 0.0;  // standard deviation once the vibrato is taken out
    bool hasVibrato = false;   // a regular vibrato of 3-9 Hz; without it the two below are 0
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;  // the extent, plus or minus this many cents
    double levelDb = -120.0;    // the loudest result's level, dBFS RMS
};
