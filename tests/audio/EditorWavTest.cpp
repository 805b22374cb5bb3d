// WAV files as audio editors write them: the extensible header (24-bit and multichannel
// files above all), IEEE float samples, and headers whose numbers do not fit together. Each
// file is read whole and streamed, which must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/AudioFileLoader.h"
#include "audio/AudioFileStream.h"
#include "audio/PlayerFeed.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WavHeader;

// Half of full scale, so the feed's level shows whether the samples were read as what they are.
constexpr double kLevel = 0.5;
// Matches the 440 Hz that the sox command synthesises, so files from both sources can share one
// expected level.
constexpr double kToneHz = 440.0;

// The signal of every file: a tone on every channel, interleaved.
std::vector<double> Tone(int channels, int rate, double seconds) {
    // Sample values run from -0.5 to 0.5, not in integer units; EncodeSamples turns them into the
    // bytes of the wanted encoding.
    std::vector<double> out;
    // The loop counts frames, not samples: one second at 44100 Hz is 44100 frames, which gives
    // 264600 samples with six channels.
    for (int n = 0; n < int(seconds * rate); ++n) {
        const double v = kLevel * std::sin(2.0 * std::numbers::pi * kToneHz * n / rate);
        // One value is repeated across the frame, so the channels are identical and the test can
        // expect the same peak and RMS for 1, 2, 4 and 6 channels.
        out.insert(out.end(), size_t(channels), v);
    }
    return out;
}

