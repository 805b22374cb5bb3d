#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The recent samples of one stream (the microphone, or a played file's feed in its place),
// counted from the stream's start. The capture writes each fragment as it arrives; the
// analysis copies the blocks it needs. Both hold the lock only for a copy.
class SampleRing {
public:
    // Four blocks: the analysis may fall behind by about half a second before samples it
    // still wants are overwritten.
    static constexpr int kCapacity = 32768;

    SampleRing();

    // Appends `count` samples recorded at 44100 Hz from a stream that had `sourceRate`.
    void Write(const int16_t* samples, int count, int sourceRate);
    void Write(const double* samples, int count, int sourceRate);
    // The player's feed is the block about to be heard rather than a stream: the stream moves
    // on by `advance` samples and its newest `count` samples become `block`.
    void WriteNewest(const int16_t* block, int count, int advance, int sourceRate);

    // Samples written since the start (or Clear).
    uint64_t Written() const;
    // Copies the `count` samples that end at stream position `end` (exclusive) into `out`,
    // with the source rate of the newest write. False, copying nothing, when they are not all
    // there (not written yet, or overwritten).
    bool Copy(uint64_t end, int count, double* out, int* sourceRate) const;

    void Clear();

private:
    template <typename Sample>
    void Append(const Sample* samples, int count);

    mutable std::mutex m_lock;
    std::vector<double> m_samples;
    uint64_t m_written = 0;
    int m_sourceRate = 44100;
};
