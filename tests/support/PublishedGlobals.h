#pragma once

#include <array>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "music/CDoreme.h"

namespace testsupport {

// The spectrum a test publishes next; passes publish theirs in the record only.
inline std::array<double, kSpectrumBins>& SpectrumToPublish() {
    static std::array<double, kSpectrumBins> spectrum{};
    return spectrum;
}

// Displays read the live publication. A test that sets a result through the globals'
// names publishes it with this, as a pass would, before it paints or refreshes.
inline void PublishGlobals() {
    AnalysisPublication& publication = LivePublication();
    AnalysisRecord& record = publication.BeginWrite();
    for (int k = 0; k < kSpectrumBins; ++k)
        record.spectrum[size_t(k)] = SpectrumToPublish()[size_t(k)];
    for (int i = 0; i < kHistoryLength; ++i) record.history[size_t(i)] = g_frequencyHistory[i];
    record.noteIndex = g_noteIndex;
    record.cents = g_centsDeviation;
    record.noteHeard = g_noteHeard != 0;
    record.calibrationFrequency = g_calibrationFrequency;
    record.detector = g_doreme.m_bPreciseDetection ? Detector::Precise : Detector::Classic;
    record.hop = 0;
    record.endSample += kBlockSamples;
    publication.Publish();
}

}  // namespace testsupport
