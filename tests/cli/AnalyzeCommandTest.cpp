#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "cli/AnalyzeCommand.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class AnalyzeCommandTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = -1;
    }

    Outcome Analyze(const std::string& file, OutputFormat format = OutputFormat::Csv) {
        CommandLine command;
        command.mode = CommandLine::Mode::Analyze;
        command.file = file;
        command.format = format;
        return Analyze(command);
    }
    Outcome Analyze(const CommandLine& command) {
        std::ostringstream out, err;
        const int status = RunAnalyze(command, out, err);
        return {status, out.str(), err.str()};
    }

    // Runs the real program, as a user would.
    Outcome Program(const std::string& args) {
        const std::string out = (m_dir / "stdout").string();
        const std::string err = (m_dir / "stderr").string();
        const std::string cmd = std::string("'") + MELVANE_EXECUTABLE + "' " + args + " >'" + out +
                                "' 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        auto slurp = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    testsupport::TempDir m_dir;
};

// Every block goes through the live pass in order, so the noise floor and the history
// carry over: the rows must equal what feeding the same blocks to the pass publishes.
TEST_F(AnalyzeCommandTest, RowsAreTheLivePassOverConsecutiveBlocks) {
    auto signal = testsupport::HarmonicTone(441.0, {1.0, 0.4, 0.2}, 9000, 3 * kBlockSamples + 500);
    for (size_t n = kBlockSamples; n < signal.size(); ++n) signal[n] *= 0.2;  // quieter: floor matters
    const auto pcm = testsupport::ToPcm16(signal);
    const auto wav = m_dir / "tone.wav";
    testsupport::WriteWav16(wav, pcm);

    const Outcome run = Analyze(wav.string());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u);  // header and three whole blocks; the 500 left over are not analysed
    EXPECT_EQ(lines[0], "block,time_s,frequency_hz,note_index,note,cents");

    ResetAnalysisState();
    std::ostringstream expected;
    ResultFormatter formatter(OutputFormat::Csv, expected);
    for (int b = 0; b < 3; ++b) {
        FeedBlock(pcm.data() + b * kBlockSamples);
        RunAnalysisPass();
        formatter.Row({b, b * 8192.0 / 44100.0, g_detectedFrequency, g_noteIndex, g_centsDeviation});
    }
    EXPECT_EQ(lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n", expected.str());
    EXPECT_TRUE(lines[1].starts_with("0,0.0000,440.92")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("1,0.1858,")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("2,0.3715,")) << lines[3];
}

// Files in other rates, widths and containers reach the pass through the feed conversion.
TEST_F(AnalyzeCommandTest, FormatsOfEveryKindGiveTheFilesNote) {
    const auto mono = testsupport::ToPcm16(testsupport::Sine(659.26, 12000, 4 * 44100));
    const auto wav = m_dir / "e5.wav";
    testsupport::WriteWav16(wav, mono);
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(wav, m_dir / "e5-22k.mp3", "-b 64 --resample 22.05"));
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(wav, m_dir / "e5.MP3", "-b 128"));

    std::vector<uint8_t> stereo8;  // 8-bit stereo at 48 kHz
    const auto tone48 = testsupport::Sine(659.26, 60, 2 * 48000, 48000);
    for (double v : tone48) {
        stereo8.push_back(uint8_t(128 + int(v)));
        stereo8.push_back(uint8_t(128 + int(v)));
    }
    testsupport::WriteWav(m_dir / "e5-8bit.wav", stereo8, 2, 48000, 8);

    for (const char* name : {"e5.wav", "e5-22k.mp3", "e5.MP3", "e5-8bit.wav"}) {
        SCOPED_TRACE(name);
        const Outcome run = Analyze((m_dir / name).string());
        ASSERT_EQ(run.status, 0) << run.err;
        const auto lines = Lines(run.out);
        ASSERT_GE(lines.size(), 5u);
        // Skip the first blocks, where the encoders' start-up silence may lie.
        EXPECT_NE(lines[4].find(",55,E5,"), std::string::npos) << lines[4];
    }
}

TEST_F(AnalyzeCommandTest, ReferenceAndLockChangeTheResult) {
    testsupport::WriteWav16(m_dir / "a.wav", testsupport::ToPcm16(testsupport::Sine(442.0, 10000, 2 * kBlockSamples)));
    CommandLine command;
    command.mode = CommandLine::Mode::Analyze;
    command.file = (m_dir / "a.wav").string();
    command.format = OutputFormat::Csv;
    command.freqA4 = 442.0;
    Outcome run = Analyze(command);
    ASSERT_EQ(run.status, 0);
    auto fields = Lines(run.out)[1];
    const double cents = std::stod(fields.substr(fields.rfind(',') + 1));
    EXPECT_NEAR(cents, 0.0, 1.0) << fields;

    command.freqA4.reset();
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
    command.lockedNote = 49;  // #A/bB4, 100 cents above: the scan reaches only 49
    run = Analyze(command);
    EXPECT_NE(Lines(run.out)[1].find(",49,#A/bB4,-49.0000"), std::string::npos) << run.out;
}

