#include "cli/ConsoleSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "common/UiThread.h"
#include "platform/AudioDevices.h"
#include "platform/QueuedCall.h"
#include "platform/QuitSignals.h"

ConsoleSession::ConsoleSession(std::optional<double> seconds) {
    SetUiThreadPoster([](std::function<void()> task) {
        PostQueued(QCoreApplication::instance(), std::move(task));
    });
    ResumeUiThreadSends();
    InstallPlatformAudioDevices();

    InstallQuitSignals(this, [this] { Quit(); });
    if (seconds) StartTimeLimit(*seconds);
}

void ConsoleSession::StartTimeLimit(double seconds) {
    QTimer::singleShot(int(seconds * 1000.0), Qt::PreciseTimer, this, [this] { Quit(); });
}

ConsoleSession::~ConsoleSession() {
    ResetQuitSignals();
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
