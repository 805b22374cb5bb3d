#pragma once

#include <chrono>
#include <functional>

class QObject;

// Every Qt audio object lives on one private thread with its own event loop, so devices can
// be driven from any thread (the interface, the playback thread, a console loop) and their
// notifications never wait for the interface.
//
// Qt's sound-server backend waits without a limit for a server that stopped answering (a
// frozen server, a stream in error), so no caller ever waits for this thread without one.
QObject* AudioThreadContext();

inline constexpr std::chrono::milliseconds kAudioCallLimit{1500};

// Runs task on the audio thread and waits for it at most `limit`; runs it at once on that
// thread itself. False when it did not finish in time: it still runs later, so it must own
// (or share) everything it touches. After ShutdownAudioThread the task runs on the caller's
// thread.
bool RunOnAudioThread(std::function<void()> task,
                      std::chrono::milliseconds limit = kAudioCallLimit);
// True once a call has timed out and the thread has not caught up since.
bool AudioThreadStuck();
// Ends the audio thread; call before the application object goes away. A thread stuck in
// the server's library is left behind rather than waited for.
void ShutdownAudioThread();
