#pragma once

#include <array>
#include <cstdint>

#include "analysis/PartialMeasurement.h"

// One strobe track: partial k against k times the note's target.
struct StrobeTrack {
    // Cycles of beat accumulated since the tracks were tuned: the band position. It rises
    // while the partial is sharp and stands while it is not heard.
    double phase = 0.0;
    double beat = 0.0;   // Hz, the recent rate of `phase`; 0 while not heard
    double level = 0.0;  // the partial's amplitude, in sample units
    bool heard = false;
};

// What the strobe shows of one pass: partials 1..partials tuned to the note's target.
struct StrobeResult {
    int partials = 0;       // 0: the strobe was not asked for, or has no note yet
    int note = -1;          // the note the tracks are tuned to
    double targetHz = 0.0;  // its target frequency (partial k is tuned to k times it)
    std::array<StrobeTrack, kMaxPartials> tracks{};
};
