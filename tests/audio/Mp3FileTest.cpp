#include "audio/Mp3File.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/Mp3Header.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;
using Bytes = std::vector<uint8_t>;

// One short lame file shared by the suite: encoding is the slow part.
class Mp3FileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        const auto mp3 =
            mp3test::EncodeToneMp3(s_dir->path(), "tone", 440.0, 1, 44100, 0.5, "-b 128");
        ASSERT_FALSE(mp3.empty()) << "lame failed";
        s_mp3 = ReadFileBytes(mp3);
    }
    void SetUp() override { ASSERT_FALSE(s_mp3.empty()) << "lame could not make the fixture"; }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static TempDir* s_dir;
    static Bytes s_mp3;
};
TempDir* Mp3FileTest::s_dir = nullptr;
Bytes Mp3FileTest::s_mp3;

TEST_F(Mp3FileTest, LameFileWithoutTagStartsAtZero) {
    const auto path = s_dir->path() / "plain.mp3";
    WriteFileBytes(path, s_mp3);
    Mp3File file;
    ASSERT_EQ(ReadMp3File(path, file), DecodeError::kNone);
    EXPECT_EQ(file.buffer, s_mp3);
    EXPECT_EQ(file.audio.start, 0u);
    EXPECT_EQ(file.audio.length, s_mp3.size());
    EXPECT_EQ(file.audio.format.wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(file.audio.format.wfx.nChannels, 1);
    EXPECT_EQ(file.audio.format.wfx.nAvgBytesPerSec, 16000u);
}

// A file starts with an ID3v2 tag header whose size bytes are `size`, then `body` bytes of
// tag, then `gap` zero bytes, then the first `audioBytes` bytes of the lame file (all of it
// when -1).
struct Id3Case {
    std::string name;
    std::array<uint8_t, 4> size;
    size_t body;
    size_t gap;
    long audioBytes;
    bool accepted;
    size_t start;
};

void PrintTo(const Id3Case& c, std::ostream* os) { *os << c.name; }

class Mp3FileId3 : public Mp3FileTest, public ::testing::WithParamInterface<Id3Case> {};

TEST_P(Mp3FileId3, SkipsExactlyOneTag) {
    const Id3Case& c = GetParam();
    Bytes bytes = {'I', 'D', '3', 4, 0, 0, c.size[0], c.size[1], c.size[2], c.size[3]};
    bytes.resize(bytes.size() + c.body + c.gap, 0);
    const size_t audio = c.audioBytes < 0 ? s_mp3.size() : size_t(c.audioBytes);
    bytes.insert(bytes.end(), s_mp3.begin(), s_mp3.begin() + long(audio));

    Mp3Audio located;
    const DecodeError fromMemory = LocateMp3Audio(bytes.data(), bytes.size(), located);

    const auto path = s_dir->path() / (c.name + ".mp3");
    WriteFileBytes(path, bytes);
    Mp3File file;
    const DecodeError fromFile = ReadMp3File(path, file);

    if (c.accepted) {
        ASSERT_EQ(fromMemory, DecodeError::kNone);
        EXPECT_EQ(located.start, c.start);
        EXPECT_EQ(located.length, bytes.size() - c.start);
        EXPECT_EQ(located.format, *ParseMp3FrameHeader(s_mp3.data(), 4));
        ASSERT_EQ(fromFile, DecodeError::kNone);
        EXPECT_EQ(file.audio.start, c.start);
        EXPECT_EQ(file.audio.length, bytes.size() - c.start);
        EXPECT_EQ(file.AudioData()[0], 0xFF);
    } else {
        EXPECT_EQ(fromMemory, DecodeError::kMp3Format);
        EXPECT_EQ(fromFile, DecodeError::kMp3Format);
        EXPECT_EQ(file.buffer.capacity(), 0u) << "the failed attempt's buffer is kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Mp3FileId3,
    ::testing::Values(
        // (1 << 7) | 16 = 144 bytes of tag after the 10-byte header.
        Id3Case{"OrdinaryTag", {0, 0, 1, 16}, 144, 0, -1, true, 154},
        // 0x85 is taken whole: 133, where a reader dropping the top bit would use 5.
        Id3Case{"TopBitTakenAsIs", {0, 0, 0, 0x85}, 133, 0, -1, true, 143},
        // The bytes are or-ed, not added: (1 << 7) | 0x81 = 0x81.
        Id3Case{"TopBitOverlapsTheNextByte", {0, 0, 1, 0x81}, 129, 0, -1, true, 139},
        Id3Case{"EmptyTag", {0, 0, 0, 0}, 0, 0, -1, true, 10},
        // Exactly one header's worth of audio after the tag is enough to read the format.
        Id3Case{"FourBytesAfterTag", {0, 0, 0, 20}, 20, 0, 4, true, 30},
        // No search for a frame beyond the tag.
        Id3Case{"ZerosAfterTag", {0, 0, 0, 20}, 20, 16, -1, false, 0},
        Id3Case{"ThreeBytesAfterTag", {0, 0, 0, 20}, 20, 0, 3, false, 0},
        // The size claims far more than the file holds.
        Id3Case{"TagLargerThanFile", {0x7F, 0x7F, 0x7F, 0x7F}, 0, 0, -1, false, 0},
        Id3Case{"TagOneByteLargerThanFile", {0, 0, 0, 21}, 20, 0, 0, false, 0},
        // All four size bytes at 0xFF: far beyond any file, and no overflow on the way.
        Id3Case{"SizeBytesAllFF", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, -1, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(Mp3FileTest, ShortFilesAreRefusedWithoutReadingPastTheEnd) {
    const std::vector<Bytes> cases = {
        {},
        {0xFF, 0xFB, 0x90},
        {'I', 'D', '3'},
        {'I', 'D', '3', 4, 0, 0, 0, 0, 0},
    };
    for (const Bytes& bytes : cases) {
        Mp3Audio located;
        // An exact-size copy, so a read past the end is caught by the sanitizers.
        const std::vector<uint8_t> exact(bytes);
        EXPECT_EQ(LocateMp3Audio(exact.data(), exact.size(), located), DecodeError::kMp3Format)
            << bytes.size() << " bytes";
        const auto path = s_dir->path() / "short.mp3";
        WriteFileBytes(path, bytes);
        Mp3File file;
        EXPECT_EQ(ReadMp3File(path, file), DecodeError::kMp3Format);
    }
}

TEST_F(Mp3FileTest, WavFileIsNotAnMp3) {
    const auto path = s_dir->path() / "wave.mp3";
    testsupport::WriteWav16(path, std::vector<int16_t>(1000, 0));
    Mp3File file;
    EXPECT_EQ(ReadMp3File(path, file), DecodeError::kMp3Format);
    EXPECT_EQ(file.buffer.capacity(), 0u);
}

TEST_F(Mp3FileTest, MissingFileOrFolderCannotBeOpened) {
    Mp3File file;
    EXPECT_EQ(ReadMp3File(s_dir->path() / "missing.mp3", file), DecodeError::kMp3Open);
    EXPECT_EQ(ReadMp3File(s_dir->path(), file), DecodeError::kMp3Open);
    EXPECT_EQ(file.buffer.capacity(), 0u);
}

}  // namespace
