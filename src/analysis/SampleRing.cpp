/*
 * Keeps the newest samples of a stream in a circular buffer addressed by absolute position:
 * position p sits in slot p % kCapacity. Writers advance m_written, readers name an end position,
 * and both hold m_lock.
 */
#include "analysis/SampleRing.h"

#include <algorithm>

SampleRing::SampleRing() : m_samples(kCapacity, 0.0) {}

template <typename Sample>
void SampleRing::Append(const Sample* samples, int count) {
    // Only the newest kCapacity of a longer write can be kept.
    const int skip = std::max(0, count - kCapacity);
    // Dropped samples still count, so later positions stay true to the stream.
    m_written += uint64_t(skip);
    for (int n = skip; n < count; ++n) {
        m_samples[size_t(m_written % kCapacity)] = double(samples[n]);
        ++m_written;
    }
}

void SampleRing::Write(const int16_t* samples, int count, int sourceRate) {
    std::lock_guard lock(m_lock);
    Append(samples, count);
    m_sourceRate = sourceRate;
}

void SampleRing::Write(const double* samples, int count, int sourceRate) {
    std::lock_guard lock(m_lock);
    Append(samples, count);
    m_sourceRate = sourceRate;
}

void SampleRing::WriteNewest(const int16_t* block, int count, int advance, int sourceRate) {
    std::lock_guard lock(m_lock);
    m_written += uint64_t(std::max(0, advance));
    const int kept = std::min(count, kCapacity);
    const uint64_t first = m_written >= uint64_t(kept) ? m_written - uint64_t(kept) : 0;
    // Early on, the block would reach back before position 0, so only its tail is stored: with
    // m_written 2048 and count 8192, from is 6144.
    const int from = count - int(m_written - first);
    for (uint64_t at = first; at < m_written; ++at)
        m_samples[size_t(at % kCapacity)] = double(block[from + int(at - first)]);
    m_sourceRate = sourceRate;
}

uint64_t SampleRing::Written() const {
    std::lock_guard lock(m_lock);
    return m_written;
}

bool SampleRing::Copy(uint64_t end, int count, double* out, int* sourceRate) const {
    std::lock_guard lock(m_lock);
    // Testing end against count first keeps the unsigned subtraction from wrapping. With 40000
    // written, the oldest position still held is 7232.
    if (count > kCapacity || end > m_written || end < uint64_t(count) ||
        m_written - (end - uint64_t(count)) > uint64_t(kCapacity)) {
        return false;
    }
    const uint64_t first = end - uint64_t(count);
    for (int n = 0; n < count; ++n) out[n] = m_samples[size_t((first + uint64_t(n)) % kCapacity)];
    if (sourceRate) *sourceRate = m_sourceRate;
    return true;
}

void SampleRing::Clear() {
    std::lock_guard lock(m_lock);
    std::fill(m_samples.begin(), m_samples.end(), 0.0);
    // Positions restart at 0, so an end taken before this fails in Copy until the stream grows
    // that far again.
    m_written = 0;
    m_sourceRate = 44100;
}
