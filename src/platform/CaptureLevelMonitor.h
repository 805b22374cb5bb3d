#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct pa_context;
struct pa_io_event;
struct pa_threaded_mainloop;
struct pa_time_event;

// A capture source as the monitor last heard of it.
struct CaptureLevel {
    uint32_t index = 0;       // the server's index; the id CMicVolume works with
    std::string name;         // the server's name, stable across server restarts
    std::string description;  // what a person reads, e.g. "Virtual Microphone"
    uint8_t channels = 0;
    uint32_t volume = 0;  // average over the channels; PA_VOLUME_NORM = 65536 is 100 %
};

// One lasting connection to the sound server that keeps a copy of its capture sources (sink
// monitors left out), their volumes and which is the default, updated by the server's own change
// events. A window that shows the recording level several times a second reads that copy and never
// waits for the server: a slow, stuck or stopped server only makes the copy old.
//
// The connection lives on its own thread. Everything a caller does takes only the
// monitor's own short lock, never one that thread holds while it talks to the server, so
// every call returns at once whatever the server does. A lost server empties the copy and
// is tried again every two seconds until it answers. Nothing is printed or reported.
class CaptureLevelMonitor {
public:
    // Pause between two attempts to reach the server.
    static constexpr std::chrono::milliseconds kRetryInterval{2000};

    // `server` is a server address such as "unix:/run/x/native"; empty means the one the
    // environment names. The first attempt starts at once; no server is ever started.
    explicit CaptureLevelMonitor(std::string server = {});
    // Hangs up without waiting for the server.
    ~CaptureLevelMonitor();
    CaptureLevelMonitor(const CaptureLevelMonitor&) = delete;
    CaptureLevelMonitor& operator=(const CaptureLevelMonitor&) = delete;

    // Whether the connection is up (a stopped server still counts until it is gone).
    bool Connected() const;
    // Whether the sources of the current connection have been listed.
    bool Listed() const;
    // The capture sources in the server's order; empty while none are known.
    std::vector<CaptureLevel> Sources() const;
    std::optional<CaptureLevel> Find(uint32_t index) const;
    // The server's name of its default source; empty while not known.
    std::string DefaultSource() const;
    // Grows whenever the list or a volume in it changes.
    uint64_t Revision() const;

    // Waits at most `limit` until the sources are listed; gives up at once when the server
    // could not be reached. True when a list is known.
    bool WaitForList(std::chrono::milliseconds limit) const;

    // Asks the server to set every channel of source `index` to `volume` (clamped to what
    // the server takes) and returns without waiting; the copy follows once the server has
    // done it. False when the source is not known or the server is not connected.
    bool SetVolume(uint32_t index, uint32_t volume);

private:
    // On the connection's thread, with its loop's lock held.
    void Connect();
    void OnState();
    void OnLost();
    void OnRetry();
    void OnRequests();
    void RequestList();
    void RequestSource(uint32_t index);
    void RequestDefault();
    void OnSourceEvent(uint32_t index, bool removed);
    void Upsert(const CaptureLevel& source);
    void TakeList(std::vector<CaptureLevel> sources);
    void ReleaseContext();

    static void StateCallback(pa_context* context, void* self);

    const std::string m_server;
    pa_threaded_mainloop* m_loop = nullptr;
    // Only the connection's thread (or a caller holding the loop's lock) touches these.
    pa_context* m_context = nullptr;
    pa_time_event* m_retry = nullptr;
    pa_io_event* m_wake = nullptr;
    int m_wakeFd = -1;
    uint64_t m_lastAttemptUs = 0;
    std::vector<CaptureLevel> m_listing;  // sources of a list still being received

    // What callers see, under m_mutex.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_connected = false;
    bool m_listed = false;
    bool m_gaveUpOnce = false;
    uint64_t m_revision = 0;
    std::vector<CaptureLevel> m_sources;
    std::string m_default;
    std::vector<std::pair<uint32_t, uint32_t>> m_requests;  // source index, volume
};
