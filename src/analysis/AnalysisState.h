#pragma once

#include <cstdint>
#include <mutex>

#include "analysis/AutoResetEvent.h"
#include "music/Published.h"

inline constexpr int kSampleRate = 44100;
inline constexpr int kBlockSamples = 8192;   // one capture block, about 186 ms
inline constexpr int kFftSize = 32768;       // the block followed by 24576 zeros
inline constexpr int kSpectrumBins = 16384;  // bins published per pass
inline constexpr int kHistoryLength = 20;

// Input hand-off: the capture side writes the newest block under g_captureLock, then sets
// g_blockReadyEvent. Several blocks arriving during one pass collapse into one wake-up.
extern double g_sampleBlock[kBlockSamples];
// The rate g_sampleBlock had before it was converted to 44100 Hz (a played file's own rate);
// written with the block, under g_captureLock.
extern int g_sampleBlockSourceRate;
extern std::mutex g_captureLock;
extern AutoResetEvent g_blockReadyEvent;

// Published results: written by the analysis pass, read by the displays without a lock.
// Each value is read whole; a reader may combine values of two consecutive passes.
extern Published<double> g_spectrum[kFftSize];                // bins 16384.. stay 0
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

// Feeds one block the way the capture side does: copy under the lock, then wake the thread.
// The block is recorded at 44100 Hz.
void FeedBlock(const double* samples);
void FeedBlock(const int16_t* samples);
