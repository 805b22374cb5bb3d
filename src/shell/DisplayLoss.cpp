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

enum State { kDisarmed, kArmed, kEnding };

std::function<void()> g_onLoss;
std::atomic<int> g_state{kDisarmed};
std::atomic<std::thread::id> g_endingThread{};
QtMessageHandler g_previousHandler = nullptr;

// How long a report from another thread waits for the interface thread to take the stores
// over, and then for it to finish them.
constexpr auto kStoreWait = std::chrono::seconds(5);
constexpr auto kEndWait = std::chrono::seconds(10);

// Another thread is doing the stores and ends the program when done: the plugin's end is
// held back meanwhile; should the stores hang, the program still ends.
void WaitForTheEnd() {
    // A report from inside the stores themselves cannot wait for them.
    if (std::this_thread::get_id() == g_endingThread) return;
    std::this_thread::sleep_for(kEndWait);
    ::_exit(1);
}

// On the interface thread (or the thread that called exit()): the exit's stores, the line,
// and the end, before any static is destroyed under threads that still run.
void EndForLostDisplay() {
    int armed = kArmed;
    if (!g_state.compare_exchange_strong(armed, kEnding)) {
        // The program's own end has disarmed it, or the end is under way already.
        if (armed == kEnding) WaitForTheEnd();
        return;
    }
    g_endingThread = std::this_thread::get_id();
    if (g_onLoss) g_onLoss();
    std::fprintf(stderr, "%s\n", DisplayLoss::kMessage);
    std::fflush(stderr);
    ::_exit(1);
}

// From whichever thread the plugin reports on (several may, at once). The window belongs to
// the interface thread, so the stores happen there while this thread holds the plugin's end
// back.
void EndFromAnyThread() {
    const int state = g_state;
    if (state == kDisarmed) return;
    if (state == kEnding) {
        WaitForTheEnd();
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        EndForLostDisplay();
        return;
    }
    QMetaObject::invokeMethod(app, EndForLostDisplay, Qt::QueuedConnection);
    const auto end = std::chrono::steady_clock::now() + kStoreWait;
    while (g_state == kArmed && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int armed = kArmed;
    if (g_state.compare_exchange_strong(armed, kEnding)) {
        // The interface thread never came to it: nothing could be stored.
        std::fprintf(stderr, "%s\n", DisplayLoss::kUnstoredMessage);
        std::fflush(stderr);
        ::_exit(1);
    }
    if (armed == kEnding) WaitForTheEnd();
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
    g_state = kArmed;
}

void DisplayLoss::Disarm() {
    int armed = kArmed;
    if (g_state.compare_exchange_strong(armed, kDisarmed)) g_onLoss = nullptr;
}
