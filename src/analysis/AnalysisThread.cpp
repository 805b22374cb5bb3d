#include "analysis/AnalysisThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/AnalysisState.h"
#include "music/CDoreme.h"
#include "music/TuningHolder.h"

namespace {

std::atomic<bool> g_analysisRunning{false};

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
    AnalysisSession& session = LiveAnalysisSession();
    while (g_analysisRunning.load()) {
        if (!g_blockReadyEvent.WaitFor(kWaitSlice)) continue;
        // A wake-up may bring several hops at once; each pass takes the settings anew.
        while (g_analysisRunning.load() && session.RunDuePasses(CurrentPassInputs()) > 0) {
        }
    }
    std::lock_guard lock(exit->lock);
    exit->done = true;
    exit->ended.notify_all();
}

}  // namespace

AnalysisSession& LiveAnalysisSession() {
    static AnalysisSession* session = [] {
        auto* made = new AnalysisSession;
        made->SetWritesGlobals(true);
        return made;
    }();
    return *session;
}

AnalysisPublication& LivePublication() { return LiveAnalysisSession().Publication(); }

PassInputs CurrentPassInputs() {
    PassInputs inputs;
    inputs.table = g_noteTable.Snapshot();
    inputs.tuning = g_tuning.Snapshot();
    inputs.lockedNote = g_lockedNote;
    inputs.detector = g_doreme.m_bPreciseDetection ? Detector::Precise : Detector::Classic;
    inputs.hop = g_analysisHop;
    inputs.calibrationListening = g_calibrationListening;
    inputs.measuresPartials = g_analysisPartials != 0;
    inputs.strobePartials = g_strobePartials;
    if (inputs.strobePartials > 0) {
        inputs.detector = Detector::Precise;
        if (inputs.hop <= 0) inputs.hop = kLiveHop;
        inputs.measuresPartials = true;
    }
    return inputs;
}

void RunAnalysisPass() {
    PassInputs inputs = CurrentPassInputs();
    inputs.hop = 0;
    LiveAnalysisSession().RunPassOnNewest(inputs);
}

void SetPassObserver(std::function<void()> observer, PassObserverSlot slot) {
    LiveAnalysisSession().SetPassObserver(std::move(observer), slot);
}

void StartAnalysisThread() {
    std::lock_guard lock(g_threadLock);
    if (g_analysisThread.joinable()) return;
    g_analysisRunning = true;
    g_workerExit = std::make_shared<WorkerExit>();
    g_analysisThread = std::thread(AnalysisLoop, g_workerExit);
}

void StopAnalysisThread() {
    std::lock_guard lock(g_threadLock);
    g_analysisRunning = false;
    if (!g_analysisThread.joinable()) return;
    g_blockReadyEvent.Set();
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
    LiveAnalysisSession().Reset();
    g_blockReadyEvent.Reset();
}
