/*
 * The flag, not the wake-up, carries the signal: a Set made before anyone waits is kept and ends
 * the next WaitFor at once.
 */
#include "analysis/AutoResetEvent.h"

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(m_lock);
        m_set = true;
    }
    m_changed.notify_one();
}

bool AutoResetEvent::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_lock);
    if (!m_changed.wait_for(lock, timeout, [this] { return m_set; })) return false;
    m_set = false;
    return true;
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(m_lock);
    m_set = false;
}
