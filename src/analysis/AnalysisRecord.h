#pragma once

#include <array>
#include <cstdint>

#include "analysis/AnalysisState.h"
#include "analysis/PartialMeasurement.h"
#include "analysis/PitchAnalyser.h"
#include "analysis/StrobeResult.h"

// Everything one analysis pass gives the displays, the console and the tools, as one value:
// readers never combine parts of two passes.
struct AnalysisRecord {
    uint64_t sequence = 0;   // rises by one with every publication
    uint64_t endSample = 0;  // stream position just past the newest sample the pass used
    Detector detector = Detector::Classic;
    int hop = 0;  // precise passes start this many samples apart; 0: one per block
    PitchResult result;
    // What the displays show: without a note the note and cents of the last pass that named
    // one stay, so a display that ignores noteHeard still shows a note.
    int noteIndex = kNoteA4;
    double cents = 0.0;
    bool noteHeard = true;
    // What calibration heard in this pass (0: no note), -1 when it was not listening.
    double calibrationFrequency = -1.0;
    // The partials of the note the pass named, when its inputs asked for them (else none
    // heard).
    PartialsResult partials;
    // The strobe's tracks after this pass's samples, when its inputs asked for them.
    StrobeResult strobe;
    std::array<double, kSpectrumBins> spectrum{};
    // One entry per block of stream time, oldest first; 0 where no note was heard.
    std::array<double, kHistoryLength> history{};

    double Frequency() const { return history[kHistoryLength - 1]; }
};
