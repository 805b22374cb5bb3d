/*
 * Runs the MP3 decoder on tones encoded by lame, on damaged streams, on random bytes and on
 * formats it must refuse, and checks the PCM that comes out. DecodeFile chains ReadMp3File and
 * DecodeMp3, so the decoder gets the format and audio range the reader located. A good result is
 * judged by length, block alignment and pitch, a refused one by a clip reset to its empty state.
 * Output clips often start out filled with stale values, so a result that was merely left
 * untouched cannot pass.
 */
#include "audio/Mp3Decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/Mp3File.h"
#include "audio/Mp3Header.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// Assumes 16-bit samples and does no bounds check, so the frame must lie inside the clip. In
// stereo with a block of 4 bytes, frame 3 of channel 1 starts at byte 3 * 4 + 2 = 14.
int16_t SampleAt(const PcmClip& clip, size_t frame, int channel) {
    const size_t at = frame * clip.format.nBlockAlign + size_t(channel) * 2;
    // The shift binds tighter than the or, giving low byte first. Bytes 0xFF 0xFF become 0xFFFF
    // and then -1.
    return int16_t(uint16_t(clip.data[at] | clip.data[at + 1] << 8));
}

// Frequency from rising zero crossings over the middle half of one channel: robust enough
// for a clean sine, and off by an octave or more if samples are dropped, doubled or mixed.
double ZeroCrossingHz(const PcmClip& clip, int channel) {
    // The middle half avoids the encoder's delay, its padding and the edges of the tone. 66150
    // frames give the range 16537 to 49612, which is 33075 frames or 0.75 s at 44100 Hz.
    const size_t frames = clip.length / clip.format.nBlockAlign;
    const size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Zero counts as the upper side, so a run such as -1, 0, 1 is one crossing and not two.
        if (SampleAt(clip, i - 1, channel) < 0 && SampleAt(clip, i, channel) >= 0) {
            ++crossings;
        }
    }
    return crossings * double(clip.format.nSamplesPerSec) / double(to - from);
}

// A read error returns before DecodeMp3 runs and leaves the clip as the caller passed it.
DecodeError DecodeFile(const std::filesystem::path& path, PcmClip& clip) {
    Mp3File file;
    const DecodeError error = ReadMp3File(path, file);
    if (error != DecodeError::kNone) {
        return error;
    }
    return DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip);
}

// A clip that is not empty, to show that a failed decode releases what was there.
PcmClip StaleClip() {
    PcmClip clip;
    clip.format.nChannels = 7;
    clip.data.assign(64, 0x55);
    clip.length = 64;
    return clip;
}

// Capacity is checked because clearing a vector keeps its storage; a failed decode has to give the
// memory back.
void ExpectEmpty(const PcmClip& clip) {
    EXPECT_EQ(clip.length, 0u);
    EXPECT_EQ(clip.data.capacity(), 0u);
    EXPECT_EQ(clip.format, WAVEFORMATEX{});
}

// The rate is given twice, in Hz here and in kHz inside lameArgs, and the two must agree because
// the decoded format is compared with rate.
struct EncodingCase {
    std::string name;
    int channels;
    int rate;
    std::string lameArgs;
    // lame's info frame lets the decoder trim the encoder delay and padding exactly. Frames
    // too small to hold it leave both in: up to two frames more.
    double lengthTolerance;
};

void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class Mp3DecoderReal : public ::testing::TestWithParam<EncodingCase> {
protected:
    TempDir dir;
};

