#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An event that stays set until one waiter takes it; setting it again before then changes
// nothing, so a burst of Set calls wakes the waiter once.
class AutoResetEvent {
public:
    void Set();
    // True if the event was set (and is now reset), false on time-out.
    bool WaitFor(std::chrono::milliseconds timeout);
    void Reset();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};
