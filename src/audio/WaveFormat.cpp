/*
 * Builds, reads and checks wave format descriptions, without any shared state. For a WAV header
 * the order is WaveFormatFromBytes, then SubFormatTag if the format is extensible, and
 * PcmFormatProblem last, once the real tag is in place, because the permitted sample widths depend
 * on it. GuidText only serves the message for a subformat that is not accepted.
 */
#include "audio/WaveFormat.h"

#include <algorithm>
#include <array>

WAVEFORMATEX Pcm16Format(uint16_t channels, uint32_t rate) {
    WAVEFORMATEX f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    // Two bytes per sample: stereo at 44100 Hz has frames of 4 bytes and 176400 bytes per second.
    f.nBlockAlign = uint16_t(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

WAVEFORMATEX WaveFormatFromBytes(const uint8_t* bytes, size_t size) {
    // Starts zeroed, so a 16-byte format chunk, which ends before cbSize, reads as cbSize 0.
    std::array<uint8_t, kWaveFormatExBytes> b{};
    if (bytes != nullptr) {
        std::copy_n(bytes, std::min(size, b.size()), b.begin());
    }
    auto u16 = [&b](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
    // The casts come before the shifts: a byte promotes to int, and 0x80 or more shifted by 24
    // would not fit one. Bytes 44 AC 00 00 give 0xAC44, 44100.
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
    const uint16_t bits = format.wBitsPerSample;
    // Zero is a multiple of 8 and would pass the whole-byte test below.
    if (bits == 0) {
        return "0 bits per sample";
    }
    if (format.wFormatTag == kWaveFormatIeeeFloat) {
        if (bits != 32 && bits != 64) {
            return std::to_string(bits) + "-bit floating point, not 32 or 64";
        }
    } else if (bits > kMaxBitsPerSample) {
        return std::to_string(bits) + " bits per sample, more than " +
               std::to_string(kMaxBitsPerSample);
    }
    // Samples are read byte-wise: a width between bytes has no defined place in its frame.
    if (bits % 8 != 0) {
        // Without this, 20 bits would count as 2 bytes in the division below.
        return std::to_string(bits) + " bits per sample, not whole bytes";
    }
    if (format.nBlockAlign == 0) {
        return "block align 0";
    }
    // A frame of another size would read samples across channels and frames: a wrong note
    // rather than a refusal.
    const uint32_t frame = uint32_t(format.nChannels) * (bits / 8);
    // The product is kept in 32 bits: 16384 channels of 32 bits make 65536, which would wrap to 0
    // in 16 bits.
    if (format.nBlockAlign != frame) {
        return "block align " + std::to_string(format.nBlockAlign) + ", not " +
               std::to_string(frame) + " (" + std::to_string(format.nChannels) +
               (format.nChannels == 1 ? " channel" : " channels") + " of " + std::to_string(bits) +
               " bits)";
    }
    return "";
}

namespace {
// The standard subformat GUIDs share everything but their first two bytes, the format tag.
constexpr std::array<uint8_t, 14> kSubFormatBase = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
}  // namespace

uint16_t SubFormatTag(const uint8_t* guid) {
    // Compares bytes 2 to 15, so the caller must supply all 16.
    if (!std::equal(kSubFormatBase.begin(), kSubFormatBase.end(), guid + 2)) return 0;
    return uint16_t(guid[0] | guid[1] << 8);
}

std::string GuidText(const uint8_t* guid) {
    // The first three fields are little-endian numbers, the last eight bytes as stored.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes go before output bytes 4, 6, 8 and 10, grouping the digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        // Stored bytes 03 00 00 00 are taken in the order 3, 2, 1, 0 and come out as 00000003.
        const uint8_t b = guid[kOrder[i]];
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}
