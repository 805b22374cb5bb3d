/*
 * Checks how the four bytes of an MP3 frame header turn into an MPEGLAYER3WAVEFORMAT or are
 * refused. Two reference headers are compared in detail, then one table covers accepted variations
 * and another covers refusals. Parse hands the parser a fixed array of four bytes, so the tables
 * vary only the bits; short and null input is tested by calling the parser directly.
 */
#include "audio/Mp3Header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "AudioFixtures.h"

namespace {

using Header = std::array<uint8_t, 4>;

std::optional<MPEGLAYER3WAVEFORMAT> Parse(const Header& h) {
    return ParseMp3FrameHeader(h.data(), h.size());
}

// The two reference headers, checked field by field.
TEST(Mp3HeaderTest, Mpeg1At128kJointStereoFillsEveryField) {
    const auto f = Parse({0xFF, 0xFB, 0x90, 0x40});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->wfx.wFormatTag, 0x0055);
    EXPECT_EQ(f->wfx.nChannels, 2);
    EXPECT_EQ(f->wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(f->wfx.nAvgBytesPerSec, 16000u);
    EXPECT_EQ(f->wfx.nBlockAlign, 1);
    EXPECT_EQ(f->wfx.wBitsPerSample, 0);
    // Counts the bytes that follow the WAVEFORMATEX part: 2 for wID, 4 for fdwFlags and 2 for each
    // of the three last fields, 12 in all.
    EXPECT_EQ(f->wfx.cbSize, 12);
    EXPECT_EQ(f->wID, 1);
    EXPECT_EQ(f->fdwFlags, 2u);
    // 144 * 128000 / 44100 is 417.96, rounded down. The padding bit is clear in 0x90, which goes
    // with flag value 2 above.
    EXPECT_EQ(f->nBlockSize, 417);
    EXPECT_EQ(f->nFramesPerBlock, 1);
    EXPECT_EQ(f->nCodecDelay, 1393);
}

// In 0x82 the bitrate index is 8, 64 kbit/s for MPEG-2, and the padding bit is set. 144 * 64000 /
// 22050 rounds down to 417, the padding byte makes it 418, and the flags become 1.
TEST(Mp3HeaderTest, Mpeg2At64kWithPaddingCountsThePaddingByte) {
    const auto f = Parse({0xFF, 0xF3, 0x82, 0xC0});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->wfx.nChannels, 1);
    EXPECT_EQ(f->wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(f->wfx.nAvgBytesPerSec, 8000u);
    EXPECT_EQ(f->fdwFlags, 1u);
    EXPECT_EQ(f->nBlockSize, 418);
    EXPECT_EQ(f->wfx.wFormatTag, 0x0055);
    EXPECT_EQ(f->nCodecDelay, 1393);
}

// One header with the values expected from it; avgBytes is the bitrate divided by 8, so 320 kbit/s
// gives 40000.
struct AcceptedCase {
    std::string name;
    Header bytes;
    uint16_t channels;
    uint32_t rate;
    uint32_t avgBytes;
    uint16_t blockSize;
    uint32_t flags;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class Mp3HeaderAccepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Mp3HeaderAccepted, DescribesTheStream) {
    const AcceptedCase& c = GetParam();
    const auto f = Parse(c.bytes);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->wfx.nChannels, c.channels);
    EXPECT_EQ(f->wfx.nSamplesPerSec, c.rate);
    EXPECT_EQ(f->wfx.nAvgBytesPerSec, c.avgBytes);
    EXPECT_EQ(f->nBlockSize, c.blockSize);
    EXPECT_EQ(f->fdwFlags, c.flags);
}

// Block sizes follow 144 * bitrate / rate plus the padding: 144 * 320000 / 48000 = 960, and 144 *
// 8000 / 24000 = 48. With bitrate 0 only the padding byte is left, hence 1 for index 15.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp3HeaderAccepted,
    ::testing::Values(
        // Highest MPEG-1 bitrate with the second rate; mono from channel mode 3.
        AcceptedCase{"Mpeg1At320k48kMono", {0xFF, 0xFB, 0xE4, 0xC0}, 1, 48000, 40000, 960, 2},
        // The lowest MPEG-1 bitrate and the third rate.
        AcceptedCase{"Mpeg1At32k32k", {0xFF, 0xFB, 0x18, 0x00}, 2, 32000, 4000, 144, 2},
        // Free format (index 0) and the forbidden index 15 are let through with bitrate 0.
        AcceptedCase{"FreeFormatBitrateZero", {0xFF, 0xFB, 0x08, 0x00}, 2, 32000, 0, 0, 2},
        AcceptedCase{"Index15WithPadding", {0xFF, 0xFB, 0xF2, 0x00}, 2, 44100, 0, 1, 1},
        // MPEG-2 uses its own tables, and the block size still assumes 1152 samples.
        AcceptedCase{"Mpeg2At160k16k", {0xFF, 0xF3, 0xE8, 0x00}, 2, 16000, 20000, 1440, 2},
        AcceptedCase{"Mpeg2At8k24k", {0xFF, 0xF3, 0x14, 0x80}, 2, 24000, 1000, 48, 2},
        // Protection bit, private bit and the low bits of byte 3 change nothing.
        AcceptedCase{"IgnoredBitsSet", {0xFF, 0xFA, 0x91, 0x7F}, 2, 44100, 16000, 417, 2},
        // Dual channel is two channels.
        AcceptedCase{"DualChannel", {0xFF, 0xFB, 0x90, 0x80}, 2, 44100, 16000, 417, 2}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
    std::string name;
    Header bytes;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class Mp3HeaderRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Mp3HeaderRefused, IsRejected) { EXPECT_FALSE(Parse(GetParam().bytes)); }

// Apart from the MPEG-2 and all-zero rows, each row alters one field of the valid header 0xFF 0xFB
// 0x90 0x40, so the refusal can be pinned on that field. 0x9C, for example, only sets the rate
// index to 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Mp3HeaderRefused,
    ::testing::Values(RefusedCase{"FirstByteNotFF", {0xFE, 0xFB, 0x90, 0x40}},
                      RefusedCase{"SyncBitsIncomplete", {0xFF, 0xDB, 0x90, 0x40}},
                      RefusedCase{"Mpeg25", {0xFF, 0xE3, 0x90, 0x40}},
                      RefusedCase{"ReservedVersion", {0xFF, 0xEB, 0x90, 0x40}},
                      RefusedCase{"LayerI", {0xFF, 0xFF, 0x90, 0x40}},
                      RefusedCase{"LayerII", {0xFF, 0xFD, 0x90, 0x40}},
                      RefusedCase{"ReservedLayer", {0xFF, 0xF9, 0x90, 0x40}},
                      RefusedCase{"Mpeg2LayerII", {0xFF, 0xF5, 0x90, 0x40}},
                      RefusedCase{"ReservedRateIndex", {0xFF, 0xFB, 0x9C, 0x40}},
                      RefusedCase{"AllZero", {0x00, 0x00, 0x00, 0x00}}),
    [](const auto& info) { return info.param.name; });

// The pointer is tested as well as the length: null is refused even when four bytes are claimed.
TEST(Mp3HeaderTest, NeedsFourBytes) {
    const uint8_t bytes[] = {0xFF, 0xFB, 0x90, 0x40};
    EXPECT_FALSE(ParseMp3FrameHeader(bytes, 3));
    EXPECT_FALSE(ParseMp3FrameHeader(nullptr, 4));
    EXPECT_TRUE(ParseMp3FrameHeader(bytes, 4));
}

}  // namespace
