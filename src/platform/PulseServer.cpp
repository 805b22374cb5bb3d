#include "platform/PulseServer.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a busy machine, short enough that a stuck server does not freeze the
// window that asked.
constexpr auto kGiveUpAfter = std::chrono::milliseconds(2500);

// One connection for one question: connects on construction, disconnects on destruction.
// The whole life of the object, connecting included, has one deadline.
class Connection {
public:
    Connection() : m_deadline(Clock::now() + kGiveUpAfter) {
        m_loop = pa_mainloop_new();
        if (!m_loop) {
            return;
        }
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Tuner Melvane");
        if (!m_context) {
            return;
        }
        // No autospawn: a tuner must not start a sound server behind the user's back.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return;
        }
        for (;;) {
            pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) {
                m_ready = true;
                return;
            }
            if (!PA_CONTEXT_IS_GOOD(state) || !Iterate()) {
                return;
            }
        }
    }

    ~Connection() {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) {
            pa_mainloop_free(m_loop);
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ready() const { return m_ready; }
    pa_context* Context() const { return m_context; }

    // Runs the loop until the operation has finished and takes over the reference. False
    // when it could not finish (no operation, connection lost, out of time); then it is
    // cancelled, so its callback can no longer touch the caller's variables.
    bool Wait(pa_operation* operation) {
        if (!operation) {
            return false;
        }
        bool finished = true;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !Iterate()) {
                pa_operation_cancel(operation);
                finished = false;
                break;
            }
        }
        finished = finished && pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return finished;
    }

private:
    // One pass of the loop that waits no longer than the time left.
    bool Iterate() {
        auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        return pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) >= 0 &&
               pa_mainloop_poll(m_loop) >= 0 && pa_mainloop_dispatch(m_loop) >= 0;
    }

    Clock::time_point m_deadline;
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_ready = false;
};

struct ServerDefaults {
    std::string source;
    std::string sink;
};

std::optional<ServerDefaults> ReadServerDefaults() {
    Connection connection;
    if (!connection.Ready()) {
        return std::nullopt;
    }
    std::optional<ServerDefaults> result;
    auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* out = static_cast<std::optional<ServerDefaults>*>(userdata);
        if (!info) {
            return;
        }
        ServerDefaults defaults;
        if (info->default_source_name) {
            defaults.source = info->default_source_name;
        }
        if (info->default_sink_name) {
            defaults.sink = info->default_sink_name;
        }
        *out = defaults;
    };
    if (!connection.Wait(pa_context_get_server_info(connection.Context(), callback, &result))) {
        return std::nullopt;
    }
    return result;
}

struct SourceState {
    bool found = false;
    uint8_t channels = 0;
    uint32_t averageVolume = 0;
};

// Fills `state` from source `index` on an open connection; false when there is none.
bool ReadSource(Connection& connection, uint32_t index, SourceState& state) {
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        // eol < 0 is the server's "no such entity".
        if (eol != 0 || !info) {
            return;
        }
        auto* out = static_cast<SourceState*>(userdata);
        out->found = true;
        out->channels = info->volume.channels;
        out->averageVolume = pa_cvolume_avg(&info->volume);
    };
    return connection.Wait(pa_context_get_source_info_by_index(connection.Context(), index,
                                                               callback, &state)) &&
           state.found;
}

}  // namespace

std::optional<std::string> DefaultSourceName() {
    auto defaults = ReadServerDefaults();
    if (!defaults) {
        return std::nullopt;
    }
    return defaults->source;
}

std::optional<std::string> DefaultSinkName() {
    auto defaults = ReadServerDefaults();
    if (!defaults) {
        return std::nullopt;
    }
    return defaults->sink;
}

std::vector<CaptureSource> ListCaptureSources() {
    Connection connection;
    if (!connection.Ready()) {
        return {};
    }
    std::vector<CaptureSource> sources;
    auto callback = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol != 0 || !info || info->monitor_of_sink != PA_INVALID_INDEX) {
            return;
        }
        auto* out = static_cast<std::vector<CaptureSource>*>(userdata);
        std::string name = info->name ? info->name : "";
        std::string description = info->description ? info->description : name;
        out->push_back({std::move(name), std::move(description), info->index});
    };
    if (!connection.Wait(
            pa_context_get_source_info_list(connection.Context(), callback, &sources))) {
        return {};
    }
    return sources;
}

bool ServerAnswersNow() { return Connection().Ready(); }

std::optional<uint32_t> GetSourceVolume(uint32_t index) {
    Connection connection;
    SourceState state;
    if (!connection.Ready() || !ReadSource(connection, index, state)) {
        return std::nullopt;
    }
    return state.averageVolume;
}

bool SetSourceVolume(uint32_t index, uint32_t volume) {
    Connection connection;
    SourceState state;
    if (!connection.Ready() || !ReadSource(connection, index, state)) {
        return false;
    }
    pa_cvolume channels;
    pa_cvolume_init(&channels);
    // A source always has at least one channel; the guard only keeps a broken answer from
    // reaching pa_cvolume_set, which rejects a count of zero.
    if (!pa_cvolume_set(&channels, std::max<unsigned>(state.channels, 1u),
                        std::min<uint32_t>(volume, PA_VOLUME_MAX))) {
        return false;
    }
    bool accepted = false;
    auto callback = [](pa_context*, int success, void* userdata) {
        *static_cast<bool*>(userdata) = success != 0;
    };
    return connection.Wait(pa_context_set_source_volume_by_index(connection.Context(), index,
                                                                 &channels, callback, &accepted)) &&
           accepted;
}
