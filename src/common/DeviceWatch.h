#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// Looks after one audio device for its owner on the interface thread: notices when the
// device has gone quiet for too long (a sound server that froze sends nothing and reports
// nothing), and while the owner has lost its device, tries every few seconds to get a new
// one. Only the device's silence counts: time this process itself stood still (stopped, in a
// debugger) is not held against it. It works on a thread of its own, so that asking a frozen
// server never holds up the interface; Stop does not wait for a question in progress.
//
// The owner need not live for the whole program: its own code runs on the interface thread
// only, and never after Stop (or the watch's end) there. The watch's thread touches nothing of
// the owner's but what `reopen` holds by value.
class DeviceWatch {
public:
    struct Hooks {
        // The owner's loss handling, run on the interface thread once per stall.
        std::function<void()> stalled;
        // On the watch's thread while the owner is lost or on a stand-in: opens a new device
        // without touching the owner and returns what hands it over (run on the interface thread),
        // or nothing when no device could be had.
        std::function<std::function<void()>()> reopen;
    };

    static constexpr std::chrono::milliseconds kStallLimit{3000};
    static constexpr std::chrono::milliseconds kRetryInterval{2000};

    DeviceWatch();
    ~DeviceWatch();
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    void Start(Hooks hooks);
    void Stop();
    // The device delivered (data or a finished buffer).
    void Alive();
    // The owner lost its device (true) or has a working one again (false).
    void SetLost(bool lost);
    // The owner works on a stand-in for the device it wants (true): `reopen` is tried every
    // few seconds then too, and its hand-over may replace the stand-in.
    void SetStandIn(bool standIn);

private:
    struct State;
    std::shared_ptr<State> Current() const;
    static void RunForOwner(const std::shared_ptr<State>& state, std::function<void()> call);

    // Alive comes from the device's own thread while Start and Stop replace the state on the
    // owner's: the pointer itself is only read or written under this lock.
    mutable std::mutex m_stateLock;
    std::shared_ptr<State> m_state;
};

// Whether the sound server answers now; the platform installs the real question (bounded
// by a few seconds). Without one, the answer is yes and reopening decides.
void SetServerProbe(std::function<bool()> probe);
bool ServerAnswers();
