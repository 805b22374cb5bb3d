#pragma once

#include <functional>

#include "analysis/AnalysisSession.h"
#include "analysis/PassInputs.h"

// The program's one live session: the capture writes its ring, the analysis thread runs its
// passes, and the displays, the console and the tools read its publication. It also keeps
// the published globals. Never destroyed, as a detached worker may still run a pass while
// the program ends.
AnalysisSession& LiveAnalysisSession();
// The newest publication of the live session.
AnalysisPublication& LivePublication();

// The inputs of the next live pass, from the settings holders (note table, tuning, locked
// note, detector, hop, calibration).
PassInputs CurrentPassInputs();

// Starts the worker that runs the live session's due passes at every wake-up of
// g_blockReadyEvent. Clears the spectrum first. Calling it while the thread runs does nothing.
void StartAnalysisThread();
// Stops the worker: returns within about 10 ms plus one pass. A worker that has not ended
// after 5000 ms is abandoned (detached), never waited on forever.
void StopAnalysisThread();
bool IsAnalysisThreadRunning();

// One pass of the live session over the newest block fed (FeedBlock), with the current
// settings and blocks taken whole (no hop). The console analyser and tests call it
// directly. Only one thread may run passes at a time.
void RunAnalysisPass();

// Returns the live session (ring, noise floor, history, publication) to its state at
// program start. Not while the worker runs.
void ResetAnalysisState();

// Called on the analysis thread at the end of every live pass, after the results are
// published (for console front ends that print each result, and the window's record of the
// session). Empty to remove.
void SetPassObserver(std::function<void()> observer,
                     PassObserverSlot slot = PassObserverSlot::Console);
