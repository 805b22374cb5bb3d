#include "audio/AudioFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/AudioFileLoader.h"
#include "audio/PlayerFeed.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// What a file gives: its kind, the failures on the way and its feed blocks end to end.
struct Outcome {
    int kind = kLoadedNone;
    std::vector<DecodeFailure> failures;
    WAVEFORMATEX format;
    std::vector<int16_t> samples;
    uint64_t blocks = 0;
};

Outcome WholeFile(const fs::path& path, size_t blockSamples, FeedResampling resampling) {
    Outcome o;
    PcmClip clip;
    o.kind = LoadAudioFile(path, clip, o.failures);
    o.format = clip.format;
    o.blocks = ForEachFeedBlock(
        clip.format, clip.data.data(), clip.length, blockSamples,
        [&](uint64_t, const int16_t* block) {
            o.samples.insert(o.samples.end(), block, block + blockSamples);
        },
        resampling);
    return o;
}

Outcome Streamed(const fs::path& path, size_t blockSamples, FeedResampling resampling) {
    Outcome o;
    AudioFileStream stream;
    o.kind = stream.Open(path, o.failures);
    stream.SetResampling(resampling);
    o.format = stream.Format();
    std::vector<int16_t> block(blockSamples);
    while (stream.NextBlock(block.data(), blockSamples)) {
        o.samples.insert(o.samples.end(), block.begin(), block.end());
        ++o.blocks;
    }
    EXPECT_FALSE(stream.NextBlock(block.data(), blockSamples)) << "a block after the end";
    EXPECT_EQ(stream.Error(), DecodeError::kNone);
    return o;
}

std::string Describe(const std::vector<DecodeFailure>& failures) {
    std::string text;
    for (const DecodeFailure& f : failures) text += "[" + DecodeFailureText(f) + "]";
    return text;
}

void ExpectSameOutcome(const Outcome& whole, const Outcome& streamed) {
    EXPECT_EQ(streamed.kind, whole.kind);
    EXPECT_EQ(Describe(streamed.failures), Describe(whole.failures));
    if (whole.kind == kLoadedNone) return;
    EXPECT_EQ(streamed.format, whole.format);
    EXPECT_EQ(streamed.blocks, whole.blocks);
    ASSERT_EQ(streamed.samples.size(), whole.samples.size());
    const auto diff =
        std::mismatch(whole.samples.begin(), whole.samples.end(), streamed.samples.begin());
    EXPECT_TRUE(diff.first == whole.samples.end())
        << "first different feed sample " << (diff.first - whole.samples.begin());
}

