#pragma once

#include <chrono>
#include <cstdint>

// Where a stream's playing has got to, between the server's own figures. A server may tell how
// far it has read only in steps of its own (tens of milliseconds); a reader asking more often
// would see the same figure twice. Between two figures the position moves on at the stream's
// rate, at most one step ahead of the last figure, never past what was written and never back.
class PlayedClock {
public:
    using Clock = std::chrono::steady_clock;

    // A new stream: bytes per second of its format and the bytes of one frame.
    void Start(uint64_t bytesPerSecond, uint32_t frameBytes);
    // `told`: the server's newest figure; `written`: everything handed to it; `running`: not
    // paused, so the figure is moving.
    uint64_t Position(uint64_t told, uint64_t written, bool running, Clock::time_point now);

private:
    uint64_t m_bytesPerSecond = 0;
    uint32_t m_frameBytes = 1;
    uint64_t m_told = 0;
    Clock::time_point m_toldAt{};
    uint64_t m_step = 0;  // the largest step the server's figure has made so far
    uint64_t m_returned = 0;
};
