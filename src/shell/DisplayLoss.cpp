#include "shell/DisplayLoss.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::function<void()> g_onLoss;
std::atomic<bool> g_armed{false};

void OnExit() {
    // Only the first exit of an armed run counts; the program's own end has disarmed it.
    if (!g_armed.exchange(false)) return;
    if (g_onLoss) g_onLoss();
    std::fprintf(stderr, "%s\n", DisplayLoss::kMessage);
    std::fflush(stderr);
    // No static may be destroyed under threads that still run.
    ::_exit(1);
}

}  // namespace

void DisplayLoss::Arm(std::function<void()> onLoss) {
    static const bool registered = std::atexit(OnExit) == 0;
    if (!registered) return;
    g_onLoss = std::move(onLoss);
    g_armed = true;
}

void DisplayLoss::Disarm() {
    g_armed = false;
    g_onLoss = nullptr;
}
