/*
 * Holds the settings and results shared between threads, and feeds whole blocks into the live
 * session's ring.
 */
#include "analysis/AnalysisState.h"

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisThread.h"

AutoResetEvent g_blockReadyEvent;
Published<int> g_analysisHop{kLiveHop};
Published<int> g_analysisPartials{0};
Published<int> g_strobePartials{0};

Published<double> g_frequencyHistory[kHistoryLength];
// An alias of entry 19, the last of 20, so the two cannot differ.
Published<double>& g_detectedFrequency = g_frequencyHistory[kHistoryLength - 1];
Published<double> g_centsDeviation{0.0};
Published<int> g_noteIndex{48};
Published<int> g_noteHeard{1};
Published<int> g_lockedNote{-1};
Published<int> g_calibrationListening{0};
Published<double> g_calibrationFrequency{-1.0};

void FeedBlock(const double* samples, int sourceRate) {
    // Reads 8192 samples, so the caller's buffer must hold at least that many.
    LiveAnalysisSession().Ring().Write(samples, kBlockSamples, sourceRate);
    g_blockReadyEvent.Set();
}

void FeedBlock(const int16_t* samples, int sourceRate) {
    LiveAnalysisSession().Ring().Write(samples, kBlockSamples, sourceRate);
    // Set after the write, so the woken thread finds the block.
    g_blockReadyEvent.Set();
}
