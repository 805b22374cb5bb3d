#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/WaveFormat.h"

// Decoded audio: the PCM format, the sample bytes and how many of them are valid.
// The buffer may be larger than `length`; only the first `length` bytes are samples.
struct PcmClip {
    WAVEFORMATEX format;
    std::vector<uint8_t> data;
    size_t length = 0;

    // Releases the buffer, not just its contents.
    void Clear() {
        format = WAVEFORMATEX{};
        std::vector<uint8_t>().swap(data);
        length = 0;
    }
};
