#include "platform/QtAudioThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <mutex>

namespace {

std::mutex g_lock;
QThread* g_thread = nullptr;
QObject* g_context = nullptr;
bool g_shutDown = false;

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

void RunOnAudioThread(const std::function<void()>& task) {
    QObject* context = AudioThreadContext();
    if (!context || QThread::currentThread() == context->thread()) {
        task();
        return;
    }
    QMetaObject::invokeMethod(context, task, Qt::BlockingQueuedConnection);
}

void ShutdownAudioThread() {
    QThread* thread = nullptr;
    QObject* context = nullptr;
    {
        std::lock_guard lock(g_lock);
        g_shutDown = true;
        thread = std::exchange(g_thread, nullptr);
        context = std::exchange(g_context, nullptr);
    }
    if (!thread) return;
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}
