#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/DecodeError.h"
#include "audio/PcmClip.h"

// Reads a PCM WAV file: the RIFF "WAVE" form at the start, its "fmt " chunk and the "data"
// chunk after it. Any channel count and sample width up to 32 bits is accepted, at the rates
// recordings use (kMinSampleRate..kMaxSampleRate); other numbers are kNotPcm. A chunk that
// claims more bytes than there are gives what is there. On failure `clip` is emptied and
// `reason`, if given, says what the system or the file said ("" when nothing more is known);
// on success it is emptied.
DecodeError ReadWavFile(const std::filesystem::path& path, PcmClip& clip,
                        std::string* reason = nullptr);

// The same for a file's bytes already in memory.
DecodeError ParseWavMemory(const uint8_t* data, size_t size, PcmClip& clip,
                           std::string* reason = nullptr);
