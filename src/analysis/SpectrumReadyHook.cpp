/*
 * Hands a handler to another thread through a poster and blocks the sender until it has run. Each
 * send takes a ticket and the current generation; Complete marks the ticket done, and the waiter
 * also wakes on a changed generation or a cancel. One mutex guards all this state, but the poster
 * and handler run outside it.
 */
#include "analysis/SpectrumReadyHook.h"

SpectrumReadyHook g_graphView;

void SpectrumReadyHook::Register(Poster poster, Handler handler) {
    std::lock_guard lock(m_lock);
    m_poster = std::move(poster);
    m_handler = std::move(handler);
    ++m_generation;
}

void SpectrumReadyHook::Unregister() {
    {
        std::lock_guard lock(m_lock);
        m_poster = nullptr;
        m_handler = nullptr;
        ++m_generation;
    }
    m_done.notify_all();
}

bool SpectrumReadyHook::IsRegistered() const {
    std::lock_guard lock(m_lock);
    return static_cast<bool>(m_handler);
}

void SpectrumReadyHook::SendAndWait() {
    Poster poster;
    uint64_t ticket = 0;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_handler || !m_poster || m_cancelled) return;
        poster = m_poster;
        ticket = ++m_nextTicket;
        generation = m_generation;
    }
    // Posted without the lock, because a poster that runs its task at once would enter Complete,
    // which locks the same mutex.
    poster([this, ticket, generation] { Complete(ticket, generation); });
    std::unique_lock lock(m_lock);
    m_done.wait(lock,
                [&] { return m_completed >= ticket || m_generation != generation || m_cancelled; });
}

void SpectrumReadyHook::Complete(uint64_t ticket, uint64_t generation) {
    Handler handler;
    {
        std::lock_guard lock(m_lock);
        // If ticket 3 was sent in generation 1 and Unregister made it 2, the handler is skipped,
        // yet the ticket still completes.
        if (generation == m_generation) handler = m_handler;
    }
    // The handler runs on the view's thread, which is also the only thread that can
    // unregister the view, so it cannot vanish while its handler runs.
    if (handler) handler();
    {
        std::lock_guard lock(m_lock);
        if (ticket > m_completed) m_completed = ticket;
    }
    m_done.notify_all();
}

void SpectrumReadyHook::Cancel() {
    {
        std::lock_guard lock(m_lock);
        m_cancelled = true;
    }
    m_done.notify_all();
}

void SpectrumReadyHook::Resume() {
    std::lock_guard lock(m_lock);
    m_cancelled = false;
}
