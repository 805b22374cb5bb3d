#include "audio/Mp3File.h"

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
    const uint64_t s = ((uint64_t(header[6]) << 7 | header[7]) << 7 | header[8]) << 7 | header[9];
    return kId3HeaderBytes + s;
}

}  // namespace

DecodeError LocateMp3Audio(const uint8_t* data, size_t size, Mp3Audio& audio) {
    audio = Mp3Audio{};
    if (data == nullptr) {
        return DecodeError::kMp3Format;
    }
    size_t start = 0;
    if (StartsWithId3(data, size)) {
        if (size < kId3HeaderBytes) {
            return DecodeError::kMp3Format;
        }
        const uint64_t tag = Id3TagBytes(data);
        if (tag > size) {
            return DecodeError::kMp3Format;
        }
        start = size_t(tag);
    }
    const size_t length = size - start;
    if (length < kFrameHeaderBytes) {
        return DecodeError::kMp3Format;
    }
    const auto format = ParseMp3FrameHeader(data + start, length);
    if (!format) {
        return DecodeError::kMp3Format;
    }
    audio.format = *format;
    audio.start = start;
    audio.length = length;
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
