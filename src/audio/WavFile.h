#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "audio/DecodeError.h"
#include "audio/PcmClip.h"

// Reads a PCM WAV file: the RIFF "WAVE" form at the start, its "fmt " chunk and the "data"
// chunk after it. Any rate, channel count and sample width is accepted. A chunk that claims
// more bytes than there are gives what is there. On failure `clip` is emptied.
DecodeError ReadWavFile(const std::filesystem::path& path, PcmClip& clip);

// The same for a file's bytes already in memory.
DecodeError ParseWavMemory(const uint8_t* data, size_t size, PcmClip& clip);
