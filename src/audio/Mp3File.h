#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/DecodeError.h"
#include "audio/WaveFormat.h"

// Where the MPEG audio data lies within an MP3 file's bytes, and its format.
struct Mp3Audio {
    MPEGLAYER3WAVEFORMAT format;
    size_t start = 0;
    size_t length = 0;
};

// An MP3 file read whole into memory, with its audio data located.
struct Mp3File {
    std::vector<uint8_t> buffer;
    Mp3Audio audio;

    const uint8_t* AudioData() const { return buffer.data() + audio.start; }
};

// Skips one leading ID3v2 tag, if any, and reads the frame header that follows.
// kMp3Format when no acceptable header is there.
DecodeError LocateMp3Audio(const uint8_t* data, size_t size, Mp3Audio& audio);

// Gives up to `count` bytes at `offset` of a file; returns how many it gave.
using Mp3ByteReader = std::function<size_t(uint64_t offset, uint8_t* dst, size_t count)>;

// The same for a file of `size` bytes read in pieces: only the first ten bytes and the
// frame header where the audio starts are read.
DecodeError LocateMp3AudioIn(const Mp3ByteReader& read, uint64_t size, Mp3Audio& audio);

// Reads the whole file and locates its audio data. On failure `file` holds no buffer and
// `reason`, if given, says what the system said ("" when nothing more is known).
DecodeError ReadMp3File(const std::filesystem::path& path, Mp3File& file,
                        std::string* reason = nullptr);
