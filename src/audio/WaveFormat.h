#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wave format descriptions with the classic field layout. Files are parsed field by field
// (little-endian), so the in-memory layout of these structs never matters.
struct WAVEFORMATEX {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    bool operator==(const WAVEFORMATEX&) const = default;
};

struct MPEGLAYER3WAVEFORMAT {
    WAVEFORMATEX wfx;
    uint16_t wID = 0;
    uint32_t fdwFlags = 0;
    uint16_t nBlockSize = 0;
    uint16_t nFramesPerBlock = 0;
    uint16_t nCodecDelay = 0;

    bool operator==(const MPEGLAYER3WAVEFORMAT&) const = default;
};

inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// Size of WAVEFORMATEX as stored in a file: 18 bytes, no padding.
inline constexpr size_t kWaveFormatExBytes = 18;

// Reads a little-endian WAVEFORMATEX from the first kWaveFormatExBytes bytes; when fewer
// bytes are given, the missing ones count as zero.
WAVEFORMATEX WaveFormatFromBytes(const uint8_t* bytes, size_t size);

// The sample rates any recording uses. Sizes are computed from the rate (the feed expands a
// clip by 44100 / rate), so a header outside this range is refused rather than believed.
inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 384000;
inline constexpr uint16_t kMaxBitsPerSample = 32;

// Why a PCM format's numbers cannot describe real audio ("sample rate 1 Hz is outside
// 1000..384000 Hz", "no channels", ...), or "" when they can. The format tag is not checked.
std::string PcmFormatProblem(const WAVEFORMATEX& format);
