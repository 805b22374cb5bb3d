/*
 * Turns the four bytes of an MPEG audio frame header into the wave format that describes the
 * stream. The sync bits, version, layer and sample rate index are checked before any table is
 * read, and the first unacceptable one ends the parse with an empty result. The bit rate and
 * sample rate then come from the tables for the version, and the remaining fields are computed
 * from them or fixed.
 */
#include "audio/Mp3Header.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 16> kMpeg1Kbps = {0,   32,  40,  48,  56,  64,  80,  96,
                                                 112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::array<uint32_t, 16> kMpeg2Kbps = {0,  8,  16, 24,  32,  40,  48,  56,
                                                 64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::array<uint32_t, 3> kMpeg1Rates = {44100, 48000, 32000};
constexpr std::array<uint32_t, 3> kMpeg2Rates = {22050, 24000, 16000};

constexpr int kVersionMpeg2 = 2;
constexpr int kVersionMpeg1 = 3;
constexpr int kLayer3 = 1;
constexpr int kChannelModeMono = 3;
// The block size keeps the MPEG-1 frame length for MPEG-2 as well: decoders that rely on
// nBlockSize were always given this value.
constexpr uint32_t kSamplesPerFrame = 1152;
constexpr uint16_t kCodecDelay = 1393;
constexpr uint16_t kMp3ExtraBytes = 12;
constexpr uint16_t kMpegLayer3IdMpeg = 1;
constexpr uint32_t kFlagPaddingIso = 1;
constexpr uint32_t kFlagPaddingOff = 2;

}  // namespace

std::optional<MPEGLAYER3WAVEFORMAT> ParseMp3FrameHeader(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < 4) {
        return std::nullopt;
    }
    const uint8_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
    if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    // Two bits give four values; 0 and 1 are refused here, so below this anything that is not
    // MPEG-1 is MPEG-2.
    const int version = (b1 >> 3) & 3;
    if (version != kVersionMpeg1 && version != kVersionMpeg2) {
        return std::nullopt;
    }
    if (((b1 >> 1) & 3) != kLayer3) {
        return std::nullopt;
    }
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    // The rate tables have three entries, so index 3 must not reach them.
    if (rateIndex == 3) {
        return std::nullopt;
    }
    const uint32_t padding = (b2 >> 1) & 1;
    const bool mpeg1 = version == kVersionMpeg1;
    const uint32_t kbps = mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    const uint32_t rate = mpeg1 ? kMpeg1Rates[rateIndex] : kMpeg2Rates[rateIndex];

    MPEGLAYER3WAVEFORMAT f;
    f.wfx.wFormatTag = kWaveFormatMpegLayer3;
    f.wfx.nChannels = (b3 >> 6) == kChannelModeMono ? 1 : 2;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.nAvgBytesPerSec = kbps * 1000 / 8;
    f.wfx.nBlockAlign = 1;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = kMp3ExtraBytes;
    f.wID = kMpegLayer3IdMpeg;
    f.fdwFlags = padding ? kFlagPaddingIso : kFlagPaddingOff;
    // At 128 kbps and 44100 Hz this is 147456000 / 44100 = 3343, / 8 = 417, or 418 with padding.
    // The largest product, for 320 kbps, is 368640000 and fits 32 bits.
    f.nBlockSize = uint16_t(kbps * kSamplesPerFrame * 1000 / rate / 8 + padding);
    f.nFramesPerBlock = 1;
    f.nCodecDelay = kCodecDelay;
    return f;
}
