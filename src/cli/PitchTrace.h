#pragma once

#include <string>
#include <vector>

#include "music/HeldNote.h"

// What a picture of one recording's pitch over time shows: every result of its analysis, at
// the middle of the samples the result measured, and the held notes cut from those results.
struct PitchTrace {
    struct Point {
        double seconds;
        bool hasNote;
        int noteIndex;  // as the rows name it: the written note under a transposition
        double cents;
    };
    std::string file;
    double seconds = 0.0;      // the length analysed, from the first sample
    double stepSeconds = 0.0;  // from one result to the next
    std::vector<Point> points;
    std::vector<HeldNote> notes;
};