TEST_P(Mp3DecoderReal, DecodesLameOutputToTheRightLengthAndPitch) {
    const EncodingCase& c = GetParam();
    constexpr double kSeconds = 1.5;
    const auto mp3 =
        mp3test::EncodeToneMp3(dir.path(), "tone", 440.0, c.channels, c.rate, kSeconds, c.lameArgs);
    ASSERT_FALSE(mp3.empty()) << "lame failed";

    PcmClip clip = StaleClip();
    ASSERT_EQ(DecodeFile(mp3, clip), DecodeError::kNone);
    const uint16_t align = uint16_t(2 * c.channels);
    EXPECT_EQ(clip.format, rifftest::PcmFormat(uint16_t(c.channels), uint32_t(c.rate), 16));
    ASSERT_EQ(clip.format.nBlockAlign, align);
    // The valid part is given by length, not by the size of data, which may be larger.
    ASSERT_LE(clip.length, clip.data.size());
    EXPECT_EQ(clip.length % align, 0u);

    const double frames = double(clip.length / align);
    EXPECT_NEAR(frames, kSeconds * c.rate, c.lengthTolerance);

    // Over a window of 0.75 s one crossing more or less moves the result by about 1.33 Hz, so 2.0
    // Hz tolerates a single miscount.
    EXPECT_NEAR(ZeroCrossingHz(clip, 0), 440.0, 2.0);
    // The right channel carries a different tone, so swapped or mixed channels are noticed.
    if (c.channels == 2) {
        EXPECT_NEAR(ZeroCrossingHz(clip, 1), 660.0, 2.0);
    }
}

// A tolerance of 0 demands the exact count: 1.5 s at 44100 Hz is 66150 frames. The last row
// expects 24000 frames, give or take 2304.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp3DecoderReal,
    ::testing::Values(EncodingCase{"Mono44k", 1, 44100, "-b 128 --resample 44.1", 0},
                      EncodingCase{"Stereo44k", 2, 44100, "-b 128 --resample 44.1", 0},
                      EncodingCase{"Stereo48kAt192k", 2, 48000, "-b 192 --resample 48", 0},
                      EncodingCase{"Mpeg2Mono22k", 1, 22050, "-b 64 --resample 22.05", 0},
                      EncodingCase{"VariableBitrate", 2, 44100, "-V 4 --resample 44.1", 0},
                      EncodingCase{"Mpeg2Stereo16kWithoutInfoFrame", 2, 16000,
                                   "-b 32 --resample 16", 2304}),
    [](const auto& info) { return info.param.name; });

// Damaged streams: whatever decodes before the damage is kept.
class Mp3DecoderDamaged : public ::testing::Test {
protected:
    // The undamaged decode is the yardstick for the tests below. A fatal failure here keeps the
    // test body from running.
    void SetUp() override {
        const auto mp3 = mp3test::EncodeToneMp3(dir.path(), "tone", 440.0, 2, 44100, 2.0, "-b 128");
        ASSERT_FALSE(mp3.empty()) << "lame failed";
        ASSERT_EQ(ReadMp3File(mp3, file), DecodeError::kNone);
        ASSERT_EQ(DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, whole),
                  DecodeError::kNone);
    }

    // Divides by the block alignment, so call it only on a clip whose decode has succeeded.
    size_t Frames(const PcmClip& clip) const { return clip.length / clip.format.nBlockAlign; }

    TempDir dir;
    Mp3File file;
    PcmClip whole;
};

TEST_F(Mp3DecoderDamaged, StreamCutInsideAFrameKeepsTheDecodedPart) {
    // An exact-size copy, so the decoder's reads are checked against the real end.
    const Bytes half(file.AudioData(), file.AudioData() + file.audio.length / 2 + 101);
    PcmClip clip;
    ASSERT_EQ(DecodeMp3(file.audio.format, half.data(), half.size(), clip), DecodeError::kNone);
    EXPECT_EQ(clip.length % clip.format.nBlockAlign, 0u);
    // The bounds leave room around one half for a lost last frame and for delay that was not
    // trimmed.
    EXPECT_GT(Frames(clip), Frames(whole) * 4 / 10);
    EXPECT_LT(Frames(clip), Frames(whole) * 6 / 10);
    // Real audio, not noise: the decoder may give up trimming on a cut stream, but the tones
    // are there.
    EXPECT_NEAR(ZeroCrossingHz(clip, 0), 440.0, 2.0);
    EXPECT_NEAR(ZeroCrossingHz(clip, 1), 660.0, 2.0);
}

