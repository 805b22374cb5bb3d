#include "audio/WavFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "AudioFixtures.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using namespace rifftest;
using testsupport::TempDir;

const Bytes kSamples = {1, 2, 3, 4, 5, 6, 7, 8};
const Bytes kFmt16Stereo = FmtContent(1, 2, 44100, 16);

Bytes WithTrailing(Bytes content, const Bytes& tail) {
    content.insert(content.end(), tail.begin(), tail.end());
    return content;
}

struct WavCase {
    std::string name;
    Bytes file;
    DecodeError error;
    WAVEFORMATEX format;  // when accepted
    Bytes samples;        // when accepted
};

void PrintTo(const WavCase& c, std::ostream* os) { *os << c.name; }

class WavFileCases : public ::testing::TestWithParam<WavCase> {
protected:
    // A clip holding an earlier file, to show that every outcome replaces it.
    static PcmClip StaleClip() {
        PcmClip clip;
        clip.format = PcmFormat(2, 8000, 8);
        clip.data.assign(100, 0x55);
        clip.length = 100;
        return clip;
    }

    static void Check(const WavCase& c, DecodeError error, const PcmClip& clip) {
        ASSERT_EQ(error, c.error);
        if (error == DecodeError::kNone) {
            EXPECT_EQ(clip.format, c.format);
            ASSERT_EQ(clip.length, c.samples.size());
            EXPECT_EQ(Bytes(clip.data.begin(), clip.data.begin() + long(clip.length)), c.samples);
            // The buffer is sized by what the file holds, not by what a chunk claims.
            EXPECT_EQ(clip.data.size(), c.samples.size());
        } else {
            EXPECT_EQ(clip.length, 0u);
            EXPECT_EQ(clip.data.capacity(), 0u) << "the failed attempt left a buffer";
        }
    }

    TempDir dir;
};

TEST_P(WavFileCases, FromFileAndFromMemoryAlike) {
    const WavCase& c = GetParam();
    const auto path = dir / "case.wav";
    testsupport::WriteFileBytes(path, c.file);
    PcmClip fromFile = StaleClip();
    Check(c, ReadWavFile(path, fromFile), fromFile);

    // An exact-size copy, so a read past the end is caught by the sanitizers.
    const Bytes exact(c.file);
    PcmClip fromMemory = StaleClip();
    Check(c, ParseWavMemory(exact.data(), exact.size(), fromMemory), fromMemory);
}

const WAVEFORMATEX kStereo16 = PcmFormat(2, 44100, 16);

WAVEFORMATEX FloatFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WAVEFORMATEX f = PcmFormat(channels, rate, bits);
    f.wFormatTag = kWaveFormatIeeeFloat;
    return f;
}

// A canonical file with the given "fmt " content.
Bytes WithFormat(const Bytes& fmt) {
    return Riff("WAVE", {Chunk("fmt ", fmt), Chunk("data", kSamples)});
}

// Replaces the block align field of a "fmt " content.
Bytes WithAlign(Bytes fmt, uint16_t align) {
    fmt[12] = uint8_t(align);
    fmt[13] = uint8_t(align >> 8);
    return fmt;
}

WavCase Accept(std::string name, Bytes file, WAVEFORMATEX format, Bytes samples) {
    return WavCase{std::move(name), std::move(file), DecodeError::kNone, format,
                   std::move(samples)};
}

WavCase Refuse(std::string name, Bytes file, DecodeError error) {
    return WavCase{std::move(name), std::move(file), error, {}, {}};
}

