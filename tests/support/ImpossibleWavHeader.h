#pragma once

#include <cstdint>

namespace testsupport {

// A WAV header whose numbers no recording has, with why the decoder refuses it: its text
// reads "Is not PCM format (REASON)".
struct ImpossibleWavHeader {
    const char* name;
    int channels;
    uint32_t rate;
    int bits;
    const char* reason;
};

inline constexpr ImpossibleWavHeader kImpossibleWavHeaders[] = {
    {"zero-hertz.wav", 1, 0, 16, "sample rate 0 Hz is outside 1000..384000 Hz"},
    {"all-ones.wav", 1, 0xFFFFFFFF, 16, "sample rate 4294967295 Hz is outside 1000..384000 Hz"},
    {"no-channels.wav", 0, 44100, 16, "no channels"},
    {"no-bits.wav", 1, 44100, 0, "0 bits per sample"},
};

}  // namespace testsupport