Bytes Noise(size_t n, uint32_t seed) {
    Bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1103515245 + 12345;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// Made once for all cases: lame is the slow part.
class StreamFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const fs::path dir = s_dir->path();
        const auto put = [&](const std::string& name, const Bytes& bytes) {
            testsupport::WriteFileBytes(dir / name, bytes);
        };
        const auto wav = [&](const std::string& name, int channels, int rate, int bits,
                             double seconds, uint32_t seed) {
            const size_t align = size_t(channels * ((bits + 7) / 8));
            testsupport::WriteWav(dir / name, Noise(size_t(seconds * rate) * align, seed), channels,
                                  rate, bits);
        };
        // Three seconds and more: many pieces of the file, at every rate the feed converts.
        wav("mono16-44k.wav", 1, 44100, 16, 3.0, 1);
        wav("stereo16-48k.wav", 2, 48000, 16, 3.0, 2);
        wav("mono16-22k.wav", 1, 22050, 16, 3.0, 3);
        wav("mono8-11k.wav", 1, 11025, 8, 3.0, 4);
        wav("stereo8-48k.wav", 2, 48000, 8, 2.0, 5);
        wav("stereo24-96k.wav", 2, 96000, 24, 2.0, 6);
        wav("three16-44k.wav", 3, 44100, 16, 2.0, 7);
        wav("mono32-8k.wav", 1, 8000, 32, 2.0, 8);
        wav("mono16-1k.wav", 1, 1000, 16, 3.0, 9);
        // Odd sizes: an 8-bit clip of odd length (padded), and stereo data ending inside a
        // frame.
        testsupport::WriteWav(dir / "odd8.wav", Noise(44100 * 2 + 1, 10), 1, 44100, 8);
        testsupport::WriteWav(dir / "ragged16.wav", Noise(4 * 70001 + 3, 11), 2, 44100, 16);
        // An odd-sized chunk before "fmt " and one between "fmt " and "data".
        put("odd-chunks.wav",
            rifftest::Riff("WAVE", {rifftest::Chunk("JUNK", Noise(7, 12)),
                                    rifftest::Chunk("fmt ", rifftest::FmtContent(1, 2, 44100, 16)),
                                    rifftest::Chunk("LIST", Noise(13, 13)),
                                    rifftest::Chunk("data", Noise(4 * 50000, 14))}));
        // The data chunk claims more than the file holds: what is there is analysed.
        put("cut.wav",
            rifftest::Riff("WAVE", {rifftest::Chunk("fmt ", rifftest::FmtContent(1, 1, 44100, 16)),
                                    rifftest::Chunk("data", Noise(2 * 100001, 15), 0x7FFFFFF0)}));
        // ... and claims less: only the declared bytes count.
        put("short-claim.wav",
            rifftest::Riff("WAVE", {rifftest::Chunk("fmt ", rifftest::FmtContent(1, 1, 44100, 16)),
                                    rifftest::Chunk("data", Noise(2 * 100000, 16), 2 * 60001)}));
        put("empty-data.wav",
            rifftest::Riff("WAVE", {rifftest::Chunk("fmt ", rifftest::FmtContent(1, 1, 44100, 16)),
                                    rifftest::Chunk("data", {})}));

        // MP3 made by lame: mono and stereo, resampled, with tags, without the info frame.
        const struct {
            const char* name;
            int channels;
            int rate;
            const char* args;
        } mp3s[] = {
            {"mono-64k", 1, 44100, "-b 64 -m m"},
            {"stereo-128k", 2, 44100, "-b 128"},
            {"stereo-22k", 2, 44100, "-b 64 --resample 22.05"},
            {"mono-48k", 1, 48000, "-b 96 -m m"},
            {"tagged", 2, 44100, "-b 128 --tt Title --ta Artist --add-id3v2 --pad-id3v2-size 3000"},
            {"no-info-frame", 1, 44100, "-b 64 -m m -t"},
            {"vbr", 2, 44100, "-V 4"},
        };
        for (const auto& m : mp3s) {
            const fs::path mp3 =
                mp3test::EncodeToneMp3(dir, m.name, 523.25, m.channels, m.rate, 4.0, m.args);
            s_lameFailed = s_lameFailed || mp3.empty();
        }
        // A stream cut inside a frame, and two streams of different rates and layouts one
        // after the other.
        Bytes mono = testsupport::ReadFileBytes(dir / "mono-64k.mp3");
        put("cut.mp3", Bytes(mono.begin(), mono.begin() + long(mono.size() * 2 / 3 + 77)));
        const Bytes rate48 = testsupport::ReadFileBytes(dir / "mono-48k.mp3");
        const Bytes stereo = testsupport::ReadFileBytes(dir / "stereo-128k.mp3");
        Bytes joined = mono;
        joined.insert(joined.end(), rate48.begin(), rate48.end());
        put("rate-change.mp3", joined);
        joined = mono;
        joined.insert(joined.end(), stereo.begin(), stereo.end());
        put("layout-change.mp3", joined);
        // A tag whose size takes the whole file, and a frame header damaged after the tag.
        Bytes tagOnly = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x7F, 0x7F};
        tagOnly.resize(tagOnly.size() + 0x3FFF + 4, 0);
        put("tag-only.mp3", tagOnly);

        put("empty.wav", {});
        put("empty.mp3", {});
        put("garbage.wav", Bytes(3000, 0x42));
        put("garbage.mp3", Noise(3000, 17));
        fs::copy_file(dir / "mono16-44k.wav", dir / "wav-named.mp3");
        fs::copy_file(dir / "mono-64k.mp3", dir / "mp3-named.wav");
        fs::copy_file(dir / "mono16-44k.wav", dir / "tone.flac");
        Bytes floatWav = testsupport::ReadFileBytes(dir / "mono16-44k.wav");
        floatWav[20] = 3;  // format tag
        put("float.wav", floatWav);
        Bytes noRate = testsupport::ReadFileBytes(dir / "mono16-44k.wav");
        std::fill(noRate.begin() + 24, noRate.begin() + 28, 0);
        put("no-rate.wav", noRate);
        // A header that breaks off before the data chunk.
        put("header-only.wav", Bytes(noRate.begin(), noRate.begin() + 30));
        fs::create_directory(dir / "folder.wav");
        fs::copy_file(dir / "mono16-44k.wav", dir / "w");
        fs::copy_file(dir / "stereo-128k.mp3", dir / "m");
        put("g", Bytes(100, 0x42));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(s_lameFailed) << "lame could not make the fixtures"; }

    static TempDir* s_dir;
    static bool s_lameFailed;
};
TempDir* StreamFixture::s_dir = nullptr;
bool StreamFixture::s_lameFailed = false;

