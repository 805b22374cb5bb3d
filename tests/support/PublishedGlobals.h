#pragma once

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "music/CDoreme.h"

namespace testsupport {

// Displays read the live publication. A test that sets a result through the globals'
// names publishes it with this, as a pass would, before it paints or refreshes.
inline void PublishGlobals() {
    AnalysisPublication& publication = LivePublication();
    AnalysisRecord& record = publication.BeginWrite();
    for (int k = 0; k < kSpectrumBins; ++k) record.spectrum[size_t(k)] = g_spectrum[k];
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
