#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/DecodeError.h"
#include "audio/Mp3File.h"
#include "audio/PcmClip.h"
#include "audio/WaveFormat.h"

// The output never grows past this many times the coded length, plus one frame of room
// (1152 stereo 16-bit samples), whatever the stream claims or the decoder does.
inline constexpr uint64_t kMp3MaxOutputExpansion = 256;

// Decodes a whole MPEG audio stream held in memory into 16-bit signed PCM at the rate and
// channel count of `format` (a rate outside kMinSampleRate..kMaxSampleRate is refused). A
// stream that breaks off or turns corrupt keeps what was decoded before. kMp3Convert when
// nothing at all can be decoded; on any failure `clip` is emptied.
DecodeError DecodeMp3(const MPEGLAYER3WAVEFORMAT& format, const uint8_t* data, size_t length,
                      PcmClip& clip);

// Decodes an MPEG audio stream read in pieces, with the same decoder settings as DecodeMp3 and
// the same PCM bytes in order, holding only what the decoder itself needs.
class Mp3StreamDecoder {
public:
    Mp3StreamDecoder();
    ~Mp3StreamDecoder();
    Mp3StreamDecoder(const Mp3StreamDecoder&) = delete;
    Mp3StreamDecoder& operator=(const Mp3StreamDecoder&) = delete;

    // Opens the `length` bytes of audio data that `read` gives (offsets from the data's
    // start); `read` must stay usable while decoding. kMp3Convert where DecodeMp3 refuses the
    // format or cannot open the decoder.
    DecodeError Open(const MPEGLAYER3WAVEFORMAT& format, uint64_t length, Mp3ByteReader read);

    // Decodes up to `room` more bytes into `dst`; 0 once the stream has ended. A partial
    // sample frame at the very end is handed out; callers drop it, as DecodeMp3 does.
    size_t Read(uint8_t* dst, size_t room);

    // The PCM format of the output (DecodeMp3's clip format).
    const WAVEFORMATEX& Format() const { return m_format; }
    uint64_t Decoded() const { return m_decoded; }
    // The output's length in bytes as the scan of all frames at Open found it (0 when the
    // scan found none); the decoded stream may end a little off it.
    uint64_t ScannedBytes() const;
    // Goes on decoding from sample frame `frame` of the output (exact after the scan). False
    // when the decoder cannot get there; it then stays where it was.
    bool Seek(uint64_t frame);
    // True when the decoder announced a format DecodeMp3 refuses (kMp3Convert there).
    bool FormatRefused() const { return m_formatRefused; }

private:
    struct State;
    void SetFormat(long rate, int channels);

    std::unique_ptr<State> m_state;
    WAVEFORMATEX m_format;
    uint64_t m_decoded = 0;
    bool m_ended = true;
    bool m_formatRefused = false;
};
