#pragma once

#include <functional>
#include <memory>

class QObject;

// Runs a handler on a receiver's thread whenever the live analysis has published something
// new: the analysis thread only posts a call, never waits, and posts no second one while the
// first has not run, so however fast passes come the queue never grows and the handler sees
// the newest publication. The receiver must outlive the watch.
class PublicationWatch {
public:
    PublicationWatch(QObject* receiver, std::function<void()> handler);
    ~PublicationWatch();
    PublicationWatch(const PublicationWatch&) = delete;
    PublicationWatch& operator=(const PublicationWatch&) = delete;

private:
    struct Link;
    std::shared_ptr<Link> m_link;
};
