#pragma once

#include <cstdint>

// One published result as the window's session keeps it: enough for a row of --analyze and
// for cutting the session into held notes. Times are seconds since the session's first
// sample.
struct SessionResult {
    double startSeconds = 0.0;  // the oldest sample the result used
    double endSeconds = 0.0;    // the newest
    bool heard = true;          // the precise detector named a note (always, for the classic)
    double frequency = 0.0;
    int noteIndex = 0;  // the note as the part writes it (concert note + the transposition)
    double cents = 0.0;
    double levelDb = -120.0;
    // The latest onset within the samples the result used; below 0: none.
    double onsetSeconds = -1.0;
    bool precise = false;  // which detector gave it
};
