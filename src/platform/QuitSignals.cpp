#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

namespace {

int g_signalPipe[2] = {-1, -1};

// A closed terminal or an ended session (SIGHUP) ends the program as `kill` does.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Whether SIGHUP was ignored when the handlers were installed, as `nohup` leaves it.
bool g_hangUpIgnored = false;

// A signal only writes a byte; everything else happens in the event loop.
void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

void InstallQuitSignals(QObject* parent, std::function<void()> onSignal) {
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    }
    if (g_signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent,
                     [onSignal = std::move(onSignal)] {
                         char byte;
                         [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
                         onSignal();
                     });
    struct sigaction previous = {};
    sigaction(SIGHUP, nullptr, &previous);
    // Started with `nohup`, the user asked for the program to outlive the terminal.
    g_hangUpIgnored = previous.sa_handler == SIG_IGN;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals) {
        if (signal == SIGHUP && g_hangUpIgnored) continue;
        sigaction(signal, &action, nullptr);
    }
}

void ResetQuitSignals() {
    for (const int signal : kQuitSignals) {
        if (signal == SIGHUP && g_hangUpIgnored) continue;
        std::signal(signal, SIG_DFL);
    }
}
