#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// The "new spectrum" notification from the analysis thread to the spectrum view: the thread
// hands the view's handler to the view's own thread and waits until it has run. The wait
// ends early when the view unregisters or the analysis is stopping, so neither a vanished
// view nor a user-interface thread that no longer runs its queue can hang the thread.
class SpectrumReadyHook {
public:
    // Runs a task on the view's thread (for example a queued call into its event loop).
    using Poster = std::function<void(std::function<void()>)>;
    using Handler = std::function<void()>;

    void Register(Poster poster, Handler handler);
    // After this returns the handler is never called again. Never waits for the analysis
    // thread, so the view may call it from its destructor.
    void Unregister();
    bool IsRegistered() const;

    // Analysis thread: notify the registered view and wait until it handled the
    // notification; returns at once when no view is registered.
    void SendAndWait();
    // Ends any wait in progress and makes further sends return at once until Resume.
    void Cancel();
    void Resume();

private:
    void Complete(uint64_t ticket, uint64_t generation);

    mutable std::mutex m_lock;
    std::condition_variable m_done;
    Poster m_poster;
    Handler m_handler;
    uint64_t m_generation = 0;  // changes on every (un)registration
    uint64_t m_nextTicket = 0;
    uint64_t m_completed = 0;
    bool m_cancelled = false;
};

// The spectrum view registered for notifications; none at program start.
extern SpectrumReadyHook g_graphView;