// With -n sox takes no input file, so the options describe the output and the synth effect
// supplies one second of tone. The quotes keep a path with spaces in one piece. Sox's own output
// is discarded, which leaves the exit status as the sole sign of failure.
bool Sox(const fs::path& file, const std::string& options) {
    const std::string cmd =
        "sox -n " + options + " '" + file.string() + "' synth 1 sine 440 vol 0.5 >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Brackets mark where one failure ends and the next begins, so a comparison with the whole string
// also catches an extra failure. An empty list gives an empty string.
std::string Describe(const std::vector<DecodeFailure>& failures) {
    std::string text;
    for (const DecodeFailure& f : failures) text += "[" + DecodeFailureText(f) + "]";
    return text;
}

// The outcome of reading one file, in the same shape for both ways of reading, so that the tests
// can compare them field by field.
struct Read {
    int kind = kLoadedNone;
    std::string failures;
    WAVEFORMATEX format;
    std::vector<int16_t> feed;  // whole blocks of kFeedSamples
};

// Loads the file into a clip and then cuts the clip into feed blocks. There is no early return:
// after a refused load the feed step still runs on the clip as the loader left it, so it has to
// cope with that state.
Read Whole(const fs::path& path) {
    Read r;
    PcmClip clip;
    std::vector<DecodeFailure> failures;
    r.kind = LoadAudioFile(path, clip, failures);
    r.failures = Describe(failures);
    r.format = clip.format;
    ForEachFeedBlock(clip.format, clip.data.data(), clip.length, kFeedSamples,
                     [&](uint64_t, const int16_t* block) {
                         r.feed.insert(r.feed.end(), block, block + kFeedSamples);
                     });
    return r;
}

// The counterpart of Whole: opens the file and pulls blocks until NextBlock returns false. The
// loop has no other exit, so NextBlock must also return false after a refused Open. The failures
// are turned into text before the first block is pulled and therefore cover opening alone.
Read Streamed(const fs::path& path) {
    Read r;
    AudioFileStream stream;
    std::vector<DecodeFailure> failures;
    r.kind = stream.Open(path, failures);
    r.failures = Describe(failures);
    r.format = stream.Format();
    // One buffer serves all the calls; its contents are appended to the feed before the next call
    // overwrites them.
    std::vector<int16_t> block(kFeedSamples);
    while (stream.NextBlock(block.data(), block.size())) {
        r.feed.insert(r.feed.end(), block.begin(), block.end());
    }
    return r;
}

// Holds the directory of generated files that its tests share. The files are written once for the
// suite and the tests just read them, so a test that changed one would affect the others.
class EditorWavTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new testsupport::TempDir;
        const fs::path dir = s_dir->path();
        // The chain stops at the first sox run that fails. The result is kept in a flag, which
        // SetUp checks before each test.
        s_soxFailed =
            !Sox(dir / "sox-24bit-96k-stereo.wav", "-r 96000 -b 24 -c 2") ||
            !Sox(dir / "sox-16bit-4ch.wav", "-r 44100 -b 16 -c 4") ||
            !Sox(dir / "sox-float32.wav", "-r 44100 -e floating-point -b 32 -c 1") ||
            !Sox(dir / "sox-float64-stereo.wav", "-r 48000 -e floating-point -b 64 -c 2") ||
            !Sox(dir / "sox-8bit.wav", "-r 22050 -b 8 -c 1");
        // Takes channels and rate from the header, so the samples fit what the header declares.
        // isFloat is passed separately and has to agree with the tag: true for tag 3, false for
        // tag 1. Fields left out keep WavHeader's defaults, which the table below expects to be
        // one channel at 44100 Hz.
        const auto own = [&](const char* name, const WavHeader& h, bool isFloat) {
            testsupport::WriteWav(
                dir / name, h,
                testsupport::EncodeSamples(Tone(h.channels, h.rate, 1.0), h.bits, isFloat));
        };
        own("pcm16-extensible.wav", {.tag = 1, .bits = 16, .extensible = true}, false);
        own("pcm24-extensible-96k-stereo.wav",
            {.tag = 1, .channels = 2, .rate = 96000, .bits = 24, .extensible = true}, false);
        own("pcm32-extensible.wav", {.tag = 1, .bits = 32, .extensible = true}, false);
        own("float32.wav", {.tag = 3, .bits = 32}, true);
        own("float64.wav", {.tag = 3, .channels = 2, .rate = 48000, .bits = 64}, true);
        own("float32-extensible.wav", {.tag = 3, .channels = 2, .bits = 32, .extensible = true},
            true);
        own("float64-extensible.wav", {.tag = 3, .channels = 6, .bits = 64, .extensible = true},
            true);
        own("pcm8.wav", {.tag = 1, .rate = 11025, .bits = 8}, false);

        // Headers whose numbers do not fit together.
        const auto bytes = testsupport::EncodeSamples(Tone(1, 44100, 1.0), 16, false);
        // The headers from here on share the same 16-bit mono bytes, so the differences lie in the
        // header. One channel of 24 bits needs 3 bytes per block, but this one declares 2.
        testsupport::WriteWav(dir / "bits24-align2.wav", {.bits = 24, .blockAlign = 2}, bytes);
        testsupport::WriteWav(dir / "bits16-align3.wav", {.bits = 16, .blockAlign = 3}, bytes);
        testsupport::WriteWav(dir / "stereo16-align2.wav",
                              {.channels = 2, .bits = 16, .blockAlign = 2}, bytes);
        // Twelve bits rounded up to whole bytes take 2 bytes, so the block align fits and the bit
        // depth itself is what gets refused.
        testsupport::WriteWav(dir / "bits12.wav", {.bits = 12, .blockAlign = 2}, bytes);
        testsupport::WriteWav(dir / "float16.wav", {.tag = 3, .bits = 16}, bytes);
        testsupport::WriteWav(dir / "float32-align2.wav", {.tag = 3, .bits = 32, .blockAlign = 2},
                              bytes);
        testsupport::WriteWav(dir / "pcm64-extensible.wav",
                              {.tag = 1, .bits = 64, .extensible = true}, bytes);
        // An extensible file of another encoding (ADPCM), and one cut before its subformat.
        testsupport::WriteWav(dir / "adpcm-extensible.wav",
                              {.tag = 2, .bits = 16, .extensible = true}, bytes);
        // Built by hand because FmtContent stops after the 16 basic bytes. The tag 0xFFFE
        // announces an extensible header, yet the chunk ends before the extension that would hold
        // the subformat.
        testsupport::WriteFileBytes(
            dir / "extensible-without-subformat.wav",
            rifftest::Riff("WAVE",
                           {rifftest::Chunk("fmt ", rifftest::FmtContent(0xFFFE, 1, 44100, 16)),
                            rifftest::Chunk("data", bytes)}));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a missing sox is reported as
    // such and not as a series of unreadable files.
    void SetUp() override { ASSERT_FALSE(s_soxFailed) << "sox could not make the fixtures"; }

    static testsupport::TempDir* s_dir;
    static bool s_soxFailed;
};
testsupport::TempDir* EditorWavTest::s_dir = nullptr;
bool EditorWavTest::s_soxFailed = false;

