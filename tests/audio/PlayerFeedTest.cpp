#include "audio/PlayerFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int16_t>;

constexpr int16_t kOld = 0x7777;  // what the output held before; must survive past the end

Bytes Le16(const Samples& samples) {
    Bytes b;
    for (int16_t s : samples) {
        rifftest::Put16(b, uint16_t(s));
    }
    return b;
}

Samples Ramp(int n) {
    Samples s;
    for (int i = 0; i < n; ++i) {
        s.push_back(int16_t(i));
    }
    return s;
}

WAVEFORMATEX Format(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align) {
    WAVEFORMATEX f = rifftest::PcmFormat(channels, rate, bits);
    f.nBlockAlign = align;
    return f;
}

struct FeedCase {
    std::string name;
    WAVEFORMATEX format;
    Bytes pcm;
    uint64_t position = 0;
    Samples expected;  // the whole output after the call; kOld where nothing was written
    size_t written = 0;
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

FeedCase Feed(std::string name, WAVEFORMATEX format, Bytes pcm, uint64_t position, Samples expected,
              size_t written) {
    FeedCase c;
    c.name = std::move(name);
    c.format = format;
    c.pcm = std::move(pcm);
    c.position = position;
    c.expected = std::move(expected);
    c.written = written;
    return c;
}

class ConvertToFeedCases : public ::testing::TestWithParam<FeedCase> {};

TEST_P(ConvertToFeedCases, ProducesTheFeed) {
    const FeedCase& c = GetParam();
    Samples out(c.expected.size(), kOld);
    // An exact-size copy, so a read past the end is caught by the sanitizers.
    const Bytes pcm(c.pcm);
    const size_t written =
        ConvertToFeed(c.format, pcm.data(), pcm.size(), c.position, out.data(), out.size());
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(out, c.expected);
}

// 48000 Hz in 44100 Hz steps: sample i takes source frame floor(i * 160 / 147), so about one
// source frame in twelve is skipped.
Samples At48k(int n) {
    Samples s;
    for (int i = 0; i < n; ++i) {
        s.push_back(int16_t(i * 160 / 147));
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConvertToFeedCases,
    ::testing::Values(
        Feed("SameRateCopies", Format(1, 44100, 16, 2), Le16({5, -6, 7}), 0, {5, -6, 7, kOld}, 3),
        Feed("HalfRateRepeatsEachSample", Format(1, 22050, 16, 2), Le16({1, -2, 3, -4}), 0,
             {1, 1, -2, -2, 3, 3, -4, -4, kOld, kOld}, 8),
        Feed("QuarterRateRepeatsFourTimes", Format(1, 11025, 16, 2), Le16({9, 8}), 0,
             {9, 9, 9, 9, 8, 8, 8, 8, kOld}, 8),
        Feed("HigherRateSkipsFrames", Format(1, 48000, 16, 2), Le16(Ramp(160)), 0, At48k(140), 140),
        // From the second sample of three: two are left, older values stay behind them.
        Feed("NearTheEndOnlyUpToTheLastSample", Format(1, 44100, 16, 2), Le16({10, 20, 30}), 2,
             {20, 30, kOld, kOld, kOld}, 2),
        Feed("PositionRoundsDownToItsFrame", Format(1, 44100, 16, 2), Le16({10, 20, 30}), 3,
             {20, 30, kOld}, 2),
        Feed("PositionAtTheEnd", Format(1, 44100, 16, 2), Le16({10, 20}), 4, {kOld}, 0),
        Feed("PositionFarPastTheEnd", Format(1, 44100, 16, 2), Le16({10, 20}), UINT64_MAX - 1,
             {kOld}, 0),
        // 8-bit samples are centred on 128 and scaled; stereo takes the mean.
        Feed("EightBitStereoMean", Format(2, 44100, 8, 2),
             {128, 128, 255, 128, 0, 255, 129, 126, 0, 0}, 0, {0, 16256, -128, -128, -32768, kOld},
             5),
        Feed("EightBitMono", Format(1, 44100, 8, 1), {0, 128, 255}, 0, {-32768, 0, 32512}, 3),
        // The stereo mean truncates toward zero: (-3 + 0) / 2 is -1, not -2.
        Feed("SixteenBitStereoTruncatesTowardZero", Format(2, 44100, 16, 4),
             Le16({-3, 0, 3, 0, 32767, 32767, -32768, -32768, -32768, 32767}), 0,
             {-1, 1, 32767, -32768, 0}, 5),
        Feed("TwentyFourBitTopSixteenBits", Format(1, 44100, 24, 3),
             {0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF}, 0, {0x1234, -32768, -1, kOld},
             3),
        Feed("TwentyFourBitStereo", Format(2, 44100, 24, 6), {0x00, 0x00, 0x10, 0x00, 0x00, 0x20},
             0, {0x1800, kOld}, 1),
        Feed("ThirtyTwoBitTopSixteenBits", Format(1, 44100, 32, 4),
             {0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80}, 0, {0x1234, -32768, kOld}, 2),
        Feed("OtherWidthsAreSilent", Format(1, 44100, 12, 2), Le16({100, 200}), 0, {0, 0, kOld}, 2),
        // Only the first of three channels is heard.
        Feed("ThreeChannelsUseTheFirst", Format(3, 44100, 16, 6), Le16({1, 100, 100, 2, 100, 100}),
             0, {1, 2, kOld}, 2),
        // A last sample cut in half is not read.
        Feed("OddPcmLength", Format(1, 44100, 16, 2), {1, 0, 2, 0, 3}, 0, {1, 2, kOld}, 2),
        Feed("StereoFrameMissingItsSecondChannel", Format(2, 44100, 16, 4), Le16({4, 6, 8}), 0,
             {5, kOld}, 1),
        // A block smaller than one sample: each read still stays inside the data.
        Feed("BlockAlignSmallerThanSample", Format(1, 44100, 16, 1), {0x01, 0x02, 0x03}, 0,
             {0x0201, 0x0302, kOld}, 2),
        Feed("ZeroBlockAlign", Format(1, 44100, 16, 0), Le16({1, 2}), 0, {kOld, kOld}, 0),
        Feed("ZeroRate", Format(1, 0, 16, 2), Le16({1, 2}), 0, {kOld, kOld}, 0)),
    [](const auto& info) { return info.param.name; });

TEST(ConvertToFeedTest, WholeClipWithALargeCount) {
    const Samples source = Ramp(1000);
    const Bytes pcm = Le16(source);
    Samples out(5000, kOld);
    ASSERT_EQ(
        ConvertToFeed(Format(1, 44100, 16, 2), pcm.data(), pcm.size(), 0, out.data(), out.size()),
        1000u);
    EXPECT_EQ(Samples(out.begin(), out.begin() + 1000), source);
}

// The console analyser converts a clip piece by piece, so that nothing grows with the clip's
// length; the pieces must be exactly the samples of one conversion of the whole clip, with
// the same rounding, for every rate and width.
class FeedInPiecesTest : public ::testing::TestWithParam<WAVEFORMATEX> {
protected:
    static void ExpectPiecesEqualTheWhole(const WAVEFORMATEX& format, FeedResampling resampling);
    static Bytes Noise(size_t n) {
        Bytes b(n);
        uint32_t x = 12345;
        for (uint8_t& v : b) {
            x = x * 1103515245 + 12345;
            v = uint8_t(x >> 16);
        }
        return b;
    }
};

TEST_P(FeedInPiecesTest, PiecesAndBlocksEqualTheWholeConversion) {
    for (FeedResampling resampling : {FeedResampling::Hold, FeedResampling::Linear}) {
        SCOPED_TRACE(resampling == FeedResampling::Linear ? "interpolated" : "held");
        ExpectPiecesEqualTheWhole(GetParam(), resampling);
    }
}

void FeedInPiecesTest::ExpectPiecesEqualTheWhole(const WAVEFORMATEX& format,
                                                 FeedResampling resampling) {
    const Bytes pcm = Noise(24001);
    Samples whole(pcm.size() * 45, kOld);  // room for 1000 Hz in single bytes
    whole.resize(ConvertToFeedFrom(format, pcm.data(), pcm.size(), 0, 0, whole.data(), whole.size(),
                                   resampling));
    constexpr size_t kPiece = 331;  // prime, so pieces end at every kind of fraction
    ASSERT_GT(whole.size(), 5 * kPiece);

    for (size_t first = 0; first < whole.size() + kPiece; first += kPiece) {
        Samples piece(kPiece, kOld);
        const size_t n = ConvertToFeedFrom(format, pcm.data(), pcm.size(), 0, first, piece.data(),
                                           piece.size(), resampling);
        const size_t expected = first < whole.size() ? std::min(kPiece, whole.size() - first) : 0;
        ASSERT_EQ(n, expected) << "from " << first;
        ASSERT_TRUE(std::equal(piece.begin(), piece.begin() + long(n), whole.begin() + long(first)))
            << "from " << first;
        EXPECT_TRUE(
            std::all_of(piece.begin() + long(n), piece.end(), [](int16_t v) { return v == kOld; }));
    }

    // Whole blocks only, in order, each the matching part of the whole conversion.
    std::vector<uint64_t> indexes;
    const uint64_t blocks = ForEachFeedBlock(
        format, pcm.data(), pcm.size(), kPiece,
        [&](uint64_t index, const int16_t* samples) {
            indexes.push_back(index);
            EXPECT_TRUE(std::equal(samples, samples + kPiece, whole.begin() + long(index * kPiece)))
                << "block " << index;
        },
        resampling);
    EXPECT_EQ(blocks, whole.size() / kPiece);
    ASSERT_EQ(indexes.size(), blocks);
    for (size_t i = 0; i < indexes.size(); ++i) {
        EXPECT_EQ(indexes[i], i);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FeedInPiecesTest,
                         ::testing::Values(Format(1, 44100, 16, 2), Format(1, 22050, 16, 2),
                                           Format(2, 48000, 16, 4), Format(1, 1000, 8, 1),
                                           Format(2, 96000, 24, 6), Format(1, 11025, 8, 1),
                                           Format(1, 7999, 32, 4)));

TEST(FeedInPiecesTest, NothingForAnUnusableFormatOrATooShortClip) {
    const Bytes pcm(4000, 0);
    int calls = 0;
    const auto count = [&](uint64_t, const int16_t*) { ++calls; };
    EXPECT_EQ(ForEachFeedBlock(Format(1, 44100, 16, 0), pcm.data(), pcm.size(), 100, count), 0u);
    EXPECT_EQ(ForEachFeedBlock(Format(1, 0, 16, 2), pcm.data(), pcm.size(), 100, count), 0u);
    EXPECT_EQ(ForEachFeedBlock(Format(1, 44100, 16, 2), pcm.data(), pcm.size(), 2001, count), 0u);
    EXPECT_EQ(ForEachFeedBlock(Format(1, 44100, 16, 2), pcm.data(), pcm.size(), 0, count), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ForEachFeedBlock(Format(1, 44100, 16, 2), pcm.data(), pcm.size(), 2000, count), 1u);
    EXPECT_EQ(calls, 1);
}

// Interpolated, a feed sample lies on the line between the frames either side of its time:
// a ramp at 48 kHz comes out as the ramp at the feed's times, the last samples hold the
// clip's last frame, and a clip at the feed's own rate is copied as it is.
TEST(ConvertToFeedTest, LinearResamplingFollowsTheWaveBetweenFrames) {
    Samples ramp;
    for (int k = 0; k < 480; ++k) ramp.push_back(int16_t(10 * k));
    const Bytes pcm = Le16(ramp);
    Samples out(600, kOld);
    const size_t n = ConvertToFeedFrom(Format(1, 48000, 16, 2), pcm.data(), pcm.size(), 0, 0,
                                       out.data(), out.size(), FeedResampling::Linear);
    ASSERT_EQ(n, 441u);
    for (size_t i = 0; i < n; ++i) {
        const double exact = std::min(10.0 * double(i) * 48000.0 / 44100.0, 4790.0);
        EXPECT_NEAR(out[i], exact, 0.5) << "sample " << i;
    }
    Samples held(600, kOld);
    ConvertToFeedFrom(Format(1, 48000, 16, 2), pcm.data(), pcm.size(), 0, 0, held.data(),
                      held.size(), FeedResampling::Hold);
    EXPECT_EQ(held[1], 10);  // the frame before: 1.088 frames in
    EXPECT_EQ(out[1], 11);

    const Bytes same = Le16(Ramp(300));
    Samples copied(300, kOld);
    ConvertToFeedFrom(Format(1, 44100, 16, 2), same.data(), same.size(), 0, 0, copied.data(),
                      copied.size(), FeedResampling::Linear);
    EXPECT_EQ(copied, Ramp(300));
}

// Holding each sample's frame jitters its time by up to a frame, which for a 48 kHz clip puts
// false lines some 30 dB under each partial; the precise detector would read them as partials.
// Interpolated, a 3 kHz sine's error against the true sine is at least 20 dB smaller.
TEST(ConvertToFeedTest, LinearResamplingKeepsTheJitterFarBelowTheTone) {
    constexpr int kFrames = 48000;
    Samples sine;
    for (int k = 0; k < kFrames; ++k)
        sine.push_back(int16_t(std::lround(20000.0 * std::sin(2.0 * M_PI * 3000.0 * k / 48000.0))));
    const Bytes pcm = Le16(sine);
    double errorOf[2] = {0.0, 0.0};
    for (int m = 0; m < 2; ++m) {
        Samples out(44000, kOld);
        ASSERT_EQ(
            ConvertToFeedFrom(Format(1, 48000, 16, 2), pcm.data(), pcm.size(), 0, 0, out.data(),
                              out.size(), m == 0 ? FeedResampling::Hold : FeedResampling::Linear),
            out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            const double e = out[i] - 20000.0 * std::sin(2.0 * M_PI * 3000.0 * double(i) / 44100.0);
            errorOf[m] += e * e;
        }
    }
    EXPECT_GT(10.0 * std::log10(errorOf[0] / errorOf[1]), 20.0)
        << "held " << errorOf[0] << ", interpolated " << errorOf[1];
}

TEST(FillPlayerFeedTest, FillsTheSharedFeedAndKeepsItsTailPastTheEnd) {
    const Bytes pcm = Le16(Ramp(10000));
    std::lock_guard<std::mutex> lock(g_playerFeedLock);
    std::fill(std::begin(g_playerFeed), std::end(g_playerFeed), kOld);
    // 1200 samples left at 22050 Hz make 2400 feed samples.
    FillPlayerFeed(Format(1, 22050, 16, 2), pcm.data(), pcm.size(), 2 * 8800, g_playerFeed);
    EXPECT_EQ(g_playerFeed[0], 8800);
    EXPECT_EQ(g_playerFeed[1], 8800);
    EXPECT_EQ(g_playerFeed[2399], 9999);
    EXPECT_EQ(g_playerFeed[2400], kOld);
    EXPECT_EQ(g_playerFeed[kFeedSamples - 1], kOld);

    FillPlayerFeed(Format(1, 44100, 16, 2), pcm.data(), pcm.size(), 0, g_playerFeed);
    EXPECT_EQ(g_playerFeed[kFeedSamples - 1], kFeedSamples - 1);
}

}  // namespace
