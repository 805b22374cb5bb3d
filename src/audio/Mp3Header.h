#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/WaveFormat.h"

// Reads the first four bytes of MPEG audio data as a Layer III frame header (MPEG-1 or
// MPEG-2) and describes the stream. Empty when fewer than four bytes are given or any
// field is refused.
std::optional<MPEGLAYER3WAVEFORMAT> ParseMp3FrameHeader(const uint8_t* bytes, size_t size);
