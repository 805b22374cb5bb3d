#include "common/DeviceWatch.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/UiThread.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kTick{200};
// How long Stop waits for the thread to notice; a question to a frozen server takes longer,
// and then the thread ends by itself once it has its answer.
constexpr std::chrono::milliseconds kStopWait{300};
// A tick this much later than due means this process itself was held (stopped, in a
// debugger, starved): the device could not deliver either, so that time is not its silence.
constexpr std::chrono::milliseconds kHeldLimit{1000};

std::mutex g_probeLock;
std::function<bool()> g_probe;

}  // namespace

struct DeviceWatch::State {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool running = false;
    bool lost = false;
    bool standIn = false;
    bool stallReported = false;
    Clock::time_point lastAlive;
    Clock::time_point lastTry;
    Hooks hooks;
};

DeviceWatch::DeviceWatch() = default;

DeviceWatch::~DeviceWatch() { Stop(); }

void DeviceWatch::Start(Hooks hooks) {
    Stop();
    auto state = std::make_shared<State>();
    state->hooks = std::move(hooks);
    state->lastAlive = Clock::now();
    state->running = true;
    {
        std::lock_guard lock(m_stateLock);
        m_state = state;
    }
    std::thread([state] {
        std::unique_lock lock(state->lock);
        auto lastTick = Clock::now();
        while (!state->stop) {
            state->changed.wait_for(lock, kTick, [&] { return state->stop; });
            if (state->stop) break;
            const auto now = Clock::now();
            if (now - lastTick > kHeldLimit) state->lastAlive = now;
            lastTick = now;
            if (!state->lost) {
                if (!state->stallReported && now - state->lastAlive > kStallLimit) {
                    state->stallReported = true;
                    lock.unlock();
                    if (state->hooks.stalled) RunForOwner(state, state->hooks.stalled);
                    lock.lock();
                }
            }
            if ((state->lost || state->standIn) && now - state->lastTry >= kRetryInterval) {
                state->lastTry = now;
                lock.unlock();
                bool reopened = false;
                if (ServerAnswers()) {
                    // The question may take seconds; an owner that stopped meanwhile wants
                    // no new device.
                    lock.lock();
                    const bool stopped = state->stop;
                    lock.unlock();
                    if (!stopped && state->hooks.reopen) {
                        if (auto handOver = state->hooks.reopen()) {
                            RunForOwner(state, std::move(handOver));
                            reopened = true;
                        }
                    }
                }
                lock.lock();
                // The owner clears `lost` once it has taken the new device over; until then
                // no second one is opened.
                if (reopened) state->lastTry = Clock::now() + kStallLimit;
            }
        }
        state->running = false;
        state->changed.notify_all();
    }).detach();
}

// Runs `call` on the interface thread unless the watch has been stopped by then: Stop runs
// there too, so an owner that stopped its watch (and may be gone) is never reached.
void DeviceWatch::RunForOwner(const std::shared_ptr<State>& state, std::function<void()> call) {
    PostToUiThread([state, call = std::move(call)] {
        {
            std::lock_guard lock(state->lock);
            if (state->stop) return;
        }
        call();
    });
}

std::shared_ptr<DeviceWatch::State> DeviceWatch::Current() const {
    std::lock_guard lock(m_stateLock);
    return m_state;
}

void DeviceWatch::Stop() {
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(m_stateLock);
        state = std::move(m_state);
    }
    if (!state) return;
    std::unique_lock lock(state->lock);
    state->stop = true;
    state->changed.notify_all();
    state->changed.wait_for(lock, kStopWait, [&] { return !state->running; });
}

void DeviceWatch::Alive() {
    const std::shared_ptr<State> state = Current();
    if (!state) return;
    std::lock_guard lock(state->lock);
    state->lastAlive = Clock::now();
    state->stallReported = false;
}

void DeviceWatch::SetLost(bool lost) {
    const std::shared_ptr<State> state = Current();
    if (!state) return;
    std::lock_guard lock(state->lock);
    state->lost = lost;
    state->lastAlive = Clock::now();
    state->stallReported = false;
    // The first try comes a little after the loss: a server that restarts needs a moment.
    if (lost) state->lastTry = Clock::now();
}

void DeviceWatch::SetStandIn(bool standIn) {
    const std::shared_ptr<State> state = Current();
    if (!state) return;
    std::lock_guard lock(state->lock);
    state->standIn = standIn;
    if (standIn) state->lastTry = Clock::now();
}

void SetServerProbe(std::function<bool()> probe) {
    std::lock_guard lock(g_probeLock);
    g_probe = std::move(probe);
}

bool ServerAnswers() {
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_probeLock);
        probe = g_probe;
    }
    return !probe || probe();
}
