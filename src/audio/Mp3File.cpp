/*
 * Finds where the MPEG audio lies in an MP3 file, either through a byte reader or in a buffer
 * holding the file. Both ways share one search: LocateMp3Audio wraps its buffer in a reader and
 * passes it to LocateMp3AudioIn, so the two give the same answer for the same bytes. ReadMp3File
 * loads the file first and then runs that search on what it could read. The audio is taken to run
 * from the end of the leading tag to the end of the file, so anything trailing counts as audio.
 */
#include "audio/Mp3File.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "audio/BinaryFile.h"
#include "audio/Mp3Header.h"

namespace {

constexpr size_t kId3HeaderBytes = 10;
constexpr size_t kFrameHeaderBytes = 4;

bool StartsWithId3(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 'I' && data[1] == 'D' && data[2] == '3';
}

// The tag size as earlier releases computed it: the four size bytes are taken whole, without
// dropping the top bit that ID3v2 reserves, so files are accepted and refused as before.
uint64_t Id3TagBytes(const uint8_t* header) {
    // Each byte adds seven bits: size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts
    // at 267 with the ten header bytes.
    const uint64_t s = ((uint64_t(header[6]) << 7 | header[7]) << 7 | header[8]) << 7 | header[9];
    return kId3HeaderBytes + s;
}

}  // namespace

DecodeError LocateMp3Audio(const uint8_t* data, size_t size, Mp3Audio& audio) {
    if (data == nullptr) {
        audio = Mp3Audio{};
        return DecodeError::kMp3Format;
    }
    const Mp3ByteReader read = [data, size](uint64_t offset, uint8_t* dst, size_t count) {
        if (offset >= size) {
            return size_t(0);
        }
        // The check above keeps `size - offset` from wrapping below zero.
        const size_t n = size_t(std::min<uint64_t>(count, size - offset));
        std::memcpy(dst, data + offset, n);
        return n;
    };
    return LocateMp3AudioIn(read, size, audio);
}

DecodeError LocateMp3AudioIn(const Mp3ByteReader& read, uint64_t size, Mp3Audio& audio) {
    audio = Mp3Audio{};
    uint8_t head[kId3HeaderBytes] = {};
    const size_t headBytes = read(0, head, size_t(std::min<uint64_t>(size, sizeof head)));
    uint64_t start = 0;
    if (StartsWithId3(head, headBytes)) {
        if (headBytes < kId3HeaderBytes) {
            return DecodeError::kMp3Format;
        }
        const uint64_t tag = Id3TagBytes(head);
        // Keeps the subtraction below from wrapping; a tag that fills the file exactly passes here
        // and fails on the remaining length of 0.
        if (tag > size) {
            return DecodeError::kMp3Format;
        }
        start = tag;
    }
    const uint64_t length = size - start;
    if (length < kFrameHeaderBytes) {
        return DecodeError::kMp3Format;
    }
    uint8_t header[kFrameHeaderBytes] = {};
    if (read(start, header, sizeof header) != sizeof header) {
        return DecodeError::kMp3Format;
    }
    const auto format = ParseMp3FrameHeader(header, sizeof header);
    if (!format) {
        return DecodeError::kMp3Format;
    }
    // Filled in only once every check has passed, so a failure leaves `audio` in its reset state.
    audio.format = *format;
    audio.start = size_t(start);
    audio.length = size_t(length);
    return DecodeError::kNone;
}

DecodeError ReadMp3File(const std::filesystem::path& path, Mp3File& file, std::string* reason) {
    file = Mp3File{};
    if (reason != nullptr) {
        reason->clear();
    }
    std::ifstream in;
    uint64_t size = 0;
    if (!OpenBinaryFile(path, in, size, reason)) {
        return DecodeError::kMp3Open;
    }
    // Tested on the 64-bit size, before the cast to size_t could cut it down.
    if (size > file.buffer.max_size()) {
        return DecodeError::kOutOfMemory;
    }
    try {
        file.buffer.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return DecodeError::kOutOfMemory;
    } catch (const std::length_error&) {
        return DecodeError::kOutOfMemory;
    }
    // A file that shrank since its size was taken is used as far as it could be read.
    file.buffer.resize(ReadBinaryAt(in, 0, file.buffer.data(), file.buffer.size()));
    const DecodeError error = LocateMp3Audio(file.buffer.data(), file.buffer.size(), file.audio);
    if (error != DecodeError::kNone) {
        file = Mp3File{};
    }
    return error;
}
