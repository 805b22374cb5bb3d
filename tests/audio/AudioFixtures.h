#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/TestAudio.h"

#include "audio/DecodeError.h"
#include "audio/WaveFormat.h"

// Byte builders for hand-made RIFF fixtures, so a test can say exactly which chunk is odd.
namespace rifftest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A chunk with its content and the pad byte after odd content. `declared` replaces the
// size field, for chunks that lie about their size.
inline Bytes Chunk(const char* id, const Bytes& content,
                   std::optional<uint32_t> declared = std::nullopt) {
    Bytes b(id, id + 4);
    Put32(b, declared.value_or(uint32_t(content.size())));
    b.insert(b.end(), content.begin(), content.end());
    if (content.size() & 1) {
        b.push_back(0);
    }
    return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) {
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

// "RIFF", its size and the form type, followed by the chunks.
inline Bytes Riff(const char* form, std::initializer_list<Bytes> chunks,
                  std::optional<uint32_t> declared = std::nullopt) {
    const Bytes body = Concat(chunks);
    Bytes b = {'R', 'I', 'F', 'F'};
    Put32(b, declared.value_or(uint32_t(4 + body.size())));
    b.insert(b.end(), form, form + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// The 16 bytes of a PCM-style format chunk content.
inline Bytes FmtContent(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint16_t align = uint16_t(channels * ((bits + 7) / 8));
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    return b;
}

inline WAVEFORMATEX PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits,
                              uint16_t cbSize = 0) {
    WAVEFORMATEX f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = uint16_t(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    f.cbSize = cbSize;
    return f;
}

}  // namespace rifftest

namespace mp3test {

// Writes `seconds` of a sine at `hz` (the second channel a fifth higher, so a channel mix-up
// shows) as <name>.wav and encodes it with lame into <name>.mp3. Returns the MP3 path, or an
// empty path when lame failed.
inline std::filesystem::path EncodeToneMp3(const std::filesystem::path& dir,
                                           const std::string& name, double hz, int channels,
                                           int rate, double seconds, const std::string& lameArgs) {
    const int frames = int(seconds * rate);
    const auto left = testsupport::ToPcm16(testsupport::Sine(hz, 16000.0, frames, rate));
    const auto right = testsupport::ToPcm16(testsupport::Sine(hz * 1.5, 16000.0, frames, rate));
    std::vector<int16_t> interleaved;
    for (int i = 0; i < frames; ++i) {
        interleaved.push_back(left[i]);
        if (channels == 2) {
            interleaved.push_back(right[i]);
        }
    }
    const auto wav = dir / (name + ".wav");
    const auto mp3 = dir / (name + ".mp3");
    testsupport::WriteWav16(wav, interleaved, channels, rate);
    if (!testsupport::EncodeMp3WithLame(wav, mp3, lameArgs)) {
        return {};
    }
    return mp3;
}

}  // namespace mp3test

// Readable failure messages.
inline void PrintTo(DecodeError e, std::ostream* os) {
    *os << "DecodeError(" << int(e) << " \"" << DecodeErrorText(e) << "\")";
}

inline void PrintTo(const WAVEFORMATEX& f, std::ostream* os) {
    *os << "{tag " << f.wFormatTag << ", " << f.nChannels << " ch, " << f.nSamplesPerSec << " Hz, "
        << f.nAvgBytesPerSec << " B/s, align " << f.nBlockAlign << ", " << f.wBitsPerSample
        << " bits, cb " << f.cbSize << "}";
}
