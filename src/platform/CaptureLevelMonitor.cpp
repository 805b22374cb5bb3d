#include "platform/CaptureLevelMonitor.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

// Threads: callers (the interface thread) touch only the state under m_mutex and the wake
// descriptor. Everything that talks to the server runs on the loop's own thread inside its
// callbacks, where libpulse holds the loop's lock; the one exception is construction and
// destruction, which take that lock themselves while the thread is not yet or no longer
// busy with the server (libpulse never blocks on the server with the lock held).

namespace {

constexpr pa_usec_t kRetryUs =
    std::chrono::duration_cast<std::chrono::microseconds>(CaptureLevelMonitor::kRetryInterval)
        .count();

CaptureLevel FromInfo(const pa_source_info& info) {
    CaptureLevel level;
    level.index = info.index;
    level.name = info.name ? info.name : "";
    level.description = info.description ? info.description : level.name;
    level.channels = info.volume.channels;
    // One slider stands for all channels, so it shows their average.
    level.volume = pa_cvolume_avg(&info.volume);
    return level;
}

bool IsCapture(const pa_source_info& info) { return info.monitor_of_sink == PA_INVALID_INDEX; }

// A reply the server did not send in time (it was stopped, say) is asked for again: the
// question then waits in the connection and is answered once the server runs again.
bool TimedOut(pa_context* context) {
    return pa_context_errno(context) == PA_ERR_TIMEOUT &&
           pa_context_get_state(context) == PA_CONTEXT_READY;
}

void Drop(pa_operation* operation) {
    if (operation) {
        pa_operation_unref(operation);
    }
}

}  // namespace

CaptureLevelMonitor::CaptureLevelMonitor(std::string server) : m_server(std::move(server)) {
    m_loop = pa_threaded_mainloop_new();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_loop && m_wakeFd >= 0) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        m_wake = api->io_new(
            api, m_wakeFd, PA_IO_EVENT_INPUT,
            [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self) {
                static_cast<CaptureLevelMonitor*>(self)->OnRequests();
            },
            this);
        // The thread is not running yet, so the first attempt needs no lock.
        Connect();
        if (m_wake && pa_threaded_mainloop_start(m_loop) >= 0) {
            return;
        }
    }
    // Without a loop there is nothing to wait for.
    std::lock_guard lock(m_mutex);
    m_gaveUpOnce = true;
}

CaptureLevelMonitor::~CaptureLevelMonitor() {
    if (m_loop) {
        pa_threaded_mainloop_lock(m_loop);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        if (m_retry) {
            api->time_free(m_retry);
            m_retry = nullptr;
        }
        if (m_wake) {
            api->io_free(m_wake);
            m_wake = nullptr;
        }
        // Closes the socket; nothing is sent or awaited.
        ReleaseContext();
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

bool CaptureLevelMonitor::Connected() const {
    std::lock_guard lock(m_mutex);
    return m_connected;
}

bool CaptureLevelMonitor::Listed() const {
    std::lock_guard lock(m_mutex);
    return m_listed;
}

std::vector<CaptureLevel> CaptureLevelMonitor::Sources() const {
    std::lock_guard lock(m_mutex);
    return m_sources;
}

std::optional<CaptureLevel> CaptureLevelMonitor::Find(uint32_t index) const {
    std::lock_guard lock(m_mutex);
    for (const CaptureLevel& source : m_sources) {
        if (source.index == index) {
            return source;
        }
    }
    return std::nullopt;
}

std::string CaptureLevelMonitor::DefaultSource() const {
    std::lock_guard lock(m_mutex);
    return m_default;
}

uint64_t CaptureLevelMonitor::Revision() const {
    std::lock_guard lock(m_mutex);
    return m_revision;
}

bool CaptureLevelMonitor::WaitForList(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, limit, [this] { return m_listed || m_gaveUpOnce; });
    return m_listed;
}

bool CaptureLevelMonitor::SetVolume(uint32_t index, uint32_t volume) {
    {
        std::lock_guard lock(m_mutex);
        const bool known = std::any_of(m_sources.begin(), m_sources.end(),
                                       [index](const CaptureLevel& s) { return s.index == index; });
        if (!m_connected || !known) {
            return false;
        }
        m_requests.emplace_back(index, volume);
    }
    // The loop's thread sends it; a full counter cannot happen at one write per request.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    return true;
}

void CaptureLevelMonitor::Connect() {
    m_lastAttemptUs = pa_rtclock_now();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tuner Melvane");
    if (!m_context) {
        // Out of memory: nothing to retry with.
        std::lock_guard lock(m_mutex);
        m_gaveUpOnce = true;
        m_changed.notify_all();
        return;
    }
    pa_context_set_state_callback(m_context, &CaptureLevelMonitor::StateCallback, this);
    // No autospawn: a tuner must not start a sound server behind the user's back.
    if (pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(),
                           PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        OnLost();
    }
}

void CaptureLevelMonitor::StateCallback(pa_context* context, void* self) {
    auto* monitor = static_cast<CaptureLevelMonitor*>(self);
    if (context == monitor->m_context) {
        monitor->OnState();
    }
}

void CaptureLevelMonitor::OnState() {
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (!PA_CONTEXT_IS_GOOD(state)) {
        OnLost();
        return;
    }
    if (state != PA_CONTEXT_READY) {
        return;
    }
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                static_cast<CaptureLevelMonitor*>(self)->RequestDefault();
                return;
            }
            if (facility != PA_SUBSCRIPTION_EVENT_SOURCE) {
                return;
            }
            static_cast<CaptureLevelMonitor*>(self)->OnSourceEvent(
                index, (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE);
        },
        this);
    // Subscribed before listing: the server answers in order, so a change after the list
    // arrives after it, and one before is already in it.
    Drop(pa_context_subscribe(
        m_context,
        pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER), nullptr,
        nullptr));
    m_listing.clear();
    RequestDefault();
    RequestList();
    std::lock_guard lock(m_mutex);
    m_connected = true;
    ++m_revision;
    m_changed.notify_all();
}