// A file name as a test name: every character but letters and digits becomes '_'.
std::string FileTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
    return name;
}

class StreamMatchesWholeFile : public StreamFixture,
                               public ::testing::WithParamInterface<const char*> {};

// Whole analysis blocks, and small blocks of a prime size that end at every kind of place
// in the file's pieces and frames; held and interpolated (which reads a frame further).
TEST_P(StreamMatchesWholeFile, SameBlocksAndFailures) {
    const fs::path path = s_dir->path() / GetParam();
    for (FeedResampling resampling : {FeedResampling::Hold, FeedResampling::Linear}) {
        for (size_t blockSamples : {size_t(kFeedSamples), size_t(331)}) {
            SCOPED_TRACE("blocks of " + std::to_string(blockSamples) +
                         (resampling == FeedResampling::Linear ? ", interpolated" : ", held"));
            const Outcome whole = WholeFile(path, blockSamples, resampling);
            const Outcome streamed = Streamed(path, blockSamples, resampling);
            ExpectSameOutcome(whole, streamed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Wav, StreamMatchesWholeFile,
                         ::testing::Values("mono16-44k.wav", "stereo16-48k.wav", "mono16-22k.wav",
                                           "mono8-11k.wav", "stereo8-48k.wav", "stereo24-96k.wav",
                                           "three16-44k.wav", "mono32-8k.wav", "mono16-1k.wav",
                                           "odd8.wav", "ragged16.wav", "odd-chunks.wav", "cut.wav",
                                           "short-claim.wav", "empty-data.wav"),
                         FileTestName);

INSTANTIATE_TEST_SUITE_P(Mp3, StreamMatchesWholeFile,
                         ::testing::Values("mono-64k.mp3", "stereo-128k.mp3", "stereo-22k.mp3",
                                           "mono-48k.mp3", "tagged.mp3", "no-info-frame.mp3",
                                           "vbr.mp3", "cut.mp3", "rate-change.mp3",
                                           "layout-change.mp3"),
                         FileTestName);

// Files that cannot be read give the same failures, with the same reasons, in the same order.
INSTANTIATE_TEST_SUITE_P(Refused, StreamMatchesWholeFile,
                         ::testing::Values("missing.wav", "missing.mp3", "empty.wav", "empty.mp3",
                                           "garbage.wav", "garbage.mp3", "wav-named.mp3",
                                           "mp3-named.wav", "tone.flac", "float.wav", "no-rate.wav",
                                           "header-only.wav", "folder.wav", "tag-only.mp3"),
                         FileTestName);

// The failures themselves, so that a change to both paths at once does not go unseen.
TEST_F(StreamFixture, RefusalsSayWhy) {
    const struct {
        const char* file;
        std::string failures;
    } cases[] = {
        {"missing.wav", "[Can not open file. (No such file or directory)]"},
        {"missing.mp3", "[Can not open mp3 file. (No such file or directory)]"},
        {"empty.mp3", "[Can not read format of mp3.]"},
        {"empty.wav", "[Is not wav file.]"},
        {"wav-named.mp3", "[Can not read format of mp3.]"},
        {"float.wav", "[Is not PCM format (16-bit floating point, not 32 or 64)]"},
        {"folder.wav", "[Can not open file. (Is a directory)]"},
        {"tone.flac", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<DecodeFailure> failures;
        AudioFileStream stream;
        EXPECT_EQ(stream.Open(s_dir->path() / c.file, failures), kLoadedNone);
        EXPECT_EQ(Describe(failures), c.failures);
        int16_t block[16];
        EXPECT_FALSE(stream.NextBlock(block, 16));
    }
}

// A name of five characters or fewer is tried as MP3, then as WAV, whatever it ends in.
TEST_F(StreamFixture, ShortNamesAreTriedAsMp3ThenWav) {
    const fs::path previous = fs::current_path();
    fs::current_path(s_dir->path());
    const struct {
        const char* file;
        int kind;
    } cases[] = {{"w", kLoadedWav}, {"m", kLoadedMp3}, {"g", kLoadedNone}, {"gone", kLoadedNone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome whole = WholeFile(c.file, kFeedSamples, FeedResampling::Hold);
        const Outcome streamed = Streamed(c.file, kFeedSamples, FeedResampling::Hold);
        EXPECT_EQ(streamed.kind, c.kind);
        ExpectSameOutcome(whole, streamed);
    }
    fs::current_path(previous);
}

// Opening again starts afresh: nothing of the previous file is left in the blocks.
TEST_F(StreamFixture, ReopeningStartsFromTheNewFilesBeginning) {
    const fs::path dir = s_dir->path();
    AudioFileStream stream;
    std::vector<DecodeFailure> failures;
    std::vector<int16_t> block(kFeedSamples);
    ASSERT_EQ(stream.Open(dir / "stereo-128k.mp3", failures), kLoadedMp3);
    ASSERT_TRUE(stream.NextBlock(block.data(), block.size()));
    ASSERT_EQ(stream.Open(dir / "stereo16-48k.wav", failures), kLoadedWav);
    std::vector<int16_t> streamed;
    while (stream.NextBlock(block.data(), block.size()))
        streamed.insert(streamed.end(), block.begin(), block.end());
    EXPECT_TRUE(streamed ==
                WholeFile(dir / "stereo16-48k.wav", kFeedSamples, FeedResampling::Hold).samples);
    EXPECT_TRUE(failures.empty()) << Describe(failures);
}

}  // namespace

// Read as PCM for playing: from the start and from places in the middle the bytes are the
// whole-file loader's, and the length known at opening is the clip's.
class PcmMatchesWholeFile : public StreamFixture,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(PcmMatchesWholeFile, FromEveryStartingPlace) {
    const fs::path path = s_dir->path() / GetParam();
    PcmClip clip;
    std::vector<DecodeFailure> ignored;
    ASSERT_NE(LoadAudioFile(path, clip, ignored), kLoadedNone);
    const uint64_t frame = clip.format.nBlockAlign;
    AudioFileStream stream;
    ASSERT_NE(stream.Open(path, ignored), kLoadedNone);
    EXPECT_EQ(stream.ExpectedLength(), clip.length);
    for (const double part : {0.0, 0.37, 0.9, 1.0}) {
        SCOPED_TRACE(part);
        const uint64_t from = uint64_t(double(clip.length / frame) * part) * frame;
        if (part > 0) {
            ASSERT_TRUE(stream.SeekPcm(from));
        }
        std::vector<uint8_t> read;
        uint8_t piece[5000];  // not a multiple of any frame
        while (const size_t got = stream.ReadPcm(piece, sizeof piece)) {
            read.insert(read.end(), piece, piece + got);
        }
        read.resize(std::min<size_t>(read.size(), clip.length - from));
        ASSERT_EQ(read.size(), clip.length - from);
        if (path.extension() == ".wav" || part == 0) {
            EXPECT_TRUE(read == std::vector<uint8_t>(clip.data.begin() + long(from),
                                                     clip.data.begin() + long(clip.length)));
            continue;
        }
        // After a jump into an MP3 the decoder lacks the frames before: the first two frames'
        // worth may click a little, the rest is the same sound to the last bit or so.
        int largest = 0;
        for (size_t i = size_t(2 * 1152 * frame); i + 1 < read.size(); i += 2) {
            const int a = int16_t(read[i] | read[i + 1] << 8);
            const int b = int16_t(clip.data[from + i] | clip.data[from + i + 1] << 8);
            largest = std::max(largest, std::abs(a - b));
        }
        EXPECT_LE(largest, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PcmMatchesWholeFile,
                         ::testing::Values("stereo24-96k.wav", "cut.wav", "mono-64k.mp3",
                                           "stereo-128k.mp3", "vbr.mp3", "no-info-frame.mp3"),
                         FileTestName);
