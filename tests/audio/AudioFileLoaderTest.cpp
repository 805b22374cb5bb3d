/*
 * Checks which decoders LoadAudioFile tries for a path, what it returns, which errors it appends
 * and what state it leaves the clip in. The fixture encodes one short tone per suite, keeps its
 * MP3 and WAV bytes in static members, and moves each test into its own working folder, where
 * Write places an intact, altered or missing file under a relative name. Two tables drive the same
 * parameterised test: longer names are judged by their ending, while names of up to five
 * characters are tried as MP3 and then as WAV. A last test uses the overload that also reports a
 * reason for each failed attempt.
 */
#include "audio/AudioFileLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

// What Write puts on disk, chosen independently of the file name so that a name can contradict its
// content.
enum class Content { kMp3, kWav, kFloatWav, kZeroRateWav, kGarbage, kFolder, kNoFile };

// One table row, filled by position, so the order of the fields matters. The name becomes part of
// the test's name and must be unique within its table; kind is the expected return value, and
// errors lists the failed attempts in the order they are made.
struct LoadCase {
    std::string name;
    std::u8string file;  // relative to the working folder: the length of the path matters
    Content content;
    int kind;
    std::vector<DecodeError> errors;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Runs in a fresh working folder, so that the short names really are the whole path.
class LoaderFixture : public ::testing::Test {
protected:
    // Runs once for each instantiated suite, because encoding is too costly to repeat per test.
    // The folder is deleted on return, so both files are read into memory here.
    static void SetUpTestSuite() {
        TempDir encodeDir;
        const auto mp3 =
            mp3test::EncodeToneMp3(encodeDir.path(), "tone", 440.0, 1, 44100, 0.3, "-b 128");
        if (!mp3.empty()) {
            s_mp3 = testsupport::ReadFileBytes(mp3);
        }
        // The source WAV that the encoding helper leaves beside the MP3.
        s_wav = testsupport::ReadFileBytes(encodeDir.path() / "tone.wav");
    }

    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no case runs with empty fixture bytes.
        ASSERT_FALSE(s_mp3.empty()) << "lame could not make the fixture";
        // The working folder belongs to the whole process, so the old one is saved before the
        // change and restored in TearDown, which runs before m_dir is destroyed.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
    }
    void TearDown() override { std::filesystem::current_path(m_previous); }

    // Relative paths land in the working folder, so this must be called after SetUp has changed
    // it.
    static void Write(const std::filesystem::path& path, Content content) {
        switch (content) {
            case Content::kMp3:
                testsupport::WriteFileBytes(path, s_mp3);
                break;
            case Content::kWav:
                testsupport::WriteFileBytes(path, s_wav);
                break;
            case Content::kFloatWav: {
                Bytes b = s_wav;
                // The tag follows the 12-byte RIFF header and the 8-byte "fmt " chunk header, 12 +
                // 8 = 20. Value 3 means floating point; the bit depth stays at 16.
                b[20] = 3;  // format tag
                testsupport::WriteFileBytes(path, b);
                break;
            }
            case Content::kZeroRateWav: {
                Bytes b = s_wav;
                std::fill(b.begin() + 24, b.begin() + 28, 0);  // sample rate
                testsupport::WriteFileBytes(path, b);
                break;
            }
            case Content::kFolder:
                std::filesystem::create_directory(path);
                break;
            case Content::kGarbage:
                // A run of one byte value holds neither a RIFF header nor the 0xFF that starts an
                // MP3 frame, so both decoders refuse it.
                testsupport::WriteFileBytes(path, Bytes(300, 0x42));
                break;
            case Content::kNoFile:
                break;
        }
    }

    static Bytes s_mp3;
    static Bytes s_wav;
    TempDir m_dir;
    std::filesystem::path m_previous;
};
Bytes LoaderFixture::s_mp3;
Bytes LoaderFixture::s_wav;

// Takes WithParamInterface rather than TestWithParam, since LoaderFixture already derives from
// Test and a second Test base would be ambiguous.
class LoadAudioFileTest : public LoaderFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadAudioFileTest, ChoosesByNameAndCollectsErrors) {
    const LoadCase& c = GetParam();
    const std::filesystem::path path(c.file);
    Write(path, c.content);

    PcmClip clip;
    // Starts with a filled clip, so the empty-clip checks below prove that a failed load clears
    // old data; a fresh clip would pass them untouched.
    clip.data.assign(16, 1);
    clip.length = 16;
    // Errors are appended to what the caller already holds.
    std::vector<DecodeError> errors = {DecodeError::kNone};
    const int kind = LoadAudioFile(path, clip, errors);

