#pragma once

#include <functional>
#include <string>

#include "music/Published.h"

// Records the default input (or a chosen one, or one channel of it) in fragments of 1024 samples
// and, on the device's own thread, writes each into the live session's ring (or, while a file
// plays, the player's feed in its place) and wakes the analysis thread. Nothing on that way
// goes through the interface thread.

// Non-zero from a successful StartCapture to StopCapture, also while the input is lost.
extern Published<int> g_capturing;
// Non-zero while capture is on but its input was lost (the sound server went away or froze).
// The loss is shown once ("Error = 0x00000005, ..."); capture resumes by itself when the
// server is back, and the notification handler runs at both changes.
extern Published<int> g_captureLost;

// Once, before StartCapture: remembers who receives the capture notifications, which come on
// the interface thread when the input is lost or back (the note panel's handler, which calls
// OnCaptureData and refreshes its displays; empty = just OnCaptureData), prepares the buffers
// and starts the analysis thread.
void InitCapture(std::function<void()> notify);
// Opens the default input and starts recording; on failure shows "Error = 0x%08x, : %s"
// once and leaves capture off. Does nothing while capturing.
void StartCapture();
// The handler of a capture notification (on the user-interface thread): looks whether the
// input was lost or went away. Ignored after StopCapture.
void OnCaptureData();
void StopCapture();

// The input to record: a source by its server name (empty: the server's default) and one of
// its channels (1-based; 0: all mixed). Applies at once when capturing. A chosen input that
// is not there, or goes away, gives the default in its place with one message, and is taken
// again when it is back.
void SetCaptureInput(const std::string& name, int channel);
// The message for that, given the input's name; the default is an English sentence.
void SetInputFallbackText(std::function<std::string(const std::string& name)> text);
