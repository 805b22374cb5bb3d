#pragma once

#include <cstdint>
#include <limits>

#include "analysis/AnalysisState.h"

// One published result as the window's session keeps it: enough for a row of --analyze and
// for cutting the session into held notes, in 40 bytes, as a window left open keeps every
// one. Times are seconds since the session's first sample.
struct SessionResult {
    double endSeconds = 0.0;  // the newest sample the result used
    double frequency = 0.0;
    double cents = 0.0;
    float levelDb = -120.0f;
    // The latest onset within the samples the result used, this long before the newest;
    // below 0: none.
    float onsetBefore = -1.0f;
    int noteIndex = 0;     // the note as the part writes it (concert note + the transposition)
    bool heard = true;     // the precise detector named a note (always, for the classic)
    bool precise = false;  // which detector gave it
    static constexpr std::int16_t kNoSwing = std::numeric_limits<std::int16_t>::min();
    // The note's swing reading (PitchResult::swingCents) less `cents`, in hundredths of a
    // cent; kNoSwing: none.
    std::int16_t swingOffset = kNoSwing;

    // The oldest sample the result used.
    double StartSeconds() const { return endSeconds - double(kBlockSamples - 1) / kSampleRate; }
    double OnsetSeconds() const { return onsetBefore >= 0.0f ? endSeconds - onsetBefore : -1.0; }
    bool Swung() const { return swingOffset != kNoSwing; }
    double SwingCents() const { return cents + swingOffset / 100.0; }
};
