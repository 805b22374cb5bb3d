/*
 * Runs tasks on one lazily started thread while callers wait only for a limited time.
 * RunOnAudioThread posts the task to an object living on that thread and waits on a shared
 * Completion. Calls that time out are counted until their task ends, and shutdown reads that count
 * to decide whether it can wait for the thread.
 */
#include "platform/QtAudioThread.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/QueuedCall.h"

namespace {

std::mutex g_lock;
QThread* g_thread = nullptr;
QObject* g_context = nullptr;
bool g_shutDown = false;
// Calls posted and not yet finished past their caller's limit.
std::atomic<int> g_overdue{0};

// Shared by the caller and the posted task, so it outlives whichever leaves first.
struct Completion {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
};

}  // namespace

QObject* AudioThreadContext() {
    std::lock_guard lock(g_lock);
    if (!g_thread && !g_shutDown) {
        g_thread = new QThread;
        g_thread->setObjectName("audio");
        g_context = new QObject;
        g_context->moveToThread(g_thread);
        g_thread->start();
    }
    return g_context;
}

bool RunOnAudioThread(std::function<void()> task, std::chrono::milliseconds limit) {
    QObject* context = AudioThreadContext();
    // On the audio thread itself a posted task could not start while this call waited for it, so
    // it runs directly.
    if (!context || QThread::currentThread() == context->thread()) {
        task();
        return true;
    }
    auto completion = std::make_shared<Completion>();
    PostQueued(context, [completion, task = std::move(task)] {
        task();
        std::lock_guard lock(completion->lock);
        completion->done = true;
        // Both flags change under the same lock, so each count added by a timeout is taken off
        // once.
        if (completion->abandoned) --g_overdue;
        completion->finished.notify_all();
    });
    std::unique_lock lock(completion->lock);
    if (completion->finished.wait_for(lock, limit, [&] { return completion->done; })) return true;
    completion->abandoned = true;
    ++g_overdue;
    return false;
}

bool AudioThreadStuck() { return g_overdue > 0; }

void ShutdownAudioThread() {
    QThread* thread = nullptr;
    QObject* context = nullptr;
    {
        std::lock_guard lock(g_lock);
        g_shutDown = true;
        // Emptied under the lock, so a second call finds no thread and returns.
        thread = std::exchange(g_thread, nullptr);
        context = std::exchange(g_context, nullptr);
    }
    if (!thread) return;
    // A thread blocked in the server's library would block the program's end with it.
    if (AudioThreadStuck()) return;
    PostQueued(context, [context] { delete context; });
    thread->quit();
    // A QThread must not be destroyed while running, so one that misses the limit is not deleted.
    if (thread->wait(QDeadlineTimer(int(kAudioCallLimit.count())))) {
        delete thread;
    }
}
