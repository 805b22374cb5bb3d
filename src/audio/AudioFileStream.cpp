#include "audio/AudioFileStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "audio/BinaryFile.h"
#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"
#include "audio/PlayerFeed.h"
#include "audio/WavFile.h"

namespace {

// How much of the file, or of its decoded audio, is fetched at a time.
constexpr size_t kPieceBytes = 64 * 1024;

// Feed samples read at most this far past the start of their frame: the next frame, when
// interpolating, and its second channel, up to eight bytes wide.
uint64_t FrameReach(const WAVEFORMATEX& format) { return 2 * uint64_t(format.nBlockAlign) + 8; }

}  // namespace

class AudioFileStream::Source {
public:
    virtual ~Source() = default;
    // Up to `room` more PCM bytes into `dst`; 0 once the audio has ended.
    virtual size_t Read(uint8_t* dst, size_t room) = 0;
    // The clip's length once Read has given 0, given `decoded` bytes handed out in all.
    virtual uint64_t Length(uint64_t decoded) const { return decoded; }
    virtual uint64_t ExpectedLength() const = 0;
    // Reads on from PCM byte `byte`; false when that cannot be done.
    virtual bool Seek(uint64_t byte) = 0;
};

// The data chunk, read in pieces; a file that ends early gives what is there.
class AudioFileStream::WavSource : public Source {
public:
    WavSource(std::ifstream&& in, const WavData& data)
        : m_in(std::move(in)),
          m_start(data.offset),
          m_length(data.length),
          m_offset(data.offset),
          m_left(data.length) {}

    size_t Read(uint8_t* dst, size_t room) override {
        const size_t ask = size_t(std::min<uint64_t>(room, m_left));
        const size_t got = ask > 0 ? ReadBinaryAt(m_in, m_offset, dst, ask) : 0;
        m_offset += got;
        m_left = got < ask ? 0 : m_left - got;
        return got;
    }

    uint64_t ExpectedLength() const override { return m_length; }
    bool Seek(uint64_t byte) override {
        const uint64_t at = std::min(byte, m_length);
        m_offset = m_start + at;
        m_left = m_length - at;
        return true;
    }

private:
    std::ifstream m_in;
    uint64_t m_start;
    uint64_t m_length;
    uint64_t m_offset;
    uint64_t m_left;
};

// The decoder over the file: it asks for a few bytes at a time, served from one buffered piece.
class AudioFileStream::Mp3Source : public Source {
public:
    Mp3Source(std::ifstream&& in, uint64_t size) : m_in(std::move(in)), m_size(size) {
        m_buffer.resize(kPieceBytes);
    }

    size_t ReadFile(uint64_t offset, uint8_t* dst, size_t count) {
        size_t total = 0;
        while (count > 0 && offset < m_size) {
            if (offset >= m_bufferStart && offset - m_bufferStart < m_bufferLength) {
                const size_t at = size_t(offset - m_bufferStart);
                const size_t n = std::min(count, m_bufferLength - at);
                std::memcpy(dst, m_buffer.data() + at, n);
                dst += n, offset += n, count -= n, total += n;
                continue;
            }
            if (count >= m_buffer.size()) {
                return total + ReadBinaryAt(m_in, offset, dst, count);
            }
            m_bufferStart = offset;
            m_bufferLength = ReadBinaryAt(m_in, offset, m_buffer.data(), m_buffer.size());
            if (m_bufferLength == 0) {
                break;
            }
        }
        return total;
    }

    DecodeError Open() {
        const Mp3ByteReader fileReader = [this](uint64_t offset, uint8_t* dst, size_t count) {
            return ReadFile(offset, dst, count);
        };
        Mp3Audio audio;
        const DecodeError located = LocateMp3AudioIn(fileReader, m_size, audio);
        if (located != DecodeError::kNone) {
            return located;
        }
        const uint64_t start = audio.start;
        return m_decoder.Open(audio.format, audio.length,
                              [this, start](uint64_t offset, uint8_t* dst, size_t count) {
                                  return ReadFile(start + offset, dst, count);
                              });
    }

