#include "analysis/AnalysisThread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/AnalysisState.h"
#include "analysis/PitchAnalyser.h"
#include "analysis/PreciseDetector.h"
#include "analysis/SpectrumReadyHook.h"
#include "music/CDoreme.h"
#include "music/TuningHolder.h"

namespace {

// The live analyser: never destroyed, as a detached worker may still run a pass while the
// program ends.
PitchAnalyser& LiveAnalyser() {
    static PitchAnalyser* analyser = new PitchAnalyser;
    return *analyser;
}

// Calibration's own precise detector, kept as long as the live analyser for the same reason.
struct CalibrationListener {
    PreciseDetector detector;
    int listening = 0;  // the g_calibrationListening its history belongs to
};
CalibrationListener& Calibration() {
    static CalibrationListener* listener = new CalibrationListener;
    return *listener;
}

// The pass's copy of the input block, so the capture lock is held only for the copy.
double g_passBlock[kBlockSamples];

std::atomic<bool> g_analysisRunning{false};

std::mutex g_observerLock;
// Shared, so taking it for a pass copies a pointer and allocates nothing.
std::shared_ptr<const std::function<void()>> g_passObserver;

// Lets the stopper wait for the worker's end with a time limit. Shared with the worker so
// an abandoned worker still has it when it finally ends.
struct WorkerExit {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

std::mutex g_threadLock;  // guards the two below
std::thread g_analysisThread;
std::shared_ptr<WorkerExit> g_workerExit;

// The stop wakes the thread through the event, so the wait can be long: a 10 ms slice would
// wake the thread a hundred times a second for nothing and end no stop sooner.
constexpr std::chrono::milliseconds kWaitSlice{250};

void AnalysisLoop(std::shared_ptr<WorkerExit> exit) {
    while (g_analysisRunning.load()) {
        if (g_blockReadyEvent.WaitFor(kWaitSlice) && g_analysisRunning.load()) RunAnalysisPass();
    }
    std::lock_guard lock(exit->lock);
    exit->done = true;
    exit->ended.notify_all();
}

}  // namespace

void RunAnalysisPass() {
    const std::shared_ptr<const NoteTable> table = g_noteTable.Snapshot();
    const std::shared_ptr<const Tuning> tuning = g_tuning.Snapshot();
    PitchAnalyser& analyser = LiveAnalyser();

    int sourceRate = kSampleRate;
    {
        std::lock_guard lock(g_captureLock);
        std::copy(g_sampleBlock, g_sampleBlock + kBlockSamples, g_passBlock);
        sourceRate = g_sampleBlockSourceRate;
    }
    analyser.SetSourceRate(sourceRate);

    const double* spectrum = analyser.Transform(g_passBlock);
    for (int k = 0; k < kSpectrumBins; ++k) g_spectrum[k] = spectrum[k];

    g_graphView.SendAndWait();

    const Detector detector = g_doreme.m_bPreciseDetection ? Detector::Precise : Detector::Classic;
    const PitchResult result = analyser.Estimate(*table, *tuning, g_lockedNote, detector);

    // Without a note the history records 0 (nothing to draw) and the note and cents keep
    // the last note's values, so a display that ignores g_noteHeard still shows a note.
    for (int i = 0; i + 1 < kHistoryLength; ++i)
        g_frequencyHistory[i] = g_frequencyHistory[i + 1].load();
    g_frequencyHistory[kHistoryLength - 1] = result.hasNote ? result.frequency : 0.0;
    if (result.hasNote) {
        g_centsDeviation = result.cents;
        g_noteIndex = result.noteIndex;
    }
    g_noteHeard = result.hasNote ? 1 : 0;

    const int listening = g_calibrationListening;
    double heard = -1.0;
    if (listening > 0) {
        CalibrationListener& calibration = Calibration();
        if (calibration.listening != listening) {
            calibration.detector.Reset();
            calibration.listening = listening;
        }
        calibration.detector.SetRange(table->Frequency(0), table->Frequency(kNoteCount - 1));
        calibration.detector.SetSourceRate(sourceRate);
        const PreciseResult found = calibration.detector.Detect(g_passBlock);
        heard = found.hasNote ? found.frequency : 0.0;
    }
    g_calibrationFrequency = heard;

    std::shared_ptr<const std::function<void()>> observer;
    {
        std::lock_guard lock(g_observerLock);
        observer = g_passObserver;
    }
    if (observer) (*observer)();
}

void SetPassObserver(std::function<void()> observer) {
    std::lock_guard lock(g_observerLock);
    g_passObserver =
        observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

void StartAnalysisThread() {
    std::lock_guard lock(g_threadLock);
    if (g_analysisThread.joinable()) return;
    for (auto& bin : g_spectrum) bin = 0.0;
    g_graphView.Resume();
    g_analysisRunning = true;
    g_workerExit = std::make_shared<WorkerExit>();
    g_analysisThread = std::thread(AnalysisLoop, g_workerExit);
}

void StopAnalysisThread() {
    std::lock_guard lock(g_threadLock);
    g_analysisRunning = false;
    if (!g_analysisThread.joinable()) return;
    g_blockReadyEvent.Set();
    // A worker waiting for the view to handle a notification must not hold up the stop.
    g_graphView.Cancel();
    bool ended = false;
    {
        std::unique_lock exitLock(g_workerExit->lock);
        ended = g_workerExit->ended.wait_for(exitLock, std::chrono::milliseconds(5000),
                                             [&] { return g_workerExit->done; });
    }
    if (ended) {
        g_analysisThread.join();
    } else {
        g_analysisThread.detach();
    }
    g_workerExit.reset();
}

bool IsAnalysisThreadRunning() {
    std::lock_guard lock(g_threadLock);
    return g_analysisThread.joinable();
}

void ResetAnalysisState() {
    LiveAnalyser().Reset();
    for (auto& bin : g_spectrum) bin = 0.0;
    for (auto& f : g_frequencyHistory) f = 0.0;
    g_centsDeviation = 0.0;
    g_noteIndex = 48;
    g_noteHeard = 1;
    g_calibrationFrequency = -1.0;
    Calibration().listening = 0;
    g_blockReadyEvent.Reset();
}
