#include "audio/Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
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

// lseek's rules over a stream's position and size, for either kind of stream below.
template <typename Stream>
off_t SeekWithin(Stream& stream, off_t offset, int whence) {
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = off_t(stream.position);
    } else if (whence == SEEK_END) {
        base = off_t(stream.size);
    } else if (whence != SEEK_SET) {
        return -1;
    }
    if (offset < -base || offset > off_t(stream.size) - base) {
        return -1;
    }
    stream.position = static_cast<decltype(stream.position)>(base + offset);
    return off_t(stream.position);
}

off_t SeekStream(void* handle, off_t offset, int whence) {
    return SeekWithin(*static_cast<MemoryStream*>(handle), offset, whence);
}

struct DecoderCloser {
    void operator()(mpg123_handle* handle) const {
        mpg123_close(handle);
        mpg123_delete(handle);
    }
};
using Decoder = std::unique_ptr<mpg123_handle, DecoderCloser>;

// The audio data read in pieces through the caller's reader, as a seekable stream.
struct PieceStream {
    Mp3ByteReader read;
    uint64_t size = 0;
    uint64_t position = 0;
};

ssize_t ReadPieces(void* handle, void* buffer, size_t bytes) {
    auto* stream = static_cast<PieceStream*>(handle);
    const size_t count = size_t(std::min<uint64_t>(bytes, stream->size - stream->position));
    const size_t got =
        count > 0 ? stream->read(stream->position, static_cast<uint8_t*>(buffer), count) : 0;
    stream->position += got;
    return ssize_t(got);
}

off_t SeekPieces(void* handle, off_t offset, int whence) {
    return SeekWithin(*static_cast<PieceStream*>(handle), offset, whence);
}

using ReadFunction = ssize_t (*)(void*, void*, size_t);
using SeekFunction = off_t (*)(void*, off_t, int);

