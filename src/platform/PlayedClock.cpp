/*
 * Estimates a playing position between the server's stepwise figures from the time since the last
 * change. Start must come before each new stream, because the largest step and the highest
 * position returned carry over from call to call.
 */
#include "platform/PlayedClock.h"

#include <algorithm>

namespace {

// Steps longer than this are gaps (a pause, a slow answer), not the server's granularity.
constexpr uint64_t kLongestStepDivisor = 10;  // a tenth of a second

}  // namespace

void PlayedClock::Start(uint64_t bytesPerSecond, uint32_t frameBytes) {
    *this = PlayedClock();
    m_bytesPerSecond = bytesPerSecond;
    m_frameBytes = std::max<uint32_t>(frameBytes, 1);
}

uint64_t PlayedClock::Position(uint64_t told, uint64_t written, bool running,
                               Clock::time_point now) {
    if (told != m_told) {
        if (told > m_told && m_told > 0) {
            // At 192000 bytes per second a jump of 50000 counts as only 19200, so one gap cannot
            // let later estimates run far ahead.
            m_step =
                std::max(m_step, std::min(told - m_told, m_bytesPerSecond / kLongestStepDivisor));
        }
        m_told = told;
        m_toldAt = now;
    }
    uint64_t position = told;
    if (running && m_step > 0 && now > m_toldAt) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_toldAt).count();
        const uint64_t ahead = uint64_t(double(elapsed) * double(m_bytesPerSecond) / 1e9);
        position = told + std::min(ahead, m_step);
        position = std::min(position, written) / m_frameBytes * m_frameBytes;
        // Rounding down to a whole frame, or a smaller `written`, may land below the server's own
        // figure.
        position = std::max(position, told);
    }
    m_returned = std::max(m_returned, position);
    return m_returned;
}
