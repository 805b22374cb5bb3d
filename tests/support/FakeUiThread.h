/*
 * Queues callables under one mutex and runs them one at a time on a worker thread. Posting,
 * pausing and quitting each change state under the lock, then wake the worker to look again.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace testsupport {

// Stands in for the user-interface thread: runs posted tasks in order while not paused.
class FakeUiThread {
public:
    FakeUiThread() : m_thread([this] { Run(); }) {}
    ~FakeUiThread() {
        {
            std::lock_guard lock(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_all();
    }
    void SetPaused(bool paused) {
        {
            std::lock_guard lock(m_lock);
            m_paused = paused;
        }
        m_wake.notify_all();
    }
    size_t Pending() {
        std::lock_guard lock(m_lock);
        return m_tasks.size();
    }

private:
    void Run() {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_quit || (!m_paused && !m_tasks.empty()); });
            // Quit wins over queued work: tasks still waiting are dropped unrun.
            if (m_quit) return;
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            // Unlocked while the task runs, so the task may itself call Post or SetPaused without
            // deadlock.
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_paused = false;
    bool m_quit = false;
    // Declared last, so the lock, queue and flags exist before Run uses them.
    std::thread m_thread;
};

}  // namespace testsupport
