#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/PlayedClock.h"

namespace {

using namespace std::chrono_literals;
using Clock = PlayedClock::Clock;

constexpr uint64_t kRate = 44100 * 4;  // 16-bit stereo at 44100 Hz
constexpr uint64_t kStep = 8192;       // a server telling its reading every 2048 frames

// A server whose figure moves in steps of kStep, exactly in time, asked every `ask`.
struct SteppingServer {
    Clock::time_point start = Clock::now();
    uint64_t Told(Clock::duration t) const {
        const auto bytes = uint64_t(std::chrono::duration<double>(t).count() * double(kRate));
        return bytes / kStep * kStep;
    }
};

}  // namespace

TEST(PlayedClockTest, MovesOnBetweenTheServersStepsWithoutRunningAheadOrBack) {
    PlayedClock clock;
    clock.Start(kRate, 4);
    const SteppingServer server;
    const uint64_t written = 10 * kRate;
    uint64_t last = 0;
    int repeats = 0;
    for (auto t = 0ms; t < 2000ms; t += 20ms) {
        const uint64_t told = server.Told(t);
        const uint64_t position = clock.Position(told, written, true, server.start + t);
        EXPECT_GE(position, told) << t.count();
        EXPECT_LE(position, told + kStep) << t.count();
        EXPECT_GE(position, last) << t.count();
        EXPECT_EQ(position % 4, 0u);
        if (t > 200ms && position == last) ++repeats;
        last = position;
    }
    // Told alone, about every second question would get the figure before.
    EXPECT_EQ(repeats, 0);
}

TEST(PlayedClockTest, HoldsWhilePausedAndStopsAtWhatWasWritten) {
    PlayedClock clock;
    clock.Start(kRate, 4);
    const auto start = Clock::now();
    EXPECT_EQ(clock.Position(0, 40000, true, start), 0u);  // no step seen: nothing to go by
    clock.Position(kStep, 40000, true, start + 46ms);
    const uint64_t moving = clock.Position(2 * kStep, 40000, true, start + 92ms);
    EXPECT_EQ(moving, 2 * kStep);
    // Paused: the figure stands, and so does the position.
    EXPECT_EQ(clock.Position(2 * kStep, 40000, false, start + 130ms), 2 * kStep);
    EXPECT_EQ(clock.Position(2 * kStep, 40000, false, start + 900ms), 2 * kStep);
    // Playing on with little left: never past the written end, whatever the time says.
    const uint64_t tail = 2 * kStep + 1000;
    EXPECT_EQ(clock.Position(2 * kStep, tail, true, start + 1400ms), tail);
    // A new stream starts from nothing.
    clock.Start(kRate, 4);
    EXPECT_EQ(clock.Position(0, 40000, true, start + 1500ms), 0u);
}
