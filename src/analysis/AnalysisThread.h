#pragma once

#include <functional>

// Starts the worker that analyses every block fed through g_sampleBlock/g_blockReadyEvent.
// Clears g_spectrum first. Calling it while the thread runs does nothing.
void StartAnalysisThread();
// Stops the worker: returns within about 10 ms plus one pass. A worker that has not ended
// after 5000 ms is abandoned (detached), never waited on forever.
void StopAnalysisThread();
bool IsAnalysisThreadRunning();

// One analysis pass over the block in g_sampleBlock: transform, magnitude, noise floor,
// spectrum-ready notification, locked fine scan or pitch estimate, history, note index, and
// while calibration listens the precise detector's reading for it.
// The worker runs it for every wake-up; the console analyser calls it directly. Only one
// thread may run passes at a time.
void RunAnalysisPass();

// Returns the pass state (noise floor, history, published values, spectrum) to its state
// at program start. Not while the worker runs.
void ResetAnalysisState();

// Called on the analysis thread at the end of every pass, after the results are published
// (for console front ends that print each result). Empty to remove.
void SetPassObserver(std::function<void()> observer);
