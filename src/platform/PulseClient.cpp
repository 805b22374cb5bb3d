/*
 * Opens and closes a device's connection to the sound server and releases its streams. Connect
 * starts the loop's thread, then polls the context until it is ready, has failed or time is up; a
 * failure once the loop exists is undone through Disconnect. Streams must go through EndStream
 * before Disconnect frees the loop.
 */
#include "platform/PulseClient.h"

#include <mutex>

#include "audio/WaveDevice.h"
#include "common/ShowMessage.h"

namespace {

// Every open device sees the same lost server; the person is told once per loss, and a
// server that answers a new connection has ended that loss.
void ServerAnswered() {
    static std::once_flag once;
    std::call_once(once, [] { SetOncePerEventMessage(WaveErrorMessage(kWaveServerLost)); });
    EndMessageEvent();
}

}  // namespace

bool PulseClient::Connect(const char* clientName) {
    // Connecting again replaces the old connection instead of leaking it.
    Disconnect();
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName);
    if (!m_context || pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(m_loop) < 0) {
        Disconnect();
        return false;
    }
    const bool connected = WaitFor([this] {
        const pa_context_state_t s = pa_context_get_state(m_context);
        return s == PA_CONTEXT_READY ? 1 : !PA_CONTEXT_IS_GOOD(s) ? -1 : 0;
    });
    if (connected) {
        ServerAnswered();
    } else {
        Disconnect();
    }
    return connected;
}

void PulseClient::Disconnect() {
    if (!m_loop) return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_loop);
    // Stopping waits for the loop's thread to end, and that thread may need the lock, so the lock
    // is released first.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

void EndStream(pa_stream*& stream) {
    if (!stream) return;
    // Disconnecting changes the stream's state; with the callbacks cleared first, the owner is not
    // called during the teardown.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}
