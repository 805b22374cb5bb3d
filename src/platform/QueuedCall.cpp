#include "platform/QueuedCall.h"

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define MELVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MELVANE_THREAD_SANITIZER 1
#endif
#endif
#ifdef MELVANE_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Qt's event queue orders a queued call after its posting through locks inside Qt, which
// ThreadSanitizer cannot see in a Qt built without it: the call would seem to race with
// everything the poster wrote before. The mark states that order. Its move into Qt's event
// object is the poster's last write there and releases; the call acquires before it reads
// anything.
class HandOffMark {
public:
    HandOffMark() = default;
    HandOffMark(HandOffMark&&) noexcept {
#ifdef MELVANE_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }
    HandOffMark& operator=(HandOffMark&&) = delete;
    void Arrived() {
#ifdef MELVANE_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
    }
};

struct QueuedTask {
    std::function<void()> task;
    HandOffMark mark;  // after the task, so that its move is the last write
    void operator()() {
        mark.Arrived();
        task();
    }
};

}  // namespace

void PostQueued(QObject* receiver, std::function<void()> task) {
    QMetaObject::invokeMethod(receiver, QueuedTask{std::move(task), {}}, Qt::QueuedConnection);
}
