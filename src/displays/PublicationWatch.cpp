#include "displays/PublicationWatch.h"

#include <atomic>
#include <mutex>

#include "analysis/AnalysisThread.h"
#include "platform/QueuedCall.h"

// Shared with the analysis thread's watcher, which may still run once after the watch is
// gone: it posts only while the receiver is there, under the lock the watch clears it with.
struct PublicationWatch::Link {
    std::mutex lock;
    QObject* receiver = nullptr;
    std::function<void()> handler;
    std::atomic<bool> pending{false};
};

PublicationWatch::PublicationWatch(QObject* receiver, std::function<void()> handler)
    : m_link(std::make_shared<Link>()) {
    m_link->receiver = receiver;
    m_link->handler = std::move(handler);
    std::weak_ptr<Link> weak = m_link;
    LivePublication().SetWatcher([weak] {
        const std::shared_ptr<Link> link = weak.lock();
        if (!link || link->pending.exchange(true)) return;
        std::lock_guard lock(link->lock);
        if (!link->receiver) return;
        PostQueued(link->receiver, [weak] {
            const std::shared_ptr<Link> held = weak.lock();
            if (!held) return;
            // Cleared first: a publication during the handler gets a call of its own.
            held->pending = false;
            held->handler();
        });
    });
}

PublicationWatch::~PublicationWatch() {
    LivePublication().SetWatcher(nullptr);
    std::lock_guard lock(m_link->lock);
    m_link->receiver = nullptr;
}
