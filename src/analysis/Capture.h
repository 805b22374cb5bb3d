#pragma once

#include <functional>

#include "music/Published.h"

// Records the default input in two alternating 8192-sample buffers and hands each full block
// (or, while a file plays, the player's feed) to the analysis thread.

// Non-zero while the input device is open and started.
extern Published<int> g_capturing;

// Once, before StartCapture: remembers who receives the capture notifications (the note
// panel's handler, which calls OnCaptureData and refreshes its displays; empty = just
// OnCaptureData), prepares the buffers and starts the analysis thread.
void InitCapture(std::function<void()> notify);
// Opens the default input and starts recording; on failure shows "Error = 0x%08x, : %s"
// once and leaves capture off. Does nothing while capturing.
void StartCapture();
// The handler of a capture notification (on the user-interface thread): copies every
// completed buffer and queues it again. Ignored after StopCapture.
void OnCaptureData();
// Converts capture buffer index (or the player feed while it is active) into g_sampleBlock
// and wakes the analysis thread.
void CopyBlock(int index);
void StopCapture();