TEST_F(AnalyzeCommandTest, TextAndJsonCarryTheSameResult) {
    testsupport::WriteWav16(m_dir / "a.wav", testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    const auto text = Lines(Analyze((m_dir / "a.wav").string(), OutputFormat::Text).out);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[0].find("frequency_hz"), std::string::npos);
    EXPECT_NE(text[1].find(" A4 "), std::string::npos) << text[1];
    const auto json = Lines(Analyze((m_dir / "a.wav").string(), OutputFormat::Json).out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_TRUE(json[0].starts_with("{\"block\":0,\"time_s\":0.0000,\"frequency_hz\":440.92")) << json[0];
    EXPECT_NE(json[0].find(",\"note_index\":48,\"note\":\"A4\",\"cents\":3.6"), std::string::npos)
        << json[0];
    EXPECT_TRUE(json[0].ends_with("}")) << json[0];
}

TEST_F(AnalyzeCommandTest, ShortFileGivesNoRowsButSaysWhy) {
    testsupport::WriteWav16(m_dir / "short.wav", std::vector<int16_t>(8191, 100));
    const Outcome run = Analyze((m_dir / "short.wav").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out).size(), 1u);
    EXPECT_NE(run.err.find("shorter than one analysis block"), std::string::npos);
}

TEST_F(AnalyzeCommandTest, ProgramExitStatusAndMessages) {
    testsupport::WriteWav16(m_dir / "a.wav", testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    std::filesystem::copy_file(m_dir / "a.wav", m_dir / "wav-named.mp3");
    const std::string dir = m_dir.path().string();
    const struct {
        std::string args;
        int status;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {"--analyze '" + dir + "/a.wav' --format csv", 0, "0,0.0000,440.92", ""},
        {"--analyze '" + dir + "/missing.wav'", 1, "", "Can not open file. (No such file or directory)"},
        {"--analyze '" + dir + "/missing.mp3'", 1, "", "Can not open mp3 file. (No such file or directory)"},
        {"--analyze '" + dir + "/wav-named.mp3'", 1, "", "Can not read format of mp3."},
        {"--analyze '" + dir + "/a.flac'", 1, "", "must end in .mp3 or .wav"},
        {"--analyze '" + dir + "/a.wav' --a4 500", 2, "", "outside 435.0..445.0"},
        {"--analyze '" + dir + "/a.wav' --lock Q9", 2, "", "not a note"},
        {"--bogus", 2, "", "unknown option"},
        {"--help", 0, "--analyze FILE", ""},
        {"--version", 0, "tuner-melvane ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome run = Program(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    }
}

// Header numbers no recording has must be refused before any size is computed from them: a
// 1 MB file claiming 1 Hz once asked for gigabytes of feed and died, and 0 Hz, 0 channels or 0
// bits passed as a file too short to analyse.
TEST_F(AnalyzeCommandTest, ProgramRefusesImpossibleHeadersAndSaysWhy) {
    const std::vector<uint8_t> megabyte(1 << 20, 0x40);
    const std::vector<uint8_t> second(88200, 0x40);
    const struct {
        const char* name;
        int channels;
        uint32_t rate;
        int bits;
        const std::vector<uint8_t>& pcm;
        const char* reason;
    } cases[] = {
        {"one-hertz.wav", 1, 1, 16, megabyte, "sample rate 1 Hz is outside 1000..384000 Hz"},
        {"zero-hertz.wav", 1, 0, 16, second, "sample rate 0 Hz is outside 1000..384000 Hz"},
        {"all-ones.wav", 1, 0xFFFFFFFF, 16, second,
         "sample rate 4294967295 Hz is outside 1000..384000 Hz"},
        {"no-channels.wav", 0, 44100, 16, second, "no channels"},
        {"no-bits.wav", 1, 44100, 0, second, "0 bits per sample"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_dir / c.name;
        testsupport::WriteWav(path, c.pcm, c.channels, int(c.rate), c.bits);
        const Outcome run = Program("--analyze '" + path.string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("Is not PCM format (") + c.reason + ")"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("shorter than one analysis block"), std::string::npos) << run.err;
    }
}

// The lowest accepted rate expands the most into the 44100 Hz feed; it is analysed block by
// block like any other file.
TEST_F(AnalyzeCommandTest, LowestRateFileIsAnalysed) {
    const auto tone = testsupport::ToPcm16(testsupport::Sine(110.0, 12000, 1000, 1000));
    testsupport::WriteWav16(m_dir / "low.wav", tone, 1, 1000);
    const Outcome run = Analyze((m_dir / "low.wav").string());
    ASSERT_EQ(run.status, 0) << run.err;
    // 1000 frames make 44100 feed samples: five whole blocks.
    EXPECT_EQ(Lines(run.out).size(), 6u);
}

}  // namespace