TEST_F(Mp3DecoderDamaged, ZeroedMiddleKeepsAtLeastTheAudioBeforeIt) {
    Bytes bytes(file.AudioData(), file.AudioData() + file.audio.length);
    // 2000 bytes are longer than four frames of about 417 bytes, so whole frames vanish along with
    // their headers. There is no upper bound on the result below, as the decoder may resume after
    // the gap.
    std::memset(bytes.data() + bytes.size() / 2, 0, 2000);
    PcmClip clip;
    ASSERT_EQ(DecodeMp3(file.audio.format, bytes.data(), bytes.size(), clip), DecodeError::kNone);
    EXPECT_GT(Frames(clip), Frames(whole) * 45 / 100);
    EXPECT_LE(clip.length, clip.data.size());
}

TEST(Mp3DecoderTest, RandomBytesAfterAValidHeaderNeverBreakTheDecoder) {
    // The fixed seed makes each run see the same 200 inputs, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 200; ++round) {
        Bytes bytes = {0xFF, 0xFB, 0x90, 0x40};
        const size_t extra = random() % 3000;
        for (size_t i = 0; i < extra; ++i) {
            bytes.push_back(uint8_t(random()));
        }
        const auto format = ParseMp3FrameHeader(bytes.data(), bytes.size());
        ASSERT_TRUE(format);
        PcmClip clip = StaleClip();
        // Either outcome is accepted, but it must be consistent: usable audio, or kMp3Convert with
        // an emptied clip.
        const DecodeError error = DecodeMp3(*format, bytes.data(), bytes.size(), clip);
        if (error == DecodeError::kNone) {
            EXPECT_EQ(clip.format.nChannels, 2);
            EXPECT_GT(clip.length, 0u);
            EXPECT_EQ(clip.length % 4, 0u);
            EXPECT_LE(clip.length, clip.data.size());
            // Keeps memory in proportion to the input: the expansion limit plus one frame of 1152
            // samples at 4 bytes each.
            EXPECT_LE(clip.data.size(), bytes.size() * kMp3MaxOutputExpansion + 1152 * 4);
        } else {
            EXPECT_EQ(error, DecodeError::kMp3Convert);
            ExpectEmpty(clip);
        }
    }
}

TEST(Mp3DecoderTest, FormatsAndBuffersTheDecoderCannotOpen) {
    const Bytes header = {0xFF, 0xFB, 0x90, 0x40};
    const MPEGLAYER3WAVEFORMAT good = *ParseMp3FrameHeader(header.data(), header.size());
    // Changes only these two fields, so the rest still describes a good stream and the refusal
    // comes from the field under test.
    auto with = [&good](uint16_t channels, uint32_t rate) {
        MPEGLAYER3WAVEFORMAT f = good;
        f.wfx.nChannels = channels;
        f.wfx.nSamplesPerSec = rate;
        return f;
    };
    struct Case {
        const char* name;
        MPEGLAYER3WAVEFORMAT format;
        const uint8_t* data;
        size_t length;
    };
    // The null row claims 100 bytes, so a length check alone would not catch it.
    const Case cases[] = {
        {"header only", good, header.data(), header.size()},
        {"no data", good, header.data(), 0},
        {"null data", good, nullptr, 100},
        {"no channels", with(0, 44100), header.data(), header.size()},
        {"three channels", with(3, 44100), header.data(), header.size()},
        {"zero rate", with(2, 0), header.data(), header.size()},
        {"rate no decoder knows", with(2, 12345), header.data(), header.size()},
    };
    for (const Case& c : cases) {
        PcmClip clip = StaleClip();
        EXPECT_EQ(DecodeMp3(c.format, c.data, c.length, clip), DecodeError::kMp3Convert) << c.name;
        ExpectEmpty(clip);
    }
}

}  // namespace
