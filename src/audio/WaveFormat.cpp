#include "audio/WaveFormat.h"

#include <algorithm>
#include <array>

WAVEFORMATEX WaveFormatFromBytes(const uint8_t* bytes, size_t size) {
    std::array<uint8_t, kWaveFormatExBytes> b{};
    if (bytes != nullptr) {
        std::copy_n(bytes, std::min(size, b.size()), b.begin());
    }
    auto u16 = [&b](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&b](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    WAVEFORMATEX f;
    f.wFormatTag = u16(0);
    f.nChannels = u16(2);
    f.nSamplesPerSec = u32(4);
    f.nAvgBytesPerSec = u32(8);
    f.nBlockAlign = u16(12);
    f.wBitsPerSample = u16(14);
    f.cbSize = u16(16);
    return f;
}

std::string PcmFormatProblem(const WAVEFORMATEX& format) {
    if (format.nSamplesPerSec < kMinSampleRate || format.nSamplesPerSec > kMaxSampleRate) {
        return "sample rate " + std::to_string(format.nSamplesPerSec) + " Hz is outside " +
               std::to_string(kMinSampleRate) + ".." + std::to_string(kMaxSampleRate) + " Hz";
    }
    if (format.nChannels == 0) {
        return "no channels";
    }
    if (format.wBitsPerSample == 0) {
        return "0 bits per sample";
    }
    if (format.wBitsPerSample > kMaxBitsPerSample) {
        return std::to_string(format.wBitsPerSample) + " bits per sample, more than " +
               std::to_string(kMaxBitsPerSample);
    }
    if (format.nBlockAlign == 0) {
        return "block align 0";
    }
    return "";
}