std::vector<WavCase> AcceptedCases() {
    const Bytes canonical = Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples)});
    return {
        Accept("Canonical", canonical, kStereo16, kSamples),
        Accept(
            "EightBitMono",
            Riff("WAVE", {Chunk("fmt ", FmtContent(1, 1, 11025, 8)), Chunk("data", {0, 128, 255})}),
            PcmFormat(1, 11025, 8), {0, 128, 255}),
        Accept("TwentyFourBitStereo",
               Riff("WAVE", {Chunk("fmt ", FmtContent(1, 2, 96000, 24)),
                             Chunk("data", {1, 2, 3, 4, 5, 6})}),
               PcmFormat(2, 96000, 24), {1, 2, 3, 4, 5, 6}),
        // Unusual but possible numbers are loaded: seven channels of 8 bits.
        Accept("OddPcmNumbers",
               Riff("WAVE", {Chunk("fmt ", FmtContent(1, 7, 8000, 8)), Chunk("data", kSamples)}),
               PcmFormat(7, 8000, 8), kSamples),
        Accept("IeeeFloat",
               Riff("WAVE", {Chunk("fmt ", FmtContent(3, 1, 44100, 32)), Chunk("data", kSamples)}),
               FloatFormat(1, 44100, 32), kSamples),
        // The lowest and highest rates a recording uses.
        Accept("LowestRate",
               Riff("WAVE", {Chunk("fmt ", FmtContent(1, 1, 1000, 8)), Chunk("data", kSamples)}),
               PcmFormat(1, 1000, 8), kSamples),
        Accept("HighestRate",
               Riff("WAVE", {Chunk("fmt ", FmtContent(1, 1, 384000, 32)), Chunk("data", kSamples)}),
               PcmFormat(1, 384000, 32), kSamples),
        // cbSize is the 17th and 18th byte; the two extra bytes after it are skipped.
        Accept("FmtLongerThanWaveFormatEx",
               Riff("WAVE", {Chunk("fmt ", WithTrailing(kFmt16Stereo, {2, 0, 0xAA, 0xBB})),
                             Chunk("data", kSamples)}),
               PcmFormat(2, 44100, 16, 2), kSamples),
        // 17 bytes: cbSize gets its low byte only, and the pad byte is stepped over.
        Accept(
            "OddSizedFmtIsPadded",
            Riff("WAVE", {Chunk("fmt ", WithTrailing(kFmt16Stereo, {5})), Chunk("data", kSamples)}),
            PcmFormat(2, 44100, 16, 5), kSamples),
        // Unknown chunks are stepped over, odd ones with their pad byte; the word "data"
        // inside another chunk is not a chunk.
        Accept("OddSizedChunksArePadded",
               Riff("WAVE", {Chunk("JUNK", {9, 9, 9}), Chunk("fmt ", kFmt16Stereo),
                             Chunk("LIST", {'d', 'a', 't', 'a', 1}), Chunk("data", {7, 7, 7})}),
               kStereo16, {7, 7, 7}),
        Accept("EmptyData", Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", {})}),
               kStereo16, {}),
        // A data chunk claiming more than the file holds gives what is there.
        Accept("DataLargerThanFile",
               Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples, 1000000)}),
               kStereo16, kSamples),
        Accept("DataClaimsFourGigabytes",
               Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples, 0xFFFFFFFF)}),
               kStereo16, kSamples),
        Accept("RiffLargerThanFile",
               Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples)}, 0xFFFFFFF0),
               kStereo16, kSamples),
    };
}

std::vector<WavCase> RefusedCases() {
    const Bytes canonical = Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples)});
    Bytes rifx = canonical;
    rifx[3] = 'X';
    // The file ends inside the header of the data chunk.
    const Bytes cutInDataHeader(canonical.begin(), canonical.end() - long(kSamples.size()) - 5);
    const Bytes extensible = WithTrailing(FmtContent(0xFFFE, 2, 44100, 16), Bytes(24, 0));
    return {
        Refuse("EmptyFile", {}, DecodeError::kNotWav),
        Refuse("OnlyRiffTag", {'R', 'I', 'F', 'F'}, DecodeError::kNotWav),
        Refuse("RiffOfAnotherForm",
               Riff("AVI ", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples)}),
               DecodeError::kNotWav),
        Refuse("BigEndianRifx", rifx, DecodeError::kNotWav),
        Refuse("Adpcm", WithFormat(FmtContent(2, 1, 44100, 4)), DecodeError::kNotPcm),
        // An extensible format whose subformat GUID is all zeros names no encoding.
        Refuse("Extensible", Riff("WAVE", {Chunk("fmt ", extensible), Chunk("data", kSamples)}),
               DecodeError::kNotPcm),
        // Samples between bytes have no place in their frames.
        Refuse("TwelveBits", WithFormat(FmtContent(1, 7, 8000, 12)), DecodeError::kNotPcm),
        // Missing or misplaced chunks count as "not a WAV file".
        Refuse("MissingFmt", Riff("WAVE", {Chunk("data", kSamples)}), DecodeError::kNotWav),
        Refuse("MissingData", Riff("WAVE", {Chunk("fmt ", kFmt16Stereo)}), DecodeError::kNotWav),
        Refuse("DataBeforeFmt",
               Riff("WAVE", {Chunk("data", kSamples), Chunk("fmt ", kFmt16Stereo)}),
               DecodeError::kNotWav),
        Refuse("TruncatedDataHeader", cutInDataHeader, DecodeError::kNotWav),
        // A format chunk claiming more than the file holds swallows the data chunk.
        Refuse("FmtLargerThanFile",
               Riff("WAVE", {Chunk("fmt ", kFmt16Stereo, 5000), Chunk("data", kSamples)}),
               DecodeError::kNotWav),
        // Numbers no recording has: sizes computed from them would be absurd.
        Refuse("ZeroRate", WithFormat(FmtContent(1, 1, 0, 16)), DecodeError::kNotPcm),
        Refuse("OneHertz", WithFormat(FmtContent(1, 1, 1, 16)), DecodeError::kNotPcm),
        Refuse("JustBelowLowestRate", WithFormat(FmtContent(1, 1, 999, 16)), DecodeError::kNotPcm),
        Refuse("JustAboveHighestRate", WithFormat(FmtContent(1, 1, 384001, 16)),
               DecodeError::kNotPcm),
        Refuse("AllOnesRate", WithFormat(FmtContent(1, 1, 0xFFFFFFFF, 16)), DecodeError::kNotPcm),
        Refuse("ZeroChannels", WithFormat(FmtContent(1, 0, 44100, 16)), DecodeError::kNotPcm),
        Refuse("ZeroBits", WithFormat(FmtContent(1, 1, 44100, 0)), DecodeError::kNotPcm),
        // A 14-byte format has no sample width: it reads as 0, not as the bytes after it.
        Refuse("FmtShorterThanWaveFormatEx",
               WithFormat(Bytes(kFmt16Stereo.begin(), kFmt16Stereo.end() - 2)),
               DecodeError::kNotPcm),
        Refuse("WiderThan32Bits", WithFormat(FmtContent(1, 1, 44100, 64)), DecodeError::kNotPcm),
        Refuse("ZeroBlockAlign", WithFormat(WithAlign(FmtContent(1, 2, 44100, 16), 0)),
               DecodeError::kNotPcm),
        // Chunks after the end of the RIFF form are not part of it.
        Refuse("DataOutsideTheRiffForm",
               Riff("WAVE", {Chunk("fmt ", kFmt16Stereo), Chunk("data", kSamples)}, 4 + 8 + 16),
               DecodeError::kNotWav),
    };
}

