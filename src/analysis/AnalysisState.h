#pragma once

#include <cstdint>

#include "analysis/AutoResetEvent.h"
#include "analysis/PassInputs.h"
#include "music/Published.h"

inline constexpr int kSampleRate = 44100;
inline constexpr int kBlockSamples = 8192;   // one capture block, about 186 ms
inline constexpr int kFftSize = 32768;       // the block followed by 24576 zeros
inline constexpr int kSpectrumBins = 16384;  // bins published per pass
inline constexpr int kHistoryLength = 20;

// The analysis thread's wake-up: the capture sets it after writing new samples into the live
// session's ring. Several fragments arriving during one pass collapse into one wake-up.
extern AutoResetEvent g_blockReadyEvent;

// How many samples apart the live precise passes start (--hop for the console modes).
extern Published<int> g_analysisHop;
// Non-zero: live passes also measure the partials of the note they name (--partials).
extern Published<int> g_analysisPartials;
// Above 0 while the strobe is shown: how many partials it shows. Live passes then run with
// the precise detector, whichever is chosen, as the strobe needs a result every hop, and
// measure the partials.
extern Published<int> g_strobePartials;

// The live session's newest publication, also under these names (the spectrum only in the
// publication, which the displays read): written by each pass just before it publishes. Each
// value is read whole; a reader may combine values of two passes, which is why the displays
// read the publication instead.
extern Published<double> g_frequencyHistory[kHistoryLength];  // oldest first
extern Published<double>& g_detectedFrequency;                // the newest history entry
extern Published<double> g_centsDeviation;
extern Published<int> g_noteIndex;
// 1 when the newest pass named a note. The classic estimator names one for every block; the
// precise detector says 0 for silence, noise and breath, and then the frequency, note and
// cents above keep the values of the last pass that named one.
extern Published<int> g_noteHeard;
// -1 = free analysis; 0..87 = analyse around this note only. Read once per pass.
extern Published<int> g_lockedNote;
// Calibration listens with the precise detector's judgement whichever detector names the
// notes: while g_calibrationListening holds a number above 0 (a new one for each listening),
// every pass also runs a precise detector of its own, fresh for each number, over the whole
// range, and publishes in g_calibrationFrequency the fundamental it heard, 0 for no note, or
// -1 when the pass was not listening.
extern Published<int> g_calibrationListening;
extern Published<double> g_calibrationFrequency;

// Feeds one block into the live session's ring the way the capture does, then wakes the
// analysis thread. The block is recorded at 44100 Hz from a stream of `sourceRate`.
void FeedBlock(const double* samples, int sourceRate = kSampleRate);
void FeedBlock(const int16_t* samples, int sourceRate = kSampleRate);
