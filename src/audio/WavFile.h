#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/DecodeError.h"
#include "audio/PcmClip.h"

// Reads a PCM or IEEE float WAV file: the RIFF "WAVE" form at the start, its "fmt " chunk and
// the "data" chunk after it. Any channel count is accepted, with PCM samples of 8 to 32 bits
// in whole bytes or float samples of 32 or 64 bits, at the rates recordings use
// (kMinSampleRate..kMaxSampleRate); other numbers are kNotPcm (PcmFormatProblem says why).
// An extensible format (tag 0xFFFE) with a PCM or float subformat reads as that format, its
// tag replaced by kWaveFormatPcm or kWaveFormatIeeeFloat and cbSize 0. A chunk that
// claims more bytes than there are gives what is there. On failure `clip` is emptied and
// `reason`, if given, says what the system or the file said ("" when nothing more is known);
// on success it is emptied.
DecodeError ReadWavFile(const std::filesystem::path& path, PcmClip& clip,
                        std::string* reason = nullptr);

// The same for a file's bytes already in memory.
DecodeError ParseWavMemory(const uint8_t* data, size_t size, PcmClip& clip,
                           std::string* reason = nullptr);

// Where the samples of a WAV file lie, for reading them in pieces.
struct WavData {
    WAVEFORMATEX format;
    uint64_t offset = 0;  // of the first sample byte in the file
    uint64_t length = 0;  // the declared size, cut at the end of the file
};

// Checks the header of a file opened with OpenBinaryFile (`fileSize` bytes) as ReadWavFile
// does, with the same errors and reasons, and says where its samples are without reading them.
DecodeError LocateWavData(std::ifstream& in, uint64_t fileSize, WavData& wav,
                          std::string* reason = nullptr);
