#include "shell/DisplayLoss.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

std::function<void()> g_onLoss;
std::atomic<bool> g_armed{false};
QtMessageHandler g_previousHandler = nullptr;

// How long a report from another thread waits for the interface thread to do the stores.
constexpr auto kStoreWait = std::chrono::seconds(5);

// On the interface thread (or the thread that called exit()): the exit's stores, the line,
// and the end, before any static is destroyed under threads that still run.
void EndForLostDisplay() {
    // Only the first report of an armed run counts; the program's own end has disarmed it.
    if (!g_armed.exchange(false)) return;
    if (g_onLoss) g_onLoss();
    std::fprintf(stderr, "%s\n", DisplayLoss::kMessage);
    std::fflush(stderr);
    ::_exit(1);
}

// From whichever thread the plugin reports on. The window belongs to the interface thread,
// so the stores happen there while this thread holds the plugin's end back.
void EndFromAnyThread() {
    if (!g_armed) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        EndForLostDisplay();
        return;
    }
    QMetaObject::invokeMethod(app, EndForLostDisplay, Qt::QueuedConnection);
    const auto end = std::chrono::steady_clock::now() + kStoreWait;
    while (g_armed && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (g_armed.exchange(false)) {
        // The interface thread never came to it: nothing could be stored.
        std::fprintf(stderr, "%s\n", DisplayLoss::kUnstoredMessage);
        std::fflush(stderr);
        ::_exit(1);
    }
    // The interface thread is storing and ends the program when done; should it hang there,
    // the program still ends.
    std::this_thread::sleep_for(kStoreWait);
    ::_exit(1);
}

// The X11 plugin ends the program with exit().
void OnExit() { EndFromAnyThread(); }

// The Wayland plugin says so in a warning and then calls _exit(), which runs no handler: the
// warning is the last moment the program hears of it.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
    if (message.startsWith(QLatin1String("The Wayland connection"))) EndFromAnyThread();
}

}  // namespace

void DisplayLoss::Arm(std::function<void()> onLoss) {
    static const bool registered = [] {
        g_previousHandler = qInstallMessageHandler(OnQtMessage);
        return std::atexit(OnExit) == 0;
    }();
    if (!registered) return;
    g_onLoss = std::move(onLoss);
    g_armed = true;
}

void DisplayLoss::Disarm() {
    g_armed = false;
    g_onLoss = nullptr;
}
