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

// Qt's event queue orders a queued call after its posting, and the call's destruction after
// the call, through locks and reference counts inside Qt, which ThreadSanitizer cannot see in
// a Qt built without it: the call would seem to race with everything the poster wrote before,
// and the poster, when Qt lets it drop the last reference, with everything the call wrote.
// The mark states both orders. Its move into Qt's event object is the poster's last write
// there and releases, and the call acquires before it reads anything; the call releases when
// it has run, and whichever thread destroys it acquires first.
class HandOffMark {
public:
    HandOffMark() = default;
    HandOffMark(HandOffMark&&) noexcept { Release(); }
    HandOffMark& operator=(HandOffMark&&) = delete;
    ~HandOffMark() { Acquire(); }
    void Acquire() {
#ifdef MELVANE_THREAD_SANITIZER
        __tsan_acquire(this);
#endif
    }
    void Release() {
#ifdef MELVANE_THREAD_SANITIZER
        __tsan_release(this);
#endif
    }
};

struct QueuedTask {
    std::function<void()> task;
    HandOffMark mark;  // after the task: moved last, destroyed first
    void operator()() {
        mark.Acquire();
        task();
        mark.Release();
    }
};

}  // namespace

void PostQueued(QObject* receiver, std::function<void()> task) {
    QMetaObject::invokeMethod(receiver, QueuedTask{std::move(task), {}}, Qt::QueuedConnection);
}
