// Large allocations fail on demand in this test program, to reach the out-of-memory paths
// without needing a machine that is out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "AudioFixtures.h"
#include "audio/AudioFileLoader.h"
#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"
#include "audio/WavFile.h"
#include "support/FailingAllocations.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::TempDir;

// Sits between the small allocations that must still work, such as the error list, and the one
// buffer each test wants refused: 524288 bytes in the first two tests and 529200 in the third,
// against a limit of 262144.
constexpr size_t kLimit = 256 * 1024;

// Allocations above kLimit fail while one of these lives.
class FailLargeAllocations : public testsupport::FailAllocationsAbove {
public:
    FailLargeAllocations() : FailAllocationsAbove(kLimit) {}
};

// Checks capacity as well as length, because a vector that was only cleared would still hold its
// storage.
void ExpectEmpty(const PcmClip& clip) {
    EXPECT_EQ(clip.length, 0u);
    EXPECT_EQ(clip.data.capacity(), 0u);
}

TEST(AllocationFailureTest, WavDataBufferTooLarge) {
    TempDir dir;
    testsupport::WriteWav(dir / "big.wav", std::vector<uint8_t>(kLimit * 2, 0x80), 1, 8000, 8);
    PcmClip clip;
    std::vector<DecodeError> errors;
    {
        // The file is written before this object exists and the inner block ends its life, so the
        // limit covers only the two reads.
        FailLargeAllocations failing;
        EXPECT_EQ(ReadWavFile(dir / "big.wav", clip), DecodeError::kOutOfMemory);
        ExpectEmpty(clip);
        EXPECT_EQ(LoadAudioFile(dir / "big.wav", clip, errors), kLoadedNone);
    }
    // Exactly one error, because a long path ending in .wav is tried as WAV alone.
    EXPECT_EQ(errors, std::vector<DecodeError>{DecodeError::kOutOfMemory});
    EXPECT_STREQ(DecodeErrorText(errors.at(0)), "The memory is ont enough!");
    // The same file and clip load once the limit is gone, which shows that the allocation caused
    // the failure and that a failed clip can be reused.
    ASSERT_EQ(ReadWavFile(dir / "big.wav", clip), DecodeError::kNone);
    EXPECT_EQ(clip.length, kLimit * 2);
}

TEST(AllocationFailureTest, Mp3FileBufferTooLarge) {
    TempDir dir;
    std::vector<uint8_t> bytes(kLimit * 2, 0);
    bytes[0] = 0xFF;
    bytes[1] = 0xFB;
    bytes[2] = 0x90;
    testsupport::WriteFileBytes(dir / "big.mp3", bytes);
    Mp3File file;
    {
        FailLargeAllocations failing;
        EXPECT_EQ(ReadMp3File(dir / "big.mp3", file), DecodeError::kOutOfMemory);
    }
    // The failed read must leave no storage behind in the caller's Mp3File.
    EXPECT_EQ(file.buffer.capacity(), 0u);
    EXPECT_EQ(ReadMp3File(dir / "big.mp3", file), DecodeError::kNone);
}

TEST(AllocationFailureTest, PcmBufferTooLarge) {
    TempDir dir;
    // 3 s of stereo: about 530 KB of PCM from a file of about 50 KB.
    const auto mp3 = mp3test::EncodeToneMp3(dir.path(), "tone", 440.0, 2, 44100, 3.0, "-b 128");
    ASSERT_FALSE(mp3.empty()) << "lame failed";
    Mp3File file;
    ASSERT_EQ(ReadMp3File(mp3, file), DecodeError::kNone);
    // Keeps the compressed data under the limit, so the refusal below comes from the PCM: 3 s *
    // 44100 * 2 channels * 2 bytes = 529200 bytes.
    ASSERT_LT(file.buffer.size(), kLimit);
    PcmClip clip;
    {
        FailLargeAllocations failing;
        EXPECT_EQ(DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip),
                  DecodeError::kOutOfMemory);
    }
    ExpectEmpty(clip);
    EXPECT_EQ(DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip),
              DecodeError::kNone);
}

}  // namespace
