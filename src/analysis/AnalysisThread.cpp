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
#include "analysis/Fft.h"
#include "analysis/PitchEstimator.h"
#include "analysis/SpectrumReadyHook.h"

namespace {

constexpr double kMagnitudeScale = 0.000244140625;  // 1/4096
constexpr double kFloorThreshold = 655.0;           // about 2 % of full scale

// Work arrays of the pass: static, so a pass allocates nothing.
double g_fftRe[kSpectrumBins];
double g_fftIm[kSpectrumBins];
double g_noiseFloor[kSpectrumBins];
double g_fineBlock[kBlockSamples];
double g_windowedBlock[kBlockSamples];
double g_workSpectrum[kSpectrumBins];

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

    {
        std::lock_guard lock(g_captureLock);
        std::copy(g_sampleBlock, g_sampleBlock + kBlockSamples, g_fineBlock);
    }

    // The block followed by 24576 zeros; only the bins up to half the rate are needed.
    BlockSpectrum(g_fineBlock, kBlockSamples, g_fftRe, g_fftIm);

    for (int k = 0; k < kSpectrumBins; ++k) {
        double v = std::sqrt(g_fftRe[k] * g_fftRe[k] + g_fftIm[k] * g_fftIm[k]) * kMagnitudeScale;
        // The floor follows only quiet bins, so a loud partial neither raises it nor hides.
        if (v < kFloorThreshold) g_noiseFloor[k] = 0.995 * g_noiseFloor[k] + 0.005 * v;
        v -= g_noiseFloor[k];
        if (v < 0.0) v = 0.0;
        g_workSpectrum[k] = v;
        g_spectrum[k] = v;
    }

    g_graphView.SendAndWait();

    ApplyFineScanWindow(g_fineBlock, g_windowedBlock);
    const int locked = g_lockedNote;
    double f = 0.0;
    if (locked != -1) {
        const double ref = table->Frequency(locked);
        f = FineScan(g_windowedBlock, ref);
        g_centsDeviation = Cents(f, ref);
    } else {
        double cents = 0.0;
        f = EstimatePitch({g_workSpectrum, g_windowedBlock, table.get()}, &cents);
        g_centsDeviation = cents;
    }

    for (int i = 0; i + 1 < kHistoryLength; ++i)
        g_frequencyHistory[i] = g_frequencyHistory[i + 1].load();
    g_frequencyHistory[kHistoryLength - 1] = f;
    g_noteIndex = NearestNote(f, table->freqA4);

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
    std::fill(std::begin(g_noiseFloor), std::end(g_noiseFloor), 0.0);
    for (auto& bin : g_spectrum) bin = 0.0;
    for (auto& f : g_frequencyHistory) f = 0.0;
    g_centsDeviation = 0.0;
    g_noteIndex = 48;
    g_blockReadyEvent.Reset();
}
