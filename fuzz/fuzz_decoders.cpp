// Takes one input along every path a file's bytes take: the WAV chunk walker, or the MP3 tag
// skip, header reader and decoder; then each accepted clip through the feed, cut into
// analysis blocks as --analyze cuts it and refreshed as the playback thread refreshes it.
// A made-up format ahead of raw samples reaches the conversion with numbers the parsers
// would refuse. The same bytes as a .wav and a .mp3 file are read both whole and streamed,
// as --analyze streams them, and the two must agree on failures and on every block. The analysis
// pass itself is left out: it reads only the blocks, whatever the file was, and its transform would
// slow the fuzzer a hundredfold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "analysis/AnalysisState.h"
#include "audio/AudioFileLoader.h"
#include "audio/AudioFileStream.h"
#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"
#include "audio/PlayerFeed.h"
#include "audio/WavFile.h"
#include "audio/WaveFormat.h"

namespace {

int16_t g_out[kFeedSamples];
volatile int g_sink;

// A broken promise is a crash, so that the fuzzer keeps the input that showed it.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Every clip a decoder accepts has numbers a recording can have, and its feed is bounded by
// its bytes: at the lowest rate one byte becomes 44.1 feed samples, never more.
void CheckClip(const PcmClip& clip) {
    Require(clip.length <= clip.data.size(), "clip length within its buffer");
    Require(PcmFormatProblem(clip.format).empty(), "accepted format is usable");

    const uint64_t blocks = ForEachFeedBlock(
        clip.format, clip.data.data(), clip.length, kBlockSamples,
        [](uint64_t, const int16_t* samples) { g_sink = samples[0] + samples[kBlockSamples - 1]; });
    const uint64_t frames = clip.length / clip.format.nBlockAlign;
    const uint64_t most = (frames + 1) * kFeedRate / clip.format.nSamplesPerSec + 1;
    Require(blocks * kBlockSamples <= most, "feed no longer than the clip's frames at 44100 Hz");

    // The playback thread's refresh at the start, in the middle, at the last byte and past it.
    for (const uint64_t position : {uint64_t(0), uint64_t(clip.length / 2 + 1),
                                    uint64_t(clip.length), uint64_t(clip.length) + 4}) {
        FillPlayerFeed(clip.format, clip.data.data(), clip.length, position, g_out);
    }
}

// The input as a file of that name in a folder of this process's own.
std::filesystem::path WriteInput(const char* name, const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("melvane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("melvane-fuzz-" + std::to_string(::getpid())),
                                        ignored);
        });
        return d;
    }();
    const std::filesystem::path path = dir / name;
    FILE* file = std::fopen(path.c_str(), "wb");
    Require(file != nullptr, "input file written");
    if (size > 0) Require(std::fwrite(data, 1, size, file) == size, "input file written");
    std::fclose(file);
    return path;
}

// Streaming a file gives what loading it whole gives: the same kind or the same failures
// with the same reasons, then the same blocks.
void CompareStreamWithWholeFile(const std::filesystem::path& path) {
    PcmClip clip;
    std::vector<DecodeFailure> wholeFailures;
    const int wholeKind = LoadAudioFile(path, clip, wholeFailures);
    AudioFileStream stream;
    std::vector<DecodeFailure> streamFailures;
    const int streamKind = stream.Open(path, streamFailures);
    Require(streamKind == wholeKind, "stream opens what the loader loads");
    Require(streamFailures.size() == wholeFailures.size(), "stream fails as often");
    for (size_t i = 0; i < wholeFailures.size(); ++i) {
        Require(streamFailures[i].error == wholeFailures[i].error &&
                    streamFailures[i].reason == wholeFailures[i].reason,
                "stream fails with the same error and reason");
    }
    if (wholeKind == kLoadedNone) return;
    static int16_t streamed[kBlockSamples];
    const uint64_t blocks = ForEachFeedBlock(
        clip.format, clip.data.data(), clip.length, kBlockSamples,
        [&stream](uint64_t, const int16_t* samples) {
            Require(stream.NextBlock(streamed, kBlockSamples), "stream has the block");
            Require(std::equal(samples, samples + kBlockSamples, streamed), "same block");
        });
    (void)blocks;
    Require(!stream.NextBlock(streamed, kBlockSamples), "stream ends with the whole file");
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
    std::string reason;
    const DecodeError wavError = ParseWavMemory(data, size, wav, &reason);
    if (wavError == DecodeError::kNone) {
        Require(reason.empty(), "no reason on success");
        CheckClip(wav);
    } else {
        Require(wav.data.capacity() == 0 && wav.length == 0, "refused WAV leaves no buffer");
    }

    Mp3Audio audio;
    if (LocateMp3Audio(data, size, audio) == DecodeError::kNone) {
        Require(audio.start <= size && audio.length == size - audio.start, "audio inside input");
        PcmClip decoded;
        if (DecodeMp3(audio.format, data + audio.start, audio.length, decoded) ==
            DecodeError::kNone) {
            Require(decoded.format.nChannels == audio.format.wfx.nChannels, "decoded channels");
            Require(decoded.data.size() <= audio.length * kMp3MaxOutputExpansion + 1152 * 4,
                    "decoded output bounded by the coded length");
            CheckClip(decoded);
        }
    }

    CompareStreamWithWholeFile(WriteInput("input.wav", data, size));
    CompareStreamWithWholeFile(WriteInput("input.mp3", data, size));

    // A made-up format and start position ahead of raw samples.
    constexpr size_t kPrefix = kWaveFormatExBytes + 8;
    if (size >= kPrefix) {
        const WAVEFORMATEX format = WaveFormatFromBytes(data, kWaveFormatExBytes);
        const uint64_t position = Le64(data + kWaveFormatExBytes);
        const uint8_t* pcm = data + kPrefix;
        const size_t pcmLength = size - kPrefix;
        ConvertToFeed(format, pcm, pcmLength, position, g_out, kFeedSamples);
        ConvertToFeed(format, pcm, pcmLength, position % (pcmLength + 1), g_out, kFeedSamples);
        ConvertToFeedFrom(format, pcm, pcmLength, 0, position >> 40, g_out, kFeedSamples);
        // Only formats the parsers accept are cut into blocks: a 1 Hz rate would make a
        // few bytes into millions of blocks, which is why the parsers refuse it.
        if (PcmFormatProblem(format).empty()) {
            PcmClip clip;
            clip.format = format;
            clip.data.assign(pcm, pcm + pcmLength);
            clip.length = pcmLength;
            CheckClip(clip);
        }
    }
    return 0;
}