// Each file reads as its encoding: a 440 Hz tone at half scale in the feed, whole and streamed
// alike, with the format it has once the extensible header is resolved.
TEST_F(EditorWavTest, ExtensibleAndFloatFilesReadAsTheirSamples) {
    const struct {
        const char* file;
        uint16_t tag;
        int channels;
        uint32_t rate;
        int bits;
    } cases[] = {
        {"sox-24bit-96k-stereo.wav", kWaveFormatPcm, 2, 96000, 24},
        {"sox-16bit-4ch.wav", kWaveFormatPcm, 4, 44100, 16},
        {"sox-float32.wav", kWaveFormatIeeeFloat, 1, 44100, 32},
        {"sox-float64-stereo.wav", kWaveFormatIeeeFloat, 2, 48000, 64},
        {"sox-8bit.wav", kWaveFormatPcm, 1, 22050, 8},
        {"pcm16-extensible.wav", kWaveFormatPcm, 1, 44100, 16},
        {"pcm24-extensible-96k-stereo.wav", kWaveFormatPcm, 2, 96000, 24},
        {"pcm32-extensible.wav", kWaveFormatPcm, 1, 44100, 32},
        {"float32.wav", kWaveFormatIeeeFloat, 1, 44100, 32},
        {"float64.wav", kWaveFormatIeeeFloat, 2, 48000, 64},
        {"float32-extensible.wav", kWaveFormatIeeeFloat, 2, 44100, 32},
        {"float64-extensible.wav", kWaveFormatIeeeFloat, 6, 44100, 64},
        {"pcm8.wav", kWaveFormatPcm, 1, 11025, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Read whole = Whole(s_dir->path() / c.file);
        // Fatal, since format and feed mean nothing without a loaded file; it also ends the loop,
        // leaving later files unchecked.
        ASSERT_EQ(whole.kind, kLoadedWav) << whole.failures;
        EXPECT_EQ(whole.format.wFormatTag, c.tag);
        EXPECT_EQ(whole.format.nChannels, c.channels);
        EXPECT_EQ(whole.format.nSamplesPerSec, c.rate);
        EXPECT_EQ(whole.format.wBitsPerSample, c.bits);
        // For example, 2 channels of 24 bits give 2 * 24 / 8 = 6 bytes, and 6 channels of 64 bits
        // give 48.
        EXPECT_EQ(whole.format.nBlockAlign, c.channels * c.bits / 8);
        // Five whole blocks in one second of sound.
        ASSERT_EQ(whole.feed.size(), 5u * kFeedSamples);
        // Summed as double because eight squares of 16384 already exceed a 32-bit int.
        double sum = 0;
        int16_t peak = 0;
        for (int16_t v : whole.feed) {
            sum += double(v) * v;
            peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
        }
        // Half scale: a peak of 16384 and the RMS of a sine, within what 8 bits resolve.
        EXPECT_NEAR(peak, 16384, 300);
        // The expected RMS is about 11585. The tolerance of 300 is a little more than one 8-bit
        // step, which is 256 on the 16-bit scale.
        EXPECT_NEAR(std::sqrt(sum / double(whole.feed.size())), 16384 / std::sqrt(2.0), 300);

        const Read streamed = Streamed(s_dir->path() / c.file);
        EXPECT_EQ(streamed.kind, whole.kind);
        EXPECT_EQ(streamed.failures, "");
        EXPECT_EQ(streamed.format, whole.format);
        // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not the
        // sample values.
        EXPECT_TRUE(streamed.feed == whole.feed) << "streamed feed differs";
    }
}

// Float samples read as the integers of the same value do; values beyond full scale are
// limited, and a NaN is silence.
TEST(FloatSamples, ReadAsTheTwentyFourBitIntegerOfTheSameValue) {
    // 1e-9 lies far below one 24-bit step, about 1.2e-7, so the pair tests both signs right next
    // to zero.
    for (const double v :
         {0.0, 0.5, -0.5, 0.25, 1.0 / 3.0, -1.0 / 3.0, 0.999, -1.0, 1e-9, -1e-9, 0.123456}) {
        SCOPED_TRACE(v);
        const auto as24 = testsupport::EncodeSamples({v}, 24, false);
        const int16_t expected = SampleToPcm16(as24.data(), 3, false);
        for (const int bits : {32, 64}) {
            const auto bytes = testsupport::EncodeSamples({v}, bits, true);
            // The second argument is the sample's width in bytes, 4 or 8 here and 3 above. A
            // difference of 1 is allowed for rounding.
            EXPECT_NEAR(SampleToPcm16(bytes.data(), size_t(bits / 8), true), expected, 1) << bits;
        }
    }
    // The range is lopsided: -1.0 maps to -32768 exactly, while 1.0 would be 32768 and has to stop
    // at 32767. 1e300 does not fit a 32-bit float, so the 64-bit pass alone can carry that value
    // itself.
    const struct {
        double value;
        int16_t expected;
    } limits[] = {{1.0, 32767},      {-1.0, -32768},      {2.5, 32767},
                  {-7.0, -32768},    {1e300, 32767},      {-1e300, -32768},
                  {INFINITY, 32767}, {-INFINITY, -32768}, {NAN, 0}};
    for (const auto& c : limits) {
        SCOPED_TRACE(c.value);
        for (const int bits : {32, 64}) {
            const auto bytes = testsupport::EncodeSamples({c.value}, bits, true);
            EXPECT_EQ(SampleToPcm16(bytes.data(), size_t(bits / 8), true), c.expected) << bits;
        }
    }
}

// A header that describes no real recording is refused with the reason, whole and streamed
// alike; so is an extensible file whose subformat is neither PCM nor float.
TEST_F(EditorWavTest, HeadersThatDoNotFitTogetherAreRefusedWithTheReason) {
    // The expected texts include the brackets from Describe, so exactly one failure must be
    // reported. 65534 is 0xFFFE in decimal, and the subformat's leading 00000002 is the tag 2
    // given to the ADPCM file.
    const struct {
        const char* file;
        const char* failure;
    } cases[] = {
        {"bits24-align2.wav", "[Is not PCM format (block align 2, not 3 (1 channel of 24 bits))]"},
        {"bits16-align3.wav", "[Is not PCM format (block align 3, not 2 (1 channel of 16 bits))]"},
        {"stereo16-align2.wav",
         "[Is not PCM format (block align 2, not 4 (2 channels of 16 bits))]"},
        {"bits12.wav", "[Is not PCM format (12 bits per sample, not whole bytes)]"},
        {"float16.wav", "[Is not PCM format (16-bit floating point, not 32 or 64)]"},
        {"float32-align2.wav", "[Is not PCM format (block align 2, not 4 (1 channel of 32 bits))]"},
        {"pcm64-extensible.wav", "[Is not PCM format (64 bits per sample, more than 32)]"},
        {"adpcm-extensible.wav",
         "[Is not PCM format (format tag 65534, subformat "
         "00000002-0000-0010-8000-00aa00389b71)]"},
        {"extensible-without-subformat.wav",
         "[Is not PCM format (format tag 65534 without its subformat)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Read whole = Whole(s_dir->path() / c.file);
        // Not fatal, so one wrongly accepted file does not hide the results of the rest.
        EXPECT_EQ(whole.kind, kLoadedNone);
        EXPECT_EQ(whole.failures, c.failure);
        const Read streamed = Streamed(s_dir->path() / c.file);
        EXPECT_EQ(streamed.kind, kLoadedNone);
        EXPECT_EQ(streamed.failures, c.failure);
    }
}

}  // namespace
