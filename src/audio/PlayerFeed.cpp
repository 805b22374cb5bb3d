#include "audio/PlayerFeed.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

std::atomic<int> g_playerFeedActive{0};
std::atomic<uint32_t> g_playerFeedSourceRate{kFeedRate};
int16_t g_playerFeed[kFeedSamples] = {};
std::mutex g_playerFeedLock;

namespace {

// Reads one sample of `bits` width at `offset` of a clip of `pcmLength` bytes as a signed
// 16-bit value, from the part of the clip at hand: bytes [windowStart, windowStart +
// windowLength) are at `window`. False when its bytes are not all inside the clip (or, which
// callers avoid, not all at hand).
bool ReadSample(const uint8_t* window, uint64_t windowStart, uint64_t windowLength,
                uint64_t pcmLength, uint64_t offset, int bits, bool isFloat, int& value) {
    size_t bytes = 0;
    if (isFloat ? bits == 32 || bits == 64 : bits == 8 || bits == 16 || bits == 24 || bits == 32) {
        bytes = size_t(bits / 8);
    } else {
        // Widths the feed cannot show read as silence, but still only inside the data.
        if (offset >= pcmLength) {
            return false;
        }
        value = 0;
        return true;
    }
    if (offset >= pcmLength || pcmLength - offset < bytes) {
        return false;
    }
    if (offset < windowStart || offset - windowStart > windowLength ||
        windowLength - (offset - windowStart) < bytes) {
        return false;
    }
    value = SampleToPcm16(window + (offset - windowStart), bytes, isFloat);
    return true;
}

}  // namespace

int16_t SampleToPcm16(const uint8_t* s, size_t bytes, bool isFloat) {
    if (isFloat) {
        uint64_t raw = 0;
        for (size_t i = 0; i < bytes; ++i) raw |= uint64_t(s[i]) << (8 * i);
        const double sample =
            bytes == 4 ? double(std::bit_cast<float>(uint32_t(raw))) : std::bit_cast<double>(raw);
        if (std::isnan(sample)) return 0;
        // Limited before the conversion: a float out of the int range has no int value.
        return int16_t(std::clamp(std::floor(sample * 32768.0), -32768.0, 32767.0));
    }
    if (bytes == 1) return int16_t((int(s[0]) - 128) * 256);
    // The two most significant bytes of the little-endian sample.
    return int16_t(uint16_t(s[bytes - 2] | s[bytes - 1] << 8));
}

size_t ConvertToFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                     uint64_t position, int16_t* out, size_t count) {
    return ConvertToFeedFrom(format, pcm, pcmLength, position, 0, out, count);
}

size_t ConvertToFeedFrom(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                         uint64_t position, uint64_t first, int16_t* out, size_t count,
                         FeedResampling resampling) {
    const uint64_t align = format.nBlockAlign;
    if (align == 0 || pcm == nullptr) {
        return 0;
    }
    // From the frame containing `position` on, the clip is the part that starts there.
    const uint64_t base = position / align * align;
    if (base >= pcmLength) {
        return 0;
    }
    const uint64_t length = pcmLength - base;
    return ConvertToFeedWindow(format, pcm + base, 0, length, length, first, out, count,
                               resampling);
}

size_t ConvertToFeedWindow(const WAVEFORMATEX& format, const uint8_t* window, uint64_t windowStart,
                           size_t windowLength, uint64_t pcmLength, uint64_t first, int16_t* out,
                           size_t count, FeedResampling resampling) {
    const uint64_t align = format.nBlockAlign;
    if (align == 0 || format.nSamplesPerSec == 0 || window == nullptr || out == nullptr ||
        pcmLength == 0) {
        return 0;
    }
    const double ratio = format.nSamplesPerSec / double(kFeedRate);
    const int bits = format.wBitsPerSample;
    const bool isFloat = format.wFormatTag == kWaveFormatIeeeFloat;
    const bool stereo = format.nChannels == 2;
    const bool linear = resampling == FeedResampling::Linear && format.nSamplesPerSec != kFeedRate;
    // One frame as a 16-bit value: stereo the truncated mean of both channels.
    const auto readFrame = [&](uint64_t offset, int& value) {
        if (!ReadSample(window, windowStart, windowLength, pcmLength, offset, bits, isFloat,
                        value)) {
            return false;
        }
        if (stereo) {
            int second = 0;
            if (!ReadSample(window, windowStart, windowLength, pcmLength, offset + align / 2, bits,
                            isFloat, second)) {
                return false;
            }
            value = (value + second) / 2;
        }
        return true;
    };
    for (size_t i = 0; i < count; ++i) {
        // Evaluated left to right as the player always did; the rounding decides which
        // frame a sample lands on.
        const double product = std::trunc(double(first + i) * ratio * double(align));
        // Compared as double first: far past the end the product may not fit an integer.
        if (product >= double(pcmLength)) {
            return i;
        }
        const uint64_t offset = uint64_t(product) / align * align;
        if (offset >= pcmLength) {
            return i;
        }
        int value = 0;
        if (!readFrame(offset, value)) {
            return i;
        }
        const uint64_t next = offset + align;
        if (linear && next < pcmLength && pcmLength - next >= align) {
            const double at = double(first + i) * ratio - double(offset / align);
            int after = 0;
            if (!readFrame(next, after)) {
                return i;
            }
            value = int(std::lround(value + std::clamp(at, 0.0, 1.0) * (after - value)));
        }
        out[i] = int16_t(value);
    }
    return count;
}

uint64_t ForEachFeedBlock(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                          size_t blockSamples,
                          const std::function<void(uint64_t index, const int16_t* samples)>& block,
                          FeedResampling resampling) {
    if (blockSamples == 0) {
        return 0;
    }
    std::vector<int16_t> samples(blockSamples);
    uint64_t index = 0;
    while (ConvertToFeedFrom(format, pcm, pcmLength, 0, index * blockSamples, samples.data(),
                             blockSamples, resampling) == blockSamples) {
        block(index, samples.data());
        ++index;
    }
    return index;
}

void FillPlayerFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                    uint64_t position, int16_t* feed) {
    ConvertToFeed(format, pcm, pcmLength, position, feed, kFeedSamples);
}
