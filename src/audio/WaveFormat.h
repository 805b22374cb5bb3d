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
inline constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
// The format chunk goes on after WAVEFORMATEX with the valid bits, the channel mask and a
// subformat GUID that says what the samples are (PCM or IEEE float for the files editors
// write, 24-bit and multichannel ones above all).
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Size of WAVEFORMATEX as stored in a file: 18 bytes, no padding.
inline constexpr size_t kWaveFormatExBytes = 18;
// Size of the extensible format: WAVEFORMATEX, cbSize 22 more bytes.
inline constexpr size_t kWaveFormatExtensibleBytes = 40;
inline constexpr size_t kSubFormatOffset = 24;

// Plain 16-bit PCM: the format of the microphone, the synthesised sounds, decoded MP3 and
// what the player converts to.
WAVEFORMATEX Pcm16Format(uint16_t channels, uint32_t rate);

// Reads a little-endian WAVEFORMATEX from the first kWaveFormatExBytes bytes; when fewer
// bytes are given, the missing ones count as zero.
WAVEFORMATEX WaveFormatFromBytes(const uint8_t* bytes, size_t size);

// The sample rates any recording uses. Sizes are computed from the rate (the feed expands a
// clip by 44100 / rate), so a header outside this range is refused rather than believed.
inline constexpr uint32_t kMinSampleRate = 1000;
inline constexpr uint32_t kMaxSampleRate = 384000;
inline constexpr uint16_t kMaxBitsPerSample = 32;

// Why a PCM or IEEE float format's numbers cannot describe real audio ("sample rate 1 Hz is
// outside 1000..384000 Hz", "no channels", "block align 2, not 3 (1 channel of 24 bits)", ...),
// or "" when they can: whole bytes per sample, up to kMaxBitsPerSample for PCM and 32 or 64
// for float (any other tag counts as PCM), and frames of exactly one sample per channel.
std::string PcmFormatProblem(const WAVEFORMATEX& format);

// Which sample encoding an extensible format's subformat GUID (16 bytes as stored) names:
// its format tag when it is one of the standard ones ({tag-0000-0010-8000-00aa00389b71}),
// otherwise 0.
uint16_t SubFormatTag(const uint8_t* guid);
// The GUID as text, "00000003-0000-0010-8000-00aa00389b71".
std::string GuidText(const uint8_t* guid);
