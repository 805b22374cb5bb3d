// Feeds one input to every parser that reads outside data: the WAV chunk walker, the MP3 tag
// skip and header reader, the MP3 decoder when the header is accepted, and the feed
// conversion over each clip and over the input read as a format followed by samples.
#include <cstddef>
#include <cstdint>

#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"
#include "audio/PlayerFeed.h"
#include "audio/WavFile.h"
#include "audio/WaveFormat.h"

namespace {

int16_t g_out[kFeedSamples];

void ConvertClip(const PcmClip& clip) {
    ConvertToFeed(clip.format, clip.data.data(), clip.length, 0, g_out, kFeedSamples);
    ConvertToFeed(clip.format, clip.data.data(), clip.length, clip.length / 2 + 1, g_out,
                  kFeedSamples);
}

uint64_t Le64(const uint8_t* b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | b[i];
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PcmClip wav;
    if (ParseWavMemory(data, size, wav) == DecodeError::kNone) {
        ConvertClip(wav);
    }

    Mp3Audio audio;
    if (LocateMp3Audio(data, size, audio) == DecodeError::kNone) {
        PcmClip decoded;
        if (DecodeMp3(audio.format, data + audio.start, audio.length, decoded) ==
            DecodeError::kNone) {
            ConvertClip(decoded);
        }
    }

    // A made-up format and start position ahead of raw samples.
    constexpr size_t kPrefix = kWaveFormatExBytes + 8;
    if (size >= kPrefix) {
        const WAVEFORMATEX format = WaveFormatFromBytes(data, kWaveFormatExBytes);
        const uint64_t position = Le64(data + kWaveFormatExBytes);
        ConvertToFeed(format, data + kPrefix, size - kPrefix, position, g_out, kFeedSamples);
        ConvertToFeed(format, data + kPrefix, size - kPrefix, position % (size - kPrefix + 1),
                      g_out, kFeedSamples);
    }
    return 0;
}
