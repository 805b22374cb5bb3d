#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>

// A connection of one device's own to the sound server (the one the environment names; none
// is ever started), with the client library's thread. Every callback of the connection and
// its streams runs on that thread with the loop's lock held; the owner takes the same lock
// (Locked) to touch them.
class PulseClient {
public:
    // A server that accepts the connection but never answers must not hang the caller.
    static constexpr std::chrono::milliseconds kAnswerLimit{2500};

    PulseClient() = default;
    ~PulseClient() { Disconnect(); }
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // False when no server answered within kAnswerLimit; nothing is left open then.
    bool Connect(const char* clientName);
    // Ends the connection and the thread. The owner must have disconnected its streams and
    // cleared its callbacks first; never call it from the library's thread.
    void Disconnect();

    bool Connected() const { return m_loop != nullptr; }
    pa_threaded_mainloop* Loop() const { return m_loop; }
    pa_context* Context() const { return m_context; }

    // Polls ready() under the lock, sleeping without it in between, until it returns
    // nonzero (> 0 is success) or kAnswerLimit has passed.
    template <typename Ready>
    bool WaitFor(Ready ready) const {
        const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
        for (;;) {
            pa_threaded_mainloop_lock(m_loop);
            const int state = ready();
            pa_threaded_mainloop_unlock(m_loop);
            if (state != 0) return state > 0;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Holds the loop's lock for a scope; does nothing without a connection.
    class Locked {
    public:
        explicit Locked(const PulseClient& client) : m_loop(client.m_loop) {
            if (m_loop) pa_threaded_mainloop_lock(m_loop);
        }
        ~Locked() {
            if (m_loop) pa_threaded_mainloop_unlock(m_loop);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

private:
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// With the loop's lock held: the stream's callbacks cleared, the stream disconnected and
// released, and the pointer cleared. Does nothing to a null stream.
void EndStream(pa_stream*& stream);

// What a stream waiting to be ready has become: 1 ready, -1 failed, 0 not yet.
inline int StreamReadiness(pa_stream* stream) {
    const pa_stream_state_t s = pa_stream_get_state(stream);
    return s == PA_STREAM_READY ? 1 : !PA_STREAM_IS_GOOD(s) ? -1 : 0;
}