Decoder OpenDecoder(void* stream, ReadFunction read, SeekFunction seek, long rate, int channels) {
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
        mpg123_replace_reader_handle(h, read, seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(h, stream) != MPG123_OK) {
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
    Decoder decoder = OpenDecoder(&stream, ReadStream, SeekStream, rate, channels);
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

    clip.format = Pcm16Format(uint16_t(outChannels), uint32_t(outRate));
    clip.data = std::move(pcm);
    clip.length = used;
    return DecodeError::kNone;
}

struct Mp3StreamDecoder::State {
    PieceStream stream;
    Decoder decoder;
    // DecodeMp3's buffer, counted but never allocated: where it would grow and where it
    // would stop decide where the output ends, so they are followed step by step.
    uint64_t bufferBytes = 0;
    uint64_t maxBytes = 0;
    uint64_t scannedBytes = 0;
    size_t minRoom = 0;
    bool checkRoom = false;
};

Mp3StreamDecoder::Mp3StreamDecoder() = default;
Mp3StreamDecoder::~Mp3StreamDecoder() = default;

DecodeError Mp3StreamDecoder::Open(const MPEGLAYER3WAVEFORMAT& format, uint64_t length,
                                   Mp3ByteReader read) {
    m_state.reset();
    m_format = WAVEFORMATEX{};
    m_decoded = 0;
    m_ended = true;
    m_formatRefused = false;
    const int channels = format.wfx.nChannels;
    const long rate = long(format.wfx.nSamplesPerSec);
    if (length == 0 || length > SIZE_MAX || (channels != 1 && channels != 2) ||
        rate < long(kMinSampleRate) || rate > long(kMaxSampleRate)) {
        return DecodeError::kMp3Convert;
    }
    auto state = std::make_unique<State>();
    state->stream = PieceStream{std::move(read), length, 0};
    state->decoder = OpenDecoder(&state->stream, ReadPieces, SeekPieces, rate, channels);
    if (!state->decoder) {
        return DecodeError::kMp3Convert;
    }
    state->minRoom = kFrameSamples * size_t(channels) * kBytesPerSample;
    state->maxBytes = length * kMp3MaxOutputExpansion + state->minRoom;
    // The scan for the length also settles the encoder delay and padding to trim, so it is
    // made as DecodeMp3 makes it.
    state->bufferBytes = OutputBytesEstimate(state->decoder.get(), format, size_t(length));
    const off_t scanned = mpg123_length(state->decoder.get());
    state->scannedBytes =
        scanned > 0 ? uint64_t(scanned) * uint64_t(channels) * kBytesPerSample : 0;
    m_state = std::move(state);
    SetFormat(rate, channels);
    m_ended = false;
    return DecodeError::kNone;
}

uint64_t Mp3StreamDecoder::ScannedBytes() const { return m_state ? m_state->scannedBytes : 0; }

bool Mp3StreamDecoder::Seek(uint64_t frame) {
    if (!m_state || m_format.nBlockAlign == 0 || frame > uint64_t(INT64_MAX / 2)) {
        return false;
    }
    State& s = *m_state;
    const off_t at = mpg123_seek(s.decoder.get(), off_t(frame), SEEK_SET);
    if (at < 0) {
        return false;
    }
    m_decoded = uint64_t(at) * m_format.nBlockAlign;
    // The room that ends a runaway stream is counted from here on.
    s.bufferBytes = std::max(s.bufferBytes, m_decoded + s.minRoom);
    s.checkRoom = false;
    m_ended = false;
    return true;
}

void Mp3StreamDecoder::SetFormat(long rate, int channels) {
    m_format = Pcm16Format(uint16_t(channels), uint32_t(rate));
}

size_t Mp3StreamDecoder::Read(uint8_t* dst, size_t room) {
    while (!m_ended && room > 0) {
        State& s = *m_state;
        // DecodeMp3 looks at its room only between its reads, which end when the room is
        // full or the decoder has news.
        if (s.checkRoom) {
            s.checkRoom = false;
            if (s.bufferBytes - m_decoded < s.minRoom) {
                if (s.bufferBytes >= s.maxBytes) {
                    m_ended = true;
                    break;
                }
                const uint64_t grown = s.bufferBytes + s.bufferBytes / 2 + s.minRoom;
                s.bufferBytes = std::min(grown, s.maxBytes);
            }
        }
        mpg123_handle* h = s.decoder.get();
        size_t done = 0;
        const size_t ask = size_t(std::min<uint64_t>(room, s.bufferBytes - m_decoded));
        const int rc = mpg123_read(h, dst, ask, &done);
        m_decoded += done;
        s.checkRoom = m_decoded == s.bufferBytes;
        if (rc == MPG123_NEW_FORMAT) {
            s.checkRoom = true;
            long outRate = 0;
            int outChannels = 0;
            int encoding = 0;
            if (mpg123_getformat(h, &outRate, &outChannels, &encoding) != MPG123_OK ||
                encoding != MPG123_ENC_SIGNED_16 || outRate < long(kMinSampleRate) ||
                outRate > long(kMaxSampleRate) || (outChannels != 1 && outChannels != 2)) {
                m_formatRefused = true;
                m_ended = true;
                return done;
            }
            const WAVEFORMATEX before = m_format;
            SetFormat(outRate, outChannels);
            // Audio already handed out cannot take another format; the stream ends before
            // the change (the decoder is held to one rate and layout, so it does not come).
            if (m_decoded > 0 && !(m_format == before)) {
                m_format = before;
                m_ended = true;
                return done;
            }
            if (done > 0) {
                return done;
            }
            continue;
        }
        // MPG123_DONE ends the stream; NEED_MORE cannot come from a complete stream and an
        // error mid-stream keeps the audio before it. OK without output means no progress.
        if (rc != MPG123_OK || done == 0) {
            m_ended = true;
        }
        return done;
    }
    return 0;
}