    size_t Read(uint8_t* dst, size_t room) override { return m_decoder.Read(dst, room); }
    // Whole sample frames only, as the whole-file decoder keeps.
    uint64_t Length(uint64_t decoded) const override {
        const uint64_t align = m_decoder.Format().nBlockAlign;
        return align > 0 ? decoded - decoded % align : 0;
    }
    uint64_t ExpectedLength() const override {
        const uint64_t align = m_decoder.Format().nBlockAlign;
        return align > 0 ? m_decoder.ScannedBytes() / align * align : 0;
    }
    bool Seek(uint64_t byte) override {
        const uint64_t align = m_decoder.Format().nBlockAlign;
        return align > 0 && m_decoder.Seek(byte / align);
    }
    const WAVEFORMATEX& Format() const { return m_decoder.Format(); }
    bool FormatRefused() const { return m_decoder.FormatRefused(); }

private:
    std::ifstream m_in;
    uint64_t m_size;
    std::vector<uint8_t> m_buffer;
    uint64_t m_bufferStart = 0;
    size_t m_bufferLength = 0;
    Mp3StreamDecoder m_decoder;
};

AudioFileStream::AudioFileStream() = default;
AudioFileStream::~AudioFileStream() = default;

void AudioFileStream::Close() {
    m_source.reset();
    m_format = WAVEFORMATEX{};
    std::vector<uint8_t>().swap(m_window);
    m_windowStart = 0;
    m_length = 0;
    m_sourceEnded = true;
    m_finished = true;
    m_next = 0;
    m_error = DecodeError::kNone;
}

void AudioFileStream::Finish() {
    m_finished = true;
    m_source.reset();
    std::vector<uint8_t>().swap(m_window);
}

int AudioFileStream::Open(const std::filesystem::path& path, std::vector<DecodeFailure>& failures) {
    Close();
    try {
        switch (AudioFileKindByName(path)) {
            case AudioNameKind::kMp3:
                return OpenMp3(path, failures) ? kLoadedMp3 : kLoadedNone;
            case AudioNameKind::kWav:
                return OpenWav(path, failures) ? kLoadedWav : kLoadedNone;
            case AudioNameKind::kOther:
                return kLoadedNone;
            case AudioNameKind::kTooShort:
                if (OpenMp3(path, failures)) {
                    return kLoadedMp3;
                }
                return OpenWav(path, failures) ? kLoadedWav : kLoadedNone;
        }
    } catch (const std::bad_alloc&) {
        // As LoadAudioFile: with no memory for the name or the failure list there is nothing
        // left to report with.
        Close();
    }
    return kLoadedNone;
}

bool AudioFileStream::OpenMp3(const std::filesystem::path& path,
                              std::vector<DecodeFailure>& failures) {
    DecodeFailure failure;
    std::ifstream in;
    uint64_t size = 0;
    if (!OpenBinaryFile(path, in, size, &failure.reason)) {
        failure.error = DecodeError::kMp3Open;
        failures.push_back(std::move(failure));
        return false;
    }
    auto source = std::make_unique<Mp3Source>(std::move(in), size);
    failure.error = source->Open();
    if (failure.error == DecodeError::kNone) {
        Mp3Source& mp3 = *source;
        m_source = std::move(source);
        m_sourceEnded = false;
        m_finished = false;
        // The whole-file decoder refuses a stream that gives no whole sample frame at all,
        // or announces a format it cannot take; decoding up to the first audio tells.
        while (!m_sourceEnded && m_window.size() < mp3.Format().nBlockAlign) {
            Pull();
        }
        m_format = mp3.Format();
        if (mp3.FormatRefused() || (m_sourceEnded && m_length == 0)) {
            Close();
            failure.error = DecodeError::kMp3Convert;
        }
    }
    if (failure.error != DecodeError::kNone) {
        failures.push_back(std::move(failure));
        return false;
    }
    return true;
}

