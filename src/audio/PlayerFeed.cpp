#include "audio/PlayerFeed.h"

#include <cmath>
#include <vector>

std::atomic<int> g_playerFeedActive{0};
int16_t g_playerFeed[kFeedSamples] = {};
std::mutex g_playerFeedLock;

namespace {

// Reads one sample of `bits` width at `offset` of a clip of `pcmLength` bytes as a signed
// 16-bit value, from the part of the clip at hand: bytes [windowStart, windowStart +
// windowLength) are at `window`. False when its bytes are not all inside the clip (or, which
// callers avoid, not all at hand).
bool ReadSample(const uint8_t* window, uint64_t windowStart, uint64_t windowLength,
                uint64_t pcmLength, uint64_t offset, int bits, int& value) {
    size_t bytes = 0;
    switch (bits) {
        case 8:
            bytes = 1;
            break;
        case 16:
            bytes = 2;
            break;
        case 24:
            bytes = 3;
            break;
        case 32:
            bytes = 4;
            break;
        default:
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
    const uint8_t* s = window + (offset - windowStart);
    if (bits == 8) {
        value = (int(s[0]) - 128) * 256;
    } else {
        // The two most significant bytes of the little-endian sample.
        value = int16_t(uint16_t(s[bytes - 2] | s[bytes - 1] << 8));
    }
    return true;
}

}  // namespace

size_t ConvertToFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                     uint64_t position, int16_t* out, size_t count) {
    return ConvertToFeedFrom(format, pcm, pcmLength, position, 0, out, count);
}

size_t ConvertToFeedFrom(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                         uint64_t position, uint64_t first, int16_t* out, size_t count) {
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
    return ConvertToFeedWindow(format, pcm + base, 0, length, length, first, out, count);
}

size_t ConvertToFeedWindow(const WAVEFORMATEX& format, const uint8_t* window, uint64_t windowStart,
                           size_t windowLength, uint64_t pcmLength, uint64_t first, int16_t* out,
                           size_t count) {
    const uint64_t align = format.nBlockAlign;
    if (align == 0 || format.nSamplesPerSec == 0 || window == nullptr || out == nullptr ||
        pcmLength == 0) {
        return 0;
    }
    const double ratio = format.nSamplesPerSec / double(kFeedRate);
    const int bits = format.wBitsPerSample;
    const bool stereo = format.nChannels == 2;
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
        if (!ReadSample(window, windowStart, windowLength, pcmLength, offset, bits, value)) {
            return i;
        }
        if (stereo) {
            int second = 0;
            if (!ReadSample(window, windowStart, windowLength, pcmLength, offset + align / 2, bits,
                            second)) {
                return i;
            }
            value = (value + second) / 2;
        }
        out[i] = int16_t(value);
    }
    return count;
}

uint64_t ForEachFeedBlock(
    const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength, size_t blockSamples,
    const std::function<void(uint64_t index, const int16_t* samples)>& block) {
    if (blockSamples == 0) {
        return 0;
    }
    std::vector<int16_t> samples(blockSamples);
    uint64_t index = 0;
    while (ConvertToFeedFrom(format, pcm, pcmLength, 0, index * blockSamples, samples.data(),
                             blockSamples) == blockSamples) {
        block(index, samples.data());
        ++index;
    }
    return index;
}

void FillPlayerFeed(const WAVEFORMATEX& format, const uint8_t* pcm, size_t pcmLength,
                    uint64_t position, int16_t* feed) {
    ConvertToFeed(format, pcm, pcmLength, position, feed, kFeedSamples);
}
