#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/DecodeError.h"
#include "audio/PcmClip.h"
#include "audio/WaveFormat.h"

// The output never grows past this many times the coded length, plus one frame of room
// (1152 stereo 16-bit samples), whatever the stream claims or the decoder does.
inline constexpr uint64_t kMp3MaxOutputExpansion = 256;

// Decodes a whole MPEG audio stream held in memory into 16-bit signed PCM at the rate and
// channel count of `format` (a rate outside kMinSampleRate..kMaxSampleRate is refused). A
// stream that breaks off or turns corrupt keeps what was decoded before. kMp3Convert when
// nothing at all can be decoded; on any failure `clip` is emptied.
DecodeError DecodeMp3(const MPEGLAYER3WAVEFORMAT& format, const uint8_t* data, size_t length,
                      PcmClip& clip);