    EXPECT_EQ(kind, c.kind);
    // The caller's earlier entry must survive in front. For a.wav in the short table the result is
    // kNone, kMp3Format, even though the load itself succeeds as WAV.
    std::vector<DecodeError> expected = {DecodeError::kNone};
    expected.insert(expected.end(), c.errors.begin(), c.errors.end());
    EXPECT_EQ(errors, expected);
    if (kind == kLoadedNone) {
        EXPECT_EQ(clip.length, 0u);
        EXPECT_EQ(clip.data.capacity(), 0u);
    } else {
        EXPECT_EQ(clip.format.wFormatTag, kWaveFormatPcm);
        EXPECT_EQ(clip.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(clip.format.wBitsPerSample, 16);
        // The tone is 0.3 s of mono 16-bit sound, 13230 samples or 26460 bytes, so this bound
        // leaves room for a different length after MP3 decoding.
        EXPECT_GT(clip.length, 10000u);
    }
}

using E = DecodeError;

// Paths of six characters or more. The ending picks a single decoder with no fallback, so a
// mismatched file gives one error. Unknown endings are not even opened, which is why a missing
// .ogg reports nothing. The closing lambda names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    ByEnding, LoadAudioFileTest,
    ::testing::Values(
        LoadCase{"Mp3", u8"tone.mp3", Content::kMp3, kLoadedMp3, {}},
        LoadCase{"Mp3UpperCase", u8"tone.MP3", Content::kMp3, kLoadedMp3, {}},
        LoadCase{"WavMixedCase", u8"tone.WaV", Content::kWav, kLoadedWav, {}},
        // Six characters: long enough to be judged by its ending alone.
        LoadCase{
            "SixCharactersWavNamedMp3", u8"ab.mp3", Content::kWav, kLoadedNone, {E::kMp3Format}},
        LoadCase{"Mp3NamedWav", u8"tone.wav", Content::kMp3, kLoadedNone, {E::kNotWav}},
        LoadCase{"FloatWav", u8"tone.wav", Content::kFloatWav, kLoadedNone, {E::kNotPcm}},
        // A format no recording has is refused, not loaded as a clip nothing can play.
        LoadCase{"ZeroRateWav", u8"tone.wav", Content::kZeroRateWav, kLoadedNone, {E::kNotPcm}},
        LoadCase{"MissingMp3", u8"gone.mp3", Content::kNoFile, kLoadedNone, {E::kMp3Open}},
        LoadCase{"MissingWav", u8"gone.wav", Content::kNoFile, kLoadedNone, {E::kWavOpen}},
        // Any other ending loads nothing and says nothing, whatever the file holds.
        LoadCase{"OtherEnding", u8"tone.flac", Content::kWav, kLoadedNone, {}},
        LoadCase{"EndingWithoutDot", u8"tonewav", Content::kWav, kLoadedNone, {}},
        LoadCase{"MissingOtherEnding", u8"gone.ogg", Content::kNoFile, kLoadedNone, {}}),
    [](const auto& info) { return info.param.name; });

// Paths of up to five characters, where the ending is ignored. A row's errors follow the attempts:
// MP3 success stops at once with none, WAV success leaves the MP3 error behind, and a double
// failure lists MP3 before WAV. Counting bytes instead of characters would send the accented name
// to the other rule and lose its kMp3Format.
INSTANTIATE_TEST_SUITE_P(
    ShortPath, LoadAudioFileTest,
    ::testing::Values(
        LoadCase{"Mp3", u8"x.mp3", Content::kMp3, kLoadedMp3, {}},
        // Five characters: tried as MP3 first even though it says .wav.
        LoadCase{"WavTriedAsMp3First", u8"a.wav", Content::kWav, kLoadedWav, {E::kMp3Format}},
        LoadCase{"NoEndingWav", u8"w", Content::kWav, kLoadedWav, {E::kMp3Format}},
        LoadCase{"Missing", u8"abc", Content::kNoFile, kLoadedNone, {E::kMp3Open, E::kWavOpen}},
        LoadCase{"Garbage", u8"junk", Content::kGarbage, kLoadedNone, {E::kMp3Format, E::kNotWav}},
        LoadCase{
            "FloatWav", u8"f.wav", Content::kFloatWav, kLoadedNone, {E::kMp3Format, E::kNotPcm}},
        // Five characters in six bytes: still short.
        LoadCase{"AccentedName", u8"\u00e9.wav", Content::kWav, kLoadedWav, {E::kMp3Format}}),
    [](const auto& info) { return info.param.name; });

// The console modes show the reason after the text; the loader passes it along per attempt.
class LoadAudioFileReasonsTest : public LoaderFixture {};

// All rows share one working folder, so each that creates something needs its own file name. The
// open failures expect the system's own error text, while the zero rate expects the loader's
// message with the value and the accepted range.
TEST_F(LoadAudioFileReasonsTest, EveryFailedAttemptCarriesItsReason) {
    const struct {
        std::u8string file;
        Content content;
        std::vector<DecodeFailure> failures;
    } cases[] = {
        {u8"gone.wav", Content::kNoFile, {{E::kWavOpen, "No such file or directory"}}},
        {u8"gone.mp3", Content::kNoFile, {{E::kMp3Open, "No such file or directory"}}},
        {u8"abc",
         Content::kNoFile,
         {{E::kMp3Open, "No such file or directory"}, {E::kWavOpen, "No such file or directory"}}},
        {u8"folder.mp3", Content::kFolder, {{E::kMp3Open, "Is a directory"}}},
        {u8"zero.wav",
         Content::kZeroRateWav,
         {{E::kNotPcm, "sample rate 0 Hz is outside 1000..384000 Hz"}}},
        {u8"ok.wav", Content::kWav, {}},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path(c.file);
        SCOPED_TRACE(path.string());
        Write(path, c.content);
        PcmClip clip;
        std::vector<DecodeFailure> failures;
        const int kind = LoadAudioFile(path, clip, failures);
        // An empty failure list stands for success here, so a successful row must be a WAV with a
        // long name; a short one would also carry the failed MP3 attempt.
        EXPECT_EQ(kind, c.failures.empty() ? kLoadedWav : kLoadedNone);
        // Fatal on purpose: the loop below indexes both lists by the same position.
        ASSERT_EQ(failures.size(), c.failures.size());
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_EQ(failures[i].error, c.failures[i].error) << i;
            EXPECT_EQ(failures[i].reason, c.failures[i].reason) << i;
        }
    }
}

}  // namespace