bool AudioFileStream::OpenWav(const std::filesystem::path& path,
                              std::vector<DecodeFailure>& failures) {
    DecodeFailure failure;
    std::ifstream in;
    uint64_t size = 0;
    WavData data;
    if (!OpenBinaryFile(path, in, size, &failure.reason)) {
        failure.error = DecodeError::kWavOpen;
    } else {
        failure.error = LocateWavData(in, size, data, &failure.reason);
    }
    if (failure.error != DecodeError::kNone) {
        failures.push_back(std::move(failure));
        return false;
    }
    m_source = std::make_unique<WavSource>(std::move(in), data);
    m_format = data.format;
    m_sourceEnded = false;
    m_finished = false;
    return true;
}

bool AudioFileStream::Pull() {
    if (m_sourceEnded) {
        return false;
    }
    const size_t before = m_window.size();
    m_window.resize(before + kPieceBytes);
    const size_t got = m_source->Read(m_window.data() + before, kPieceBytes);
    m_window.resize(before + got);
    if (got == 0) {
        m_sourceEnded = true;
        m_length = m_source->Length(m_windowStart + m_window.size());
        return false;
    }
    return true;
}

bool AudioFileStream::NextBlock(int16_t* out, size_t count) {
    if (m_finished || count == 0) {
        return false;
    }
    const uint64_t align = m_format.nBlockAlign;
    if (align == 0 || m_format.nSamplesPerSec == 0) {
        Finish();
        return false;
    }
    // The same arithmetic as the conversion, to know which bytes the block reads.
    const double ratio = m_format.nSamplesPerSec / double(kFeedRate);
    const auto productOf = [&](uint64_t sample) {
        return std::trunc(double(sample) * ratio * double(align));
    };
    try {
        // Bytes before the frame of the block's first sample are never read again; they are
        // dropped once they are a good part of the window, so few bytes move.
        const uint64_t windowEnd = m_windowStart + m_window.size();
        const double first = std::min(productOf(m_next), double(windowEnd));
        const uint64_t keepFrom = std::max(uint64_t(first) / align * align, m_windowStart);
        const uint64_t dead = keepFrom - m_windowStart;
        if (dead >= kPieceBytes || 2 * dead >= m_window.size()) {
            m_window.erase(m_window.begin(), m_window.begin() + long(dead));
            m_windowStart = keepFrom;
        }
        // Until the audio ends, the window reaches past every byte the block reads, so the
        // conversion sees exactly what it would see in the whole clip.
        const double reach = productOf(m_next + count - 1) + double(FrameReach(m_format));
        while (!m_sourceEnded && double(m_windowStart + m_window.size()) < reach) {
            Pull();
        }
    } catch (const std::bad_alloc&) {
        m_error = DecodeError::kOutOfMemory;
        Finish();
        return false;
    } catch (const std::length_error&) {
        m_error = DecodeError::kOutOfMemory;
        Finish();
        return false;
    }
    const uint64_t length = m_sourceEnded ? m_length : m_windowStart + m_window.size();
    if (ConvertToFeedWindow(m_format, m_window.data(), m_windowStart, m_window.size(), length,
                            m_next, out, count, m_resampling) != count) {
        Finish();
        return false;
    }
    m_next += count;
    return true;
}

uint64_t AudioFileStream::ExpectedLength() const {
    return m_source ? m_source->ExpectedLength() : 0;
}

bool AudioFileStream::SeekPcm(uint64_t byte) {
    if (!m_source || !m_source->Seek(byte)) {
        return false;
    }
    std::vector<uint8_t>().swap(m_window);
    m_windowStart = byte;
    m_sourceEnded = false;
    m_finished = false;
    return true;
}

size_t AudioFileStream::ReadPcm(uint8_t* dst, size_t room) {
    if (!m_source || room == 0) {
        return 0;
    }
    // What Open decoded to check the format comes first.
    if (!m_window.empty()) {
        const size_t n = std::min(room, m_window.size());
        std::memcpy(dst, m_window.data(), n);
        m_window.erase(m_window.begin(), m_window.begin() + long(n));
        m_windowStart += n;
        return n;
    }
    if (m_sourceEnded) {
        return 0;
    }
    const size_t got = m_source->Read(dst, room);
    m_windowStart += got;
    m_sourceEnded = got == 0;
    return got;
}
