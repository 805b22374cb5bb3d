#pragma once

#include <memory>

#include "analysis/PitchAnalyser.h"
#include "music/NoteTable.h"
#include "music/Tuning.h"

// Precise passes start this many samples apart unless asked otherwise: about 23 ms.
inline constexpr int kLiveHop = 1024;

// What one pass analyses with, taken once from the settings before it starts, so a setting
// changed meanwhile applies to the next pass as a whole.
struct PassInputs {
    std::shared_ptr<const NoteTable> table;
    std::shared_ptr<const Tuning> tuning;
    int lockedNote = -1;  // -1: free analysis; 0..87: around this note only
    Detector detector = Detector::Classic;
    // Precise passes on the newest block every `hop` samples; 0: one pass per block fed
    // whole. The classic detector always analyses consecutive blocks.
    int hop = kLiveHop;
    // Above 0 while calibration listens, a new number for each listening.
    int calibrationListening = 0;
    // Also measure partials 1..8 of the note a pass names, and the inharmonicity.
    bool measuresPartials = false;
    // Above 0: also run the strobe's tracks for partials 1..strobePartials of the note named.
    int strobePartials = 0;
};
