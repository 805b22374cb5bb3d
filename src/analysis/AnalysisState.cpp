#include "analysis/AnalysisState.h"

double g_sampleBlock[kBlockSamples];
int g_sampleBlockSourceRate = kSampleRate;
std::mutex g_captureLock;
AutoResetEvent g_blockReadyEvent;

Published<double> g_spectrum[kFftSize];
Published<double> g_frequencyHistory[kHistoryLength];
Published<double>& g_detectedFrequency = g_frequencyHistory[kHistoryLength - 1];
Published<double> g_centsDeviation{0.0};
Published<int> g_noteIndex{48};
Published<int> g_noteHeard{1};
Published<int> g_lockedNote{-1};
Published<int> g_calibrationListening{0};
Published<double> g_calibrationFrequency{-1.0};

void FeedBlock(const double* samples) {
    {
        std::lock_guard lock(g_captureLock);
        for (int n = 0; n < kBlockSamples; ++n) g_sampleBlock[n] = samples[n];
        g_sampleBlockSourceRate = kSampleRate;
    }
    g_blockReadyEvent.Set();
}

void FeedBlock(const int16_t* samples) {
    {
        std::lock_guard lock(g_captureLock);
        for (int n = 0; n < kBlockSamples; ++n) g_sampleBlock[n] = samples[n];
        g_sampleBlockSourceRate = kSampleRate;
    }
    g_blockReadyEvent.Set();
}
