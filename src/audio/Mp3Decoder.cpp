#include "audio/Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

constexpr size_t kBytesPerSample = 2;
// One MPEG-1 Layer III frame of output per channel: the least room worth decoding into.
constexpr size_t kFrameSamples = 1152;
// No Layer III stream expands more than this from its coded size to 16-bit stereo PCM at
// its own rate (8 kbit/s at 24 kHz gives 96); a larger length claim is not believed.
constexpr uint64_t kMaxExpansion = 128;
// Even made-up free-format frames of bare side information stay below
// kMp3MaxOutputExpansion; a decoder giving more is not making progress through the stream,
// and decoding ends there rather than growing the buffer without end.
static_assert(kMp3MaxOutputExpansion >= 2 * kMaxExpansion);

// The audio data as a seekable stream for the decoder's reader callbacks.
struct MemoryStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

ssize_t ReadStream(void* handle, void* buffer, size_t bytes) {
    auto* stream = static_cast<MemoryStream*>(handle);
    const size_t count = std::min(bytes, stream->size - stream->position);
    if (count > 0) {
        std::memcpy(buffer, stream->data + stream->position, count);
    }
    stream->position += count;
    return ssize_t(count);
}

off_t SeekStream(void* handle, off_t offset, int whence) {
    auto* stream = static_cast<MemoryStream*>(handle);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = off_t(stream->position);
    } else if (whence == SEEK_END) {
        base = off_t(stream->size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (offset < -base || offset > off_t(stream->size) - base) {
        return -1;
    }
    stream->position = size_t(base + offset);
    return off_t(stream->position);
}

struct DecoderCloser {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Decoder = std::unique_ptr<mpg123_handle, DecoderCloser>;

Decoder OpenDecoder(MemoryStream& stream, long rate, int channels) {
    // A no-op in current library versions, required by older ones; thread-safe once.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK) {
        return nullptr;
    }
    Decoder decoder(mpg123_new(nullptr, nullptr));
    if (!decoder) {
        return nullptr;
    }
    mpg123_handle* h = decoder.get();
    const int layout = channels == 1 ? MPG123_MONO : MPG123_STEREO;
    if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK ||
        mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, rate, layout, MPG123_ENC_SIGNED_16) != MPG123_OK ||
        mpg123_replace_reader_handle(h, ReadStream, SeekStream, nullptr) != MPG123_OK ||
        mpg123_open_handle(h, &stream) != MPG123_OK) {
        return nullptr;
    }
    return decoder;
}

// Room for the whole output, so the buffer never has to move while decoding: the exact
// length from a scan of all frames, or an estimate from the first frame's size.
uint64_t OutputBytesEstimate(mpg123_handle* h, const MPEGLAYER3WAVEFORMAT& format, size_t length) {
    const uint64_t frameBytes = kFrameSamples * format.wfx.nChannels * kBytesPerSample;
    uint64_t bytes = 0;
    if (mpg123_scan(h) == MPG123_OK) {
        const off_t samples = mpg123_length(h);
        if (samples > 0) {
            bytes = uint64_t(samples) * format.wfx.nChannels * kBytesPerSample;
        }
    }
    if (bytes == 0) {
        const uint64_t frames = length / std::max<uint16_t>(format.nBlockSize, 1) + 1;
        bytes = frames * frameBytes;
    }
    return std::min(bytes, uint64_t(length) * kMaxExpansion) + frameBytes;
}

}  // namespace

DecodeError DecodeMp3(const MPEGLAYER3WAVEFORMAT& format, const uint8_t* data, size_t length,
                      PcmClip& clip) {
    clip.Clear();
    const int channels = format.wfx.nChannels;
    const long rate = long(format.wfx.nSamplesPerSec);
    if (data == nullptr || length == 0 || (channels != 1 && channels != 2) ||
        rate < long(kMinSampleRate) || rate > long(kMaxSampleRate)) {
        return DecodeError::kMp3Convert;
    }
    MemoryStream stream{data, length, 0};
    Decoder decoder = OpenDecoder(stream, rate, channels);
    if (!decoder) {
        return DecodeError::kMp3Convert;
    }
    mpg123_handle* h = decoder.get();
    const size_t minRoom = kFrameSamples * size_t(channels) * kBytesPerSample;

    const uint64_t maxBytes = uint64_t(length) * kMp3MaxOutputExpansion + minRoom;
    std::vector<uint8_t> pcm;
    size_t used = 0;
    long outRate = rate;
    int outChannels = channels;
    try {
        pcm.resize(size_t(OutputBytesEstimate(h, format, length)));
        for (;;) {
            if (pcm.size() - used < minRoom) {
                if (pcm.size() >= maxBytes) {
                    break;
                }
                // Only when the length scan fell short; grows rarely and by a good step.
                const uint64_t grown = pcm.size() + pcm.size() / 2 + minRoom;
                pcm.resize(size_t(std::min(grown, maxBytes)));
            }
            size_t done = 0;
            const int rc = mpg123_read(h, pcm.data() + used, pcm.size() - used, &done);
            used += done;
            if (rc == MPG123_NEW_FORMAT) {
                int encoding = 0;
                if (mpg123_getformat(h, &outRate, &outChannels, &encoding) != MPG123_OK ||
                    encoding != MPG123_ENC_SIGNED_16 || outRate < long(kMinSampleRate) ||
                    outRate > long(kMaxSampleRate) || (outChannels != 1 && outChannels != 2)) {
                    return DecodeError::kMp3Convert;
                }
                continue;
            }
            // MPG123_DONE ends the stream; NEED_MORE cannot come from a complete stream and an
            // error mid-stream keeps the audio before it. OK without output means no progress.
            if (rc != MPG123_OK || done == 0) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return DecodeError::kOutOfMemory;
    } catch (const std::length_error&) {
        return DecodeError::kOutOfMemory;
    }
    // Whole sample frames only: a stream cut inside a frame cannot leave half a sample.
    const size_t blockAlign = size_t(outChannels) * kBytesPerSample;
    used -= used % blockAlign;
    if (used == 0) {
        return DecodeError::kMp3Convert;
    }
    pcm.resize(used);
    // Only a length estimate far off leaves much unused room; do not hold on to it.
    if (pcm.capacity() / 2 > used) {
        try {
            pcm.shrink_to_fit();
        } catch (const std::bad_alloc&) {
        }
    }

    clip.format.wFormatTag = kWaveFormatPcm;
    clip.format.nChannels = uint16_t(outChannels);
    clip.format.nSamplesPerSec = uint32_t(outRate);
    clip.format.wBitsPerSample = 16;
    clip.format.nBlockAlign = uint16_t(blockAlign);
    clip.format.nAvgBytesPerSec = uint32_t(outRate) * uint32_t(blockAlign);
    clip.format.cbSize = 0;
    clip.data = std::move(pcm);
    clip.length = used;
    return DecodeError::kNone;
}
