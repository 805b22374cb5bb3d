#include "audio/WavFile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "audio/BinaryFile.h"

namespace {

// Reads up to `count` bytes at `offset` of the source; returns how many were read.
using ReadAt = std::function<size_t(uint64_t offset, uint8_t* dst, size_t count)>;

constexpr uint64_t kChunkHeaderBytes = 8;
constexpr uint64_t kRiffHeaderBytes = 12;

struct ChunkSpan {
    uint64_t contentOffset = 0;
    uint64_t size = 0;
    // RIFF chunks are word aligned: an odd-sized chunk is followed by one pad byte.
    uint64_t End() const { return contentOffset + size + (size & 1); }
};

uint32_t Le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Walks the chunks from `from` while a whole chunk header fits before `end`, and returns the
// first one named `id`. Its content may reach past `end`; readers take what is there.
std::optional<ChunkSpan> FindChunk(const ReadAt& read, uint64_t from, uint64_t end,
                                   const char (&id)[5]) {
    uint64_t at = from;
    while (at <= end && end - at >= kChunkHeaderBytes) {
        uint8_t header[kChunkHeaderBytes];
        if (read(at, header, sizeof header) != sizeof header) {
            return std::nullopt;
        }
        const ChunkSpan chunk{at + kChunkHeaderBytes, Le32(header + 4)};
        if (std::memcmp(header, id, 4) == 0) {
            return chunk;
        }
        at = chunk.End();
    }
    return std::nullopt;
}

// Checks the header and finds the samples; on failure `reason` may say why.
DecodeError ParseWavHeader(const ReadAt& read, uint64_t fileSize, WavData& wav,
                           std::string& reason) {
    uint8_t riff[kRiffHeaderBytes];
    if (read(0, riff, sizeof riff) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return DecodeError::kNotWav;
    }
    const uint64_t formEnd = std::min<uint64_t>(kChunkHeaderBytes + Le32(riff + 4), fileSize);

    // Without "fmt " followed by "data" there is no way to play the file, so a missing or
    // misplaced chunk counts as "not a WAV file" rather than as a format problem.
    const auto fmt = FindChunk(read, kRiffHeaderBytes, formEnd, "fmt ");
    if (!fmt) {
        return DecodeError::kNotWav;
    }
    uint8_t fmtBytes[kWaveFormatExtensibleBytes] = {};
    const size_t fmtRead =
        read(fmt->contentOffset, fmtBytes, size_t(std::min<uint64_t>(fmt->size, sizeof fmtBytes)));
    WAVEFORMATEX format = WaveFormatFromBytes(fmtBytes, fmtRead);
    if (format.wFormatTag == kWaveFormatExtensible) {
        if (fmtRead < kWaveFormatExtensibleBytes ||
            format.cbSize < kWaveFormatExtensibleBytes - kWaveFormatExBytes) {
            reason =
                "format tag " + std::to_string(kWaveFormatExtensible) + " without its subformat";
            return DecodeError::kNotPcm;
        }
        const uint8_t* guid = fmtBytes + kSubFormatOffset;
        const uint16_t tag = SubFormatTag(guid);
        if (tag != kWaveFormatPcm && tag != kWaveFormatIeeeFloat) {
            reason = "format tag " + std::to_string(kWaveFormatExtensible) + ", subformat " +
                     GuidText(guid);
            return DecodeError::kNotPcm;
        }
        // From here on the file is what its subformat says; the valid bits and the speaker
        // layout change nothing for the tuner, which reads whole samples of the first channels.
        format.wFormatTag = tag;
        format.cbSize = 0;
    }
    if (format.wFormatTag != kWaveFormatPcm && format.wFormatTag != kWaveFormatIeeeFloat) {
        reason = "format tag " + std::to_string(format.wFormatTag);
        return DecodeError::kNotPcm;
    }
    // Numbers no recording has would only make the feed and the player size things from
    // nonsense (a 1 Hz rate expands every frame 44100 times); such a file is not usable PCM.
    reason = PcmFormatProblem(format);
    if (!reason.empty()) {
        return DecodeError::kNotPcm;
    }

    const auto data = FindChunk(read, fmt->End(), formEnd, "data");
    if (!data) {
        return DecodeError::kNotWav;
    }
    // The declared size is not trusted for the allocation: a damaged header can claim 4 GB.
    const uint64_t remaining = fileSize > data->contentOffset ? fileSize - data->contentOffset : 0;
    wav.format = format;
    wav.offset = data->contentOffset;
    wav.length = std::min(data->size, remaining);
    return DecodeError::kNone;
}

// Fills `clip` only on success (callers empty it first); on failure `reason` may say why.
DecodeError ParseWav(const ReadAt& read, uint64_t fileSize, PcmClip& clip, std::string& reason) {
    WavData wav;
    const DecodeError error = ParseWavHeader(read, fileSize, wav, reason);
    if (error != DecodeError::kNone) {
        return error;
    }
    const uint64_t wanted = wav.length;
    std::vector<uint8_t> samples;
    if (wanted > samples.max_size()) {
        return DecodeError::kOutOfMemory;
    }
    try {
        samples.resize(size_t(wanted));
    } catch (const std::bad_alloc&) {
        return DecodeError::kOutOfMemory;
    } catch (const std::length_error&) {
        return DecodeError::kOutOfMemory;
    }
    const size_t got = read(wav.offset, samples.data(), samples.size());
    clip.format = wav.format;
    clip.data = std::move(samples);
    clip.length = got;
    return DecodeError::kNone;
}

// Empties both before parsing; the caller may not want the reason.
DecodeError ParseInto(const ReadAt& read, uint64_t fileSize, PcmClip& clip, std::string* reason) {
    std::string why;
    const DecodeError error = ParseWav(read, fileSize, clip, why);
    if (reason != nullptr) {
        *reason = error == DecodeError::kNone ? std::string() : std::move(why);
    }
    return error;
}

}  // namespace

DecodeError ParseWavMemory(const uint8_t* data, size_t size, PcmClip& clip, std::string* reason) {
    clip.Clear();
    if (data == nullptr) {
        size = 0;
    }
    const ReadAt read = [data, size](uint64_t offset, uint8_t* dst, size_t count) -> size_t {
        if (offset >= size) {
            return 0;
        }
        const size_t n = size_t(std::min<uint64_t>(count, size - offset));
        if (n > 0) {
            std::memcpy(dst, data + offset, n);
        }
        return n;
    };
    return ParseInto(read, size, clip, reason);
}

DecodeError ReadWavFile(const std::filesystem::path& path, PcmClip& clip, std::string* reason) {
    clip.Clear();
    std::ifstream in;
    uint64_t size = 0;
    if (!OpenBinaryFile(path, in, size, reason)) {
        return DecodeError::kWavOpen;
    }
    const ReadAt read = [&in](uint64_t offset, uint8_t* dst, size_t count) {
        return ReadBinaryAt(in, offset, dst, count);
    };
    return ParseInto(read, size, clip, reason);
}

DecodeError LocateWavData(std::ifstream& in, uint64_t fileSize, WavData& wav, std::string* reason) {
    wav = WavData{};
    const ReadAt read = [&in](uint64_t offset, uint8_t* dst, size_t count) {
        return ReadBinaryAt(in, offset, dst, count);
    };
    std::string why;
    const DecodeError error = ParseWavHeader(read, fileSize, wav, why);
    if (error != DecodeError::kNone) {
        wav = WavData{};
    }
    if (reason != nullptr) {
        *reason = error == DecodeError::kNone ? std::string() : std::move(why);
    }
    return error;
}
