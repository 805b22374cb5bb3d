#pragma once

#include <functional>

class QObject;

// Every Qt audio object lives on one private thread with its own event loop, so devices can
// be driven from any thread (the interface, the playback thread, a console loop) and their
// notifications never wait for the interface.
QObject* AudioThreadContext();
// Runs task on the audio thread and waits for it; runs it at once on that thread itself.
// After ShutdownAudioThread the task runs on the caller's thread.
void RunOnAudioThread(const std::function<void()>& task);
// Ends the audio thread; call before the application object goes away.
void ShutdownAudioThread();
