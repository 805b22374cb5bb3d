#include "cli/ConsoleSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/UiThread.h"
#include "platform/AudioDevices.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

ConsoleSession::ConsoleSession(std::optional<double> seconds) {
    SetUiThreadPoster([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
    ResumeUiThreadSends();
    InstallPlatformAudioDevices();

    // A signal only writes a byte; the loop reads it and ends the session normally, so
    // devices are closed and the output is complete.
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    if (g_signalPipe[0] >= 0) {
        m_signals = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, [this] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            Quit();
        });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    if (seconds) {
        QTimer::singleShot(int(*seconds * 1000.0), Qt::PreciseTimer, this, [this] { Quit(); });
    }
}

ConsoleSession::~ConsoleSession() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // Workers waiting for this loop must not wait any longer.
    CancelUiThreadSends();
    ShutdownPlatformAudio();
    SetUiThreadPoster(nullptr);
}

void ConsoleSession::Exec() { QCoreApplication::exec(); }

void ConsoleSession::Quit() {
    // Queued, so a quit asked for before the loop runs still ends it.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