void CaptureLevelMonitor::RequestList() {
    Drop(pa_context_get_source_info_list(
        m_context,
        [](pa_context* context, const pa_source_info* info, int eol, void* self) {
            auto* monitor = static_cast<CaptureLevelMonitor*>(self);
            if (eol == 0 && info) {
                if (IsCapture(*info)) {
                    monitor->m_listing.push_back(FromInfo(*info));
                }
            } else if (eol > 0) {
                monitor->TakeList(std::move(monitor->m_listing));
                monitor->m_listing.clear();
            } else if (TimedOut(context)) {
                monitor->m_listing.clear();
                monitor->RequestList();
            }
        },
        this));
}

void CaptureLevelMonitor::RequestDefault() {
    Drop(pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* self) {
            if (!info) return;
            auto* monitor = static_cast<CaptureLevelMonitor*>(self);
            const std::string name = info->default_source_name ? info->default_source_name : "";
            std::lock_guard lock(monitor->m_mutex);
            if (monitor->m_default == name) return;
            monitor->m_default = name;
            ++monitor->m_revision;
            monitor->m_changed.notify_all();
        },
        this));
}

void CaptureLevelMonitor::RequestSource(uint32_t index) {
    Drop(pa_context_get_source_info_by_index(
        m_context, index,
        [](pa_context* context, const pa_source_info* info, int eol, void* self) {
            auto* monitor = static_cast<CaptureLevelMonitor*>(self);
            if (eol == 0 && info) {
                if (IsCapture(*info)) {
                    monitor->Upsert(FromInfo(*info));
                }
            } else if (eol < 0 && TimedOut(context)) {
                // The index is not in the reply; the source is asked for by the next event
                // or list. A whole new list catches what the lost answer would have said.
                monitor->RequestList();
            }
        },
        this));
}

void CaptureLevelMonitor::OnSourceEvent(uint32_t index, bool removed) {
    if (!removed) {
        RequestSource(index);
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto gone = std::remove_if(m_sources.begin(), m_sources.end(),
                                     [index](const CaptureLevel& s) { return s.index == index; });
    if (gone != m_sources.end()) {
        m_sources.erase(gone, m_sources.end());
        ++m_revision;
        m_changed.notify_all();
    }
}

void CaptureLevelMonitor::Upsert(const CaptureLevel& source) {
    std::lock_guard lock(m_mutex);
    // Kept in index order, the order in which the server lists its sources.
    auto at =
        std::lower_bound(m_sources.begin(), m_sources.end(), source.index,
                         [](const CaptureLevel& s, uint32_t index) { return s.index < index; });
    if (at != m_sources.end() && at->index == source.index) {
        if (at->volume == source.volume && at->channels == source.channels &&
            at->name == source.name && at->description == source.description) {
            return;
        }
        *at = source;
    } else {
        m_sources.insert(at, source);
    }
    ++m_revision;
    m_changed.notify_all();
}

void CaptureLevelMonitor::TakeList(std::vector<CaptureLevel> sources) {
    std::lock_guard lock(m_mutex);
    m_sources = std::move(sources);
    m_listed = true;
    ++m_revision;
    m_changed.notify_all();
}

void CaptureLevelMonitor::OnLost() {
    if (m_retry || !m_context) {
        return;
    }
    m_listing.clear();
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
        m_listed = false;
        m_gaveUpOnce = true;
        m_sources.clear();
        m_default.clear();
        m_requests.clear();
        ++m_revision;
        m_changed.notify_all();
    }
    // The dead connection is let go in the retry, outside its own callback.
    const pa_usec_t due = std::max(pa_rtclock_now(), m_lastAttemptUs + kRetryUs);
    m_retry = pa_context_rttime_new(
        m_context, due,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            static_cast<CaptureLevelMonitor*>(self)->OnRetry();
        },
        this);
}

void CaptureLevelMonitor::OnRetry() {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    api->time_free(m_retry);
    m_retry = nullptr;
    ReleaseContext();
    Connect();
}

void CaptureLevelMonitor::OnRequests() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(m_wakeFd, &count, sizeof count);
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    std::vector<CaptureLevel> sources;
    {
        std::lock_guard lock(m_mutex);
        requests.swap(m_requests);
        sources = m_sources;
    }
    if (!m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        return;
    }
    for (const auto& request : requests) {
        // Named copies: the compiler of the fuzz build cannot capture structured bindings.
        const uint32_t index = request.first;
        const uint32_t volume = request.second;
        auto source = std::find_if(sources.begin(), sources.end(),
                                   [index](const CaptureLevel& s) { return s.index == index; });
        if (source == sources.end()) {
            continue;
        }
        pa_cvolume channels;
        pa_cvolume_init(&channels);
        // A source always has at least one channel; the guard keeps a broken answer from
        // reaching pa_cvolume_set, which rejects a count of zero.
        const unsigned count = std::clamp<unsigned>(source->channels, 1u, PA_CHANNELS_MAX);
        if (!pa_cvolume_set(&channels, count, std::min<uint32_t>(volume, PA_VOLUME_MAX))) {
            continue;
        }
        // What the server made of it comes back as a change event.
        Drop(pa_context_set_source_volume_by_index(m_context, index, &channels, nullptr, nullptr));
    }
}

void CaptureLevelMonitor::ReleaseContext() {
    if (!m_context) {
        return;
    }
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    // Pending questions are cancelled with it; their callbacks are not called.
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}