INSTANTIATE_TEST_SUITE_P(Accepted, WavFileCases, ::testing::ValuesIn(AcceptedCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Refused, WavFileCases, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return info.param.name; });

TEST(WavFileTest, MissingFileOrFolderCannotBeOpenedAndTheReasonIsGiven) {
    TempDir dir;
    PcmClip clip;
    clip.data.assign(10, 1);
    clip.length = 10;
    std::string reason = "stale";
    EXPECT_EQ(ReadWavFile(dir / "missing.wav", clip, &reason), DecodeError::kWavOpen);
    EXPECT_EQ(clip.data.capacity(), 0u);
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_EQ(ReadWavFile(dir.path(), clip, &reason), DecodeError::kWavOpen);
    EXPECT_EQ(reason, "Is a directory");
    // Without a place for the reason the result is the same.
    EXPECT_EQ(ReadWavFile(dir / "missing.wav", clip), DecodeError::kWavOpen);
}

// The console shows why a format was refused; the window shows the error's text only.
TEST(WavFileTest, RefusedFormatsSayWhichNumberIsWrong) {
    const struct {
        Bytes fmt;
        const char* reason;
    } cases[] = {
        {FmtContent(1, 1, 1, 16), "sample rate 1 Hz is outside 1000..384000 Hz"},
        {FmtContent(1, 1, 0, 16), "sample rate 0 Hz is outside 1000..384000 Hz"},
        {FmtContent(1, 1, 0xFFFFFFFF, 16), "sample rate 4294967295 Hz is outside 1000..384000 Hz"},
        {FmtContent(1, 0, 44100, 16), "no channels"},
        {FmtContent(1, 1, 44100, 0), "0 bits per sample"},
        {FmtContent(1, 1, 44100, 40), "40 bits per sample, more than 32"},
        {WithAlign(FmtContent(1, 1, 44100, 16), 0), "block align 0"},
        {FmtContent(2, 1, 44100, 4), "format tag 2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const Bytes file = WithFormat(c.fmt);
        PcmClip clip;
        std::string reason;
        EXPECT_EQ(ParseWavMemory(file.data(), file.size(), clip, &reason), DecodeError::kNotPcm);
        EXPECT_EQ(reason, c.reason);
        testsupport::WriteFileBytes(dir / "f.wav", file);
        reason.clear();
        EXPECT_EQ(ReadWavFile(dir / "f.wav", clip, &reason), DecodeError::kNotPcm);
        EXPECT_EQ(reason, c.reason);
    }
    // An accepted file leaves no reason behind.
    const Bytes good = WithFormat(kFmt16Stereo);
    PcmClip clip;
    std::string reason = "stale";
    ASSERT_EQ(ParseWavMemory(good.data(), good.size(), clip, &reason), DecodeError::kNone);
    EXPECT_EQ(reason, "");
}

// The test support writer is what the other suites rely on; it must round-trip here.
TEST(WavFileTest, ReadsWhatTheTestWriterWrites) {
    TempDir dir;
    const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768};
    testsupport::WriteWav16(dir / "w.wav", samples, 1, 22050);
    PcmClip clip;
    ASSERT_EQ(ReadWavFile(dir / "w.wav", clip), DecodeError::kNone);
    EXPECT_EQ(clip.format, PcmFormat(1, 22050, 16));
    ASSERT_EQ(clip.length, samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(int16_t(clip.data[2 * i] | clip.data[2 * i + 1] << 8), samples[i]);
    }
}

}  // namespace
