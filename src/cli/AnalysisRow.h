#pragma once

// One published analysis result. Without a note (the precise detector heard none) the
// frequency, note and cents fields are written empty, or null in JSON.
struct AnalysisRow {
    long block;
    double timeSeconds;
    double frequency;
    int noteIndex;
    double cents;
    bool hasNote = true;
    // Results every hop: the time of the newest sample the result used, when a live tuner
    // could have shown it (`timeSeconds` is the oldest).
    double endSeconds = 0.0;
};
