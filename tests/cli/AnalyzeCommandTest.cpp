#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/PitchAnalyser.h"
#include "audio/AudioFileLoader.h"
#include "audio/PcmClip.h"
#include "audio/PlayerFeed.h"
#include "cli/AnalyzeCommand.h"
#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "music/Temperament.h"
#include "music/TemperamentArgument.h"
#include "music/Tuning.h"
#include "support/CsvText.h"
#include "support/ImpossibleWavHeader.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::Fields;
using testsupport::Lines;

// Counts occurrences by resuming the search one character after each match begins, so matches that
// overlap would be counted separately.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What one analysis gave, in the same shape for both ways of running it, so the checks read alike.
// The strings are copies and stay valid when a later run overwrites the files they came from.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class AnalyzeCommandTest : public ::testing::Test {
protected:
    // In-process tests can change the reference pitch and the locked note, which are globals, so
    // each test hands the next one A4 at 440 Hz and no lock. The reference is set before the table
    // is rebuilt, because the table is computed from it.
    void TearDown() override {
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = -1;
    }

    // Sets only the mode, file and format and leaves every other option at the default of
    // CommandLine. Tests that need a reference or a lock fill in a command themselves and use the
    // other overload.
    Outcome Analyze(const std::string& file, OutputFormat format = OutputFormat::Csv) {
        CommandLine command;
        command.mode = CommandLine::Mode::Analyze;
        command.file = file;
        command.format = format;
        return Analyze(command);
    }
    // Runs in this process, so the analysis globals keep the state of the last block afterwards. A
    // test that replays blocks through the pass has to reset them first.
    Outcome Analyze(const CommandLine& command) {
        std::ostringstream out, err;
        const int status = RunAnalyze(command, out, err);
        return {status, out.str(), err.str()};
    }

    // Runs the real program, as a user would; `inDir` runs it in the test's folder, so file
    // names can be given as they are, without a folder in front.
    Outcome Program(const std::string& args, bool inDir = false) {
        const std::string out = (m_dir / "stdout").string();
        const std::string err = (m_dir / "stderr").string();
        const std::string cd = inDir ? "cd '" + m_dir.path().string() + "' && " : "";
        const std::string cmd =
            cd + "'" + MELVANE_EXECUTABLE + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int raw = std::system(cmd.c_str());
        auto slurp = [](const std::string& path) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    // GoogleTest builds a new fixture object for each test, so tests can reuse names such as a.wav
    // without reading one another's files.
    testsupport::TempDir m_dir;
};

// Every block goes through the live pass in order, so the noise floor and the history
// carry over: the rows must equal what feeding the same blocks to the pass publishes.
TEST_F(AnalyzeCommandTest, RowsAreTheLivePassOverConsecutiveBlocks) {
    // Three whole blocks and 500 samples more, so the test also shows that a partial last block
    // yields no row.
    auto signal = testsupport::HarmonicTone(441.0, {1.0, 0.4, 0.2}, 9000, 3 * kBlockSamples + 500);
    // From the second block on the tone has a fifth of its level. Blocks 1 and 2 then follow a
    // louder one, so state that was dropped or reset between blocks could show in their rows.
    for (size_t n = kBlockSamples; n < signal.size(); ++n)
        signal[n] *= 0.2;  // quieter: floor matters
    const auto pcm = testsupport::ToPcm16(signal);
    const auto wav = m_dir / "tone.wav";
    testsupport::WriteWav16(wav, pcm);

    const Outcome run = Analyze(wav.string());
    // The asserts stop the test here on failure, since the lines below index into the output
    // without checking its length.
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(),
              4u);  // header and three whole blocks; the 500 left over are not analysed
    EXPECT_EQ(lines[0], "block,time_s,frequency_hz,note_index,note,cents");

    // The run above used the same globals. Without this reset the replay would start with the
    // history of block 2 instead of the fresh state the command started from.
    ResetAnalysisState();
    std::ostringstream expected;
    ResultFormatter formatter(OutputFormat::Csv, expected);
    for (int b = 0; b < 3; ++b) {
        // The order matters: the block is fed, the pass runs over it, and only then do the globals
        // hold this block's result. Reading them earlier would give the previous block's row.
        FeedBlock(pcm.data() + b * kBlockSamples);
        RunAnalysisPass();
        formatter.Row(
            {b, b * 8192.0 / 44100.0, g_detectedFrequency, g_noteIndex, g_centsDeviation});
    }
    // Lines() removed the newlines, so they are put back for the comparison. No header was written
    // to the expected text, which is why the comparison starts at lines[1].
    EXPECT_EQ(lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n", expected.str());
    // Fixed figures beside the comparison above, so that an error shared by the command and the
    // replay is still noticed. Block 1 starts at 8192 / 44100 = 0.1858 s and block 2 at 0.3715 s.
    EXPECT_TRUE(lines[1].starts_with("0,0.0000,440.92")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("1,0.1858,")) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("2,0.3715,")) << lines[3];
}

// With --hop every result is a pass on the newest 8192 feed samples, the window moving on by
// the hop, the detector's history carried from pass to pass: the rows equal such passes
// over the whole file's feed, for hops that do and do not divide a block, at 44.1 and at
// 48 kHz (where the stream converts pieces shorter than a block), with the times of the
// oldest and the newest sample used.
TEST_F(AnalyzeCommandTest, HopRowsArePassesOnTheNewestBlockEveryHop) {
    const struct {
        const char* name;
        int rate;
    } files[] = {{"cd.wav", 44100}, {"dat.wav", 48000}};
    for (const auto& f : files) {
        const int before = f.rate / 9;  // silence, then a note, then another
        std::vector<double> signal(size_t(before), 0.0);
        const auto a = testsupport::HarmonicTone(441.0, {1.0, 0.5, 0.3}, 9000, f.rate, f.rate);
        const auto e = testsupport::HarmonicTone(330.0, {1.0, 0.6}, 7000, f.rate * 2 / 3, f.rate);
        signal.insert(signal.end(), a.begin(), a.end());
        signal.insert(signal.end(), e.begin(), e.end());
        testsupport::WriteWav(m_dir / f.name, testsupport::EncodeSamples(signal, 16, false), 1,
                              f.rate, 16);
    }
    for (const auto& f : files) {
        const std::string path = (m_dir / f.name).string();
        PcmClip clip;
        std::vector<DecodeFailure> failures;
        ASSERT_NE(LoadAudioFile(path, clip, failures), kLoadedNone);
        std::vector<int16_t> feed(size_t(clip.length) * 2);
        feed.resize(ConvertToFeedFrom(clip.format, clip.data.data(), clip.length, 0, 0, feed.data(),
                                      feed.size(), FeedResampling::Linear));
        for (int hop : {256, 1000, 1024, 8192}) {
            SCOPED_TRACE(std::string(f.name) + " --hop " + std::to_string(hop));
            CommandLine command;
            command.mode = CommandLine::Mode::Analyze;
            command.file = path;
            command.format = OutputFormat::Csv;
            command.precise = true;
            command.hop = hop;
            const Outcome run = Analyze(command);
            ASSERT_EQ(run.status, 0) << run.err;

            PitchAnalyser analyser(hop);
            analyser.SetSourceRate(f.rate);
            std::ostringstream expected;
            ResultFormatter formatter(OutputFormat::Csv, expected, false, true);
            formatter.Header();
            std::vector<double> window(kBlockSamples);
            long k = 0;
            for (size_t start = 0; start + kBlockSamples <= feed.size(); start += hop, ++k) {
                std::copy(feed.begin() + long(start), feed.begin() + long(start) + kBlockSamples,
                          window.begin());
                const PitchResult r =
                    analyser.Analyse(window.data(), *g_noteTable.Snapshot(), -1, Detector::Precise);
                formatter.Row({k, double(start) / 44100.0, r.frequency, r.noteIndex, r.cents,
                               r.hasNote, double(start + kBlockSamples - 1) / 44100.0});
            }
            EXPECT_EQ(long(Lines(run.out).size()), k + 1);
            EXPECT_EQ(run.out, expected.str());
            const auto lines = Lines(run.out);
            EXPECT_EQ(lines[0], "block,time_s,end_s,frequency_hz,note_index,note,cents");
            if (hop == 1024) {
                EXPECT_TRUE(lines[4].starts_with("3,0.0697,0.2554,")) << lines[4];
            }
            if (hop == 8192) {
                // The rows without --hop, each with its end time.
                CommandLine blocks = command;
                blocks.hop = 0;
                const auto plain = Lines(Analyze(blocks).out);
                ASSERT_EQ(plain.size(), lines.size());
                for (size_t i = 1; i < lines.size(); ++i) {
                    auto fields = Fields(lines[i]);
                    fields.erase(fields.begin() + 2);
                    std::string joined;
                    for (const std::string& field : fields)
                        joined += (joined.empty() ? "" : ",") + field;
                    EXPECT_EQ(joined, plain[i]);
                }
            }
        }
    }
}

// The end time is a column of its own in every format, after time_s, in the same place
// of every row, and a steady note read every hop stays as steady as read every block:
// within a tenth of a cent, the detector's history and held note carried across passes
// that overlap seven eighths. A pluck whose fundamental dies away first keeps its note.
TEST_F(AnalyzeCommandTest, HopRowsCarryTheirEndTimeInEveryFormat) {
    const double hz = 440.0 * std::pow(2.0, 3.0 / 1200.0);
    auto steady = testsupport::HarmonicTone(hz, {1.0, 0.5, 0.25}, 8000, 6 * kBlockSamples);
    steady.insert(steady.begin(), 3000, 0.0);
    testsupport::WriteWav16(m_dir / "steady.wav", testsupport::ToPcm16(steady));
    std::vector<double> pluck(3000, 0.0);
    const double taus[] = {0.08, 1.5, 1.2, 1.0, 0.8};
    const double amps[] = {1.0, 0.6, 0.4, 0.3, 0.2};
    for (int n = 0; n < 3 * 44100; ++n) {
        const double t = n / 44100.0;
        double v = 0.0;
        for (int h = 0; h < 5; ++h)
            v += amps[h] * std::exp(-t / taus[h]) * std::sin(2 * M_PI * 196.0 * (h + 1) * t);
        pluck.push_back(12000.0 * v);
    }
    testsupport::WriteWav16(m_dir / "pluck.wav", testsupport::ToPcm16(pluck));

    const std::string steadyFile = "'" + (m_dir / "steady.wav").string() + "'";
    const Outcome csv =
        Program("--analyze " + steadyFile + " --detector precise --hop 1024 --format csv");
    const Outcome text = Program("--analyze " + steadyFile + " --detector precise --hop 1024");
    const Outcome json =
        Program("--analyze " + steadyFile + " --detector precise --hop 1024 --format json");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto csvLines = Lines(csv.out), textLines = Lines(text.out), jsonLines = Lines(json.out);
    // (3000 + 6 blocks - one block) / 1024 hops after the first result.
    ASSERT_EQ(csvLines.size(), 1u + 1u + (3000 + 5 * kBlockSamples) / 1024);
    ASSERT_EQ(textLines.size(), csvLines.size());
    ASSERT_EQ(jsonLines.size(), csvLines.size() - 1);
    EXPECT_EQ(csvLines[0], "block,time_s,end_s,frequency_hz,note_index,note,cents");
    std::istringstream head(textLines[0]);
    const std::vector<std::string> headings(std::istream_iterator<std::string>(head), {});
    EXPECT_EQ(headings, (std::vector<std::string>{"block", "time_s", "end_s", "frequency_hz",
                                                  "index", "note", "cents"}));
    int named = 0;
    for (size_t i = 1; i < csvLines.size(); ++i) {
        SCOPED_TRACE(csvLines[i]);
        const auto fields = Fields(csvLines[i]);
        ASSERT_EQ(fields.size(), 7u);
        std::istringstream row(textLines[i]);
        const std::vector<std::string> cells(std::istream_iterator<std::string>(row), {});
        ASSERT_GE(cells.size(), 3u);
        EXPECT_EQ(cells[1], fields[1]);
        EXPECT_EQ(cells[2], fields[2]);
        EXPECT_TRUE(jsonLines[i - 1].starts_with("{\"block\":" + fields[0] + ",\"time_s\":" +
                                                 fields[1] + ",\"end_s\":" + fields[2] + ","))
            << jsonLines[i - 1];
        EXPECT_NEAR(std::stod(fields[2]) - std::stod(fields[1]), 8191.0 / 44100.0, 1e-4);
        // Once the window holds the tone alone.
        if (std::stod(fields[1]) * 44100.0 >= 3000.0) {
            ++named;
            EXPECT_EQ(fields[5], "A4");
            EXPECT_NEAR(std::stod(fields[6]), 3.0, 0.1);
        }
    }
    EXPECT_GE(named, 40);

    const std::string pluckFile = "'" + (m_dir / "pluck.wav").string() + "'";
    for (const char* hop : {"", " --hop 1024"}) {
        SCOPED_TRACE(hop);
        const Outcome run =
            Program("--analyze " + pluckFile + " --detector precise --format csv" + hop);
        const auto lines = Lines(run.out);
        ASSERT_GE(lines.size(), 10u);
        // Every hop, a new note is named only once it has lasted a few tens of ms; the rows
        // before say no note, never another one.
        bool named = false;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string note = Fields(lines[i]).end()[-2];
            if (note.empty() && !named && *hop != '\0' && i <= 3) continue;
            named = true;
            EXPECT_EQ(note, "G3") << lines[i];
        }
    }
}

// Every row ends with the cents of the partials asked for and B, in each format alike: a
// partial that does not sound (the 2nd here) and B of a tone with two partials are empty, or
// null in JSON, as are all of them where the detector names no note.
TEST_F(AnalyzeCommandTest, PartialColumnsInEveryFormat) {
    // Partials 1, 3 and 4 of a string with B = 0.0005 whose first sounds at 200 Hz, after
    // a block of silence; then partials 1 and 3 alone.
    auto tone = [](const std::vector<int>& partials) {
        std::vector<double> out(3 * kBlockSamples);
        for (size_t n = 0; n < out.size(); ++n) {
            double v = 0.0;
            for (int k : partials) {
                const double hz = k * 200.0 * std::sqrt((1.0 + 0.0005 * k * k) / 1.0005);
                v += std::sin(2.0 * M_PI * hz * double(n) / 44100.0 + k) / k;
            }
            out[n] = 9000.0 * v;
        }
        return out;
    };
    std::vector<double> signal(kBlockSamples, 0.0);
    for (const std::vector<int>& partials : {std::vector<int>{1, 3, 4}, std::vector<int>{1, 3}}) {
        const std::vector<double> part = tone(partials);
        signal.insert(signal.end(), part.begin(), part.end());
    }
    testsupport::WriteWav16(m_dir / "partials.wav", testsupport::ToPcm16(signal));
    const std::string wav = "'" + (m_dir / "partials.wav").string() + "'";
    const std::string args = "--analyze " + wav + " --detector precise --partials 3 --format ";
    const Outcome csv = Program(args + "csv"), text = Program(args + "text"),
                  json = Program(args + "json");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto csvLines = Lines(csv.out), textLines = Lines(text.out), jsonLines = Lines(json.out);
    ASSERT_EQ(csvLines.size(), 8u);
    ASSERT_EQ(textLines.size(), 8u);
    ASSERT_EQ(jsonLines.size(), 7u);
    EXPECT_EQ(csvLines[0],
              "block,time_s,frequency_hz,note_index,note,cents,p1_cents,p2_cents,p3_cents,"
              "inharmonicity");
    std::istringstream head(textLines[0]);
    EXPECT_EQ(std::vector<std::string>(std::istream_iterator<std::string>(head), {}),
              (std::vector<std::string>{"block", "time_s", "frequency_hz", "index", "note", "cents",
                                        "p1_cents", "p2_cents", "p3_cents", "inharmonicity"}));
    EXPECT_EQ(csvLines[1], "0,0.0000,,,,,,,,");
    EXPECT_EQ(jsonLines[0],
              "{\"block\":0,\"time_s\":0.0000,\"frequency_hz\":null,\"note_index\":null,"
              "\"note\":null,\"cents\":null,\"p1_cents\":null,\"p2_cents\":null,"
              "\"p3_cents\":null,\"inharmonicity\":null}");
    const double third = 1200.0 * std::log2(std::sqrt((1.0 + 0.0045) / 1.0005));
    for (size_t i = 2; i < csvLines.size(); ++i) {
        SCOPED_TRACE(csvLines[i]);
        const auto f = Fields(csvLines[i]);
        ASSERT_EQ(f.size(), 10u);
        const bool fourth = i <= 4;
        EXPECT_EQ(f[6], "0.0000");
        EXPECT_EQ(f[7], "");
        EXPECT_NEAR(std::stod(f[8]), third, 0.05);
        if (fourth) {
            EXPECT_NEAR(std::stod(f[9]), 0.0005, 0.000025);
            EXPECT_EQ(f[9].size(), 8u) << "six decimals";
        } else {
            EXPECT_EQ(f[9], "");
        }
        std::istringstream row(textLines[i]);
        const std::vector<std::string> cells(std::istream_iterator<std::string>(row), {});
        // Text leaves an empty field blank: the 2nd partial's, and B without a 4th.
        EXPECT_EQ(
            cells,
            (fourth ? std::vector<std::string>{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[8], f[9]}
                    : std::vector<std::string>{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[8]}));
        const std::string tail = ",\"p1_cents\":" + f[6] +
                                 ",\"p2_cents\":null,\"p3_cents\":" + f[8] +
                                 ",\"inharmonicity\":" + (fourth ? f[9] : "null") + "}";
        EXPECT_TRUE(jsonLines[i - 1].ends_with(tail)) << jsonLines[i - 1];
    }
    // With a hop every row gets them too.
    const Outcome hop = Program(args + "csv --hop 4096");
    ASSERT_EQ(hop.status, 0) << hop.err;
    const auto hopLines = Lines(hop.out);
    EXPECT_EQ(hopLines[0],
              "block,time_s,end_s,frequency_hz,note_index,note,cents,p1_cents,p2_cents,p3_cents,"
              "inharmonicity");
    EXPECT_EQ(Fields(hopLines[4]).size(), 11u);
    EXPECT_EQ(Fields(hopLines[4])[7], "0.0000") << hopLines[4];
}

// Files in other rates, widths and containers reach the pass through the feed conversion.
TEST_F(AnalyzeCommandTest, FormatsOfEveryKindGiveTheFilesNote) {
    // Four seconds of E5 are 176400 samples, or 21 whole blocks, which leaves plenty after the
    // encoder's start-up silence.
    const auto mono = testsupport::ToPcm16(testsupport::Sine(659.26, 12000, 4 * 44100));
    const auto wav = m_dir / "e5.wav";
    testsupport::WriteWav16(wav, mono);
    ASSERT_TRUE(
        testsupport::EncodeMp3WithLame(wav, m_dir / "e5-22k.mp3", "-b 64 --resample 22.05"));
    // The upper-case extension shows that the file type is recognised whatever the case of its
    // letters.
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(wav, m_dir / "e5.MP3", "-b 128"));

    // 8-bit WAV samples are unsigned with silence at 128, so a peak of 60 stays within 68..188.
    // Each value is pushed twice, once for the left and once for the right channel.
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
        // lines[4] is the row of block 3, so five lines are the least that can be checked. E5 is
        // seven semitones above A4, which makes its index 48 + 7 = 55.
        ASSERT_GE(lines.size(), 5u);
        // Skip the first blocks, where the encoders' start-up silence may lie.
        EXPECT_NE(lines[4].find(",55,E5,"), std::string::npos) << lines[4];
    }
}

TEST_F(AnalyzeCommandTest, ReferenceAndLockChangeTheResult) {
    testsupport::WriteWav16(
        m_dir / "a.wav", testsupport::ToPcm16(testsupport::Sine(442.0, 10000, 2 * kBlockSamples)));
    // With A4 moved to 442 Hz the 442 Hz tone is in tune and its cents are near 0. Against 440 Hz
    // the same tone would be 7.85 cents sharp, far outside the tolerance of 1.
    CommandLine command;
    command.mode = CommandLine::Mode::Analyze;
    command.file = (m_dir / "a.wav").string();
    command.format = OutputFormat::Csv;
    command.freqA4 = 442.0;
    Outcome run = Analyze(command);
    ASSERT_EQ(run.status, 0);
    // Despite its name this is the whole first data row as one string. The cents are its last
    // column, so they are cut out after the last comma.
    auto fields = Lines(run.out)[1];
    const double cents = std::stod(fields.substr(fields.rfind(',') + 1));
    EXPECT_NEAR(cents, 0.0, 1.0) << fields;

    // Clearing the option does not by itself touch the global reference or the table built from
    // it. Both are put back to 440 Hz so that the second part depends on the lock alone.
    command.freqA4.reset();
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
    command.lockedNote = 49;  // #A/bB4, 100 cents above: the scan reaches only 49
    run = Analyze(command);
    // The 442 Hz tone lies about 92 cents below the locked note (100 - 7.85), yet the row says
    // -49.0000, because the scan around a locked note ends there.
    EXPECT_NE(Lines(run.out)[1].find(",49,#A/bB4,-49.0000"), std::string::npos) << run.out;
}

// The tone fills exactly one block, so each format has a single result to show: a header and a row
// as text, one object and no header as JSON.
TEST_F(AnalyzeCommandTest, TextAndJsonCarryTheSameResult) {
    testsupport::WriteWav16(m_dir / "a.wav",
                            testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    const auto text = Lines(Analyze((m_dir / "a.wav").string(), OutputFormat::Text).out);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_NE(text[0].find("frequency_hz"), std::string::npos);
    EXPECT_NE(text[1].find(" A4 "), std::string::npos) << text[1];
    const auto json = Lines(Analyze((m_dir / "a.wav").string(), OutputFormat::Json).out);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_TRUE(json[0].starts_with("{\"block\":0,\"time_s\":0.0000,\"frequency_hz\":440.92"))
        << json[0];
    // 440.92 Hz is 1200 * log2(440.92 / 440) = 3.62 cents above A4. Only the leading digits are
    // compared here, while the keys and their order are fixed exactly.
    EXPECT_NE(json[0].find(",\"note_index\":48,\"note\":\"A4\",\"cents\":3.6"), std::string::npos)
        << json[0];
    EXPECT_TRUE(json[0].ends_with("}")) << json[0];
}

// 8191 samples are one short of a block. That is not an error, so the status is 0 and the header
// is still written, with the explanation going to the error stream only.
TEST_F(AnalyzeCommandTest, ShortFileGivesNoRowsButSaysWhy) {
    testsupport::WriteWav16(m_dir / "short.wav", std::vector<int16_t>(8191, 100));
    const Outcome run = Analyze((m_dir / "short.wav").string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.out).size(), 1u);
    EXPECT_NE(run.err.find("shorter than one analysis block"), std::string::npos);
}

TEST_F(AnalyzeCommandTest, ProgramExitStatusAndMessages) {
    testsupport::WriteWav16(m_dir / "a.wav",
                            testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    // WAV content under an .mp3 name. The expected message comes from the MP3 reader, which shows
    // that the name and not the content picks the decoder.
    std::filesystem::copy_file(m_dir / "a.wav", m_dir / "wav-named.mp3");
    const std::string dir = m_dir.path().string();
    // Status 2 stands for a command line that was refused and 1 for a file that could not be used.
    // An empty inOut or inErr matches any output, since find("") succeeds at position 0, so such a
    // case checks nothing on that stream.
    const struct {
        std::string args;
        int status;
        const char* inOut;
        const char* inErr;
    } cases[] = {
        {"--analyze '" + dir + "/a.wav' --format csv", 0, "0,0.0000,440.92", ""},
        {"--analyze '" + dir + "/missing.wav'", 1, "",
         "Can not open file. (No such file or directory)"},
        {"--analyze '" + dir + "/missing.mp3'", 1, "",
         "Can not open mp3 file. (No such file or directory)"},
        {"--analyze '" + dir + "/wav-named.mp3'", 1, "", "Can not read format of mp3."},
        {"--analyze '" + dir + "/a.flac'", 1, "", "must end in .mp3 or .wav"},
        {"--analyze '" + dir + "/a.wav' --a4 500", 2, "", "outside 400.0..480.0"},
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
    std::vector<std::pair<testsupport::ImpossibleWavHeader, const std::vector<uint8_t>*>> cases = {
        {{"one-hertz.wav", 1, 1, 16, "sample rate 1 Hz is outside 1000..384000 Hz"}, &megabyte}};
    for (const auto& header : testsupport::kImpossibleWavHeaders)
        cases.push_back({header, &second});
    for (const auto& [c, pcm] : cases) {
        SCOPED_TRACE(c.name);
        const auto path = m_dir / c.name;
        testsupport::WriteWav(path, *pcm, c.channels, int(c.rate), c.bits);
        const Outcome run = Program("--analyze '" + path.string() + "'");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(std::string("Is not PCM format (") + c.reason + ")"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("shorter than one analysis block"), std::string::npos) << run.err;
    }
}

// WAV files as audio editors write them: the extensible header and floating-point samples,
// from sox and from the tests' own writer, each name the A4 they hold. Headers whose numbers
// do not fit together are refused with the reason instead of giving a wrong note.
TEST_F(AnalyzeCommandTest, ProgramAnalysesTheWavFilesEditorsWriteAndRefusesBrokenHeaders) {
    // Makes two seconds of a 440 Hz sine at half volume in the given format, with sox's own output
    // discarded. It returns false when sox fails or is not installed, and the asserts below then
    // end the test.
    const auto sox = [&](const char* name, const std::string& options) {
        const std::string cmd = "sox -n " + options + " '" + (m_dir / name).string() +
                                "' synth 2 sine 440 vol 0.5 >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(sox("sox-24bit-96k-stereo.wav", "-r 96000 -b 24 -c 2"));
    ASSERT_TRUE(sox("sox-float32.wav", "-r 44100 -e floating-point -b 32 -c 1"));
    ASSERT_TRUE(sox("sox-float64.wav", "-r 48000 -e floating-point -b 64 -c 2"));
    ASSERT_TRUE(sox("sox-8bit.wav", "-r 22050 -b 8 -c 1"));
    // Two seconds of 440 Hz as interleaved values within -0.5..0.5. Each value is inserted once
    // per channel, so one loop step is one frame and all channels carry the same signal.
    const auto tone = [](int channels, int rate) {
        std::vector<double> out;
        for (int n = 0; n < 2 * rate; ++n) {
            const double v = 0.5 * std::sin(2.0 * M_PI * 440.0 * n / rate);
            out.insert(out.end(), size_t(channels), v);
        }
        return out;
    };
    // Fields not named in an initialiser keep the defaults of WavHeader. isFloat has to agree with
    // the tag, true for tag 3, or the samples would be encoded differently from what the header
    // says.
    const struct {
        const char* name;
        testsupport::WavHeader header;
        bool isFloat;
    } own[] = {
        {"pcm16-extensible.wav", {.tag = 1, .bits = 16, .extensible = true}, false},
        {"pcm24-extensible.wav",
         {.tag = 1, .channels = 2, .rate = 96000, .bits = 24, .extensible = true},
         false},
        {"float32.wav", {.tag = 3, .bits = 32}, true},
        {"float64.wav", {.tag = 3, .channels = 2, .bits = 64}, true},
        {"float32-extensible.wav", {.tag = 3, .channels = 2, .bits = 32, .extensible = true}, true},
        {"pcm8.wav", {.tag = 1, .rate = 11025, .bits = 8}, false},
    };
    for (const auto& o : own) {
        testsupport::WriteWav(m_dir / o.name, o.header,
                              testsupport::EncodeSamples(tone(o.header.channels, o.header.rate),
                                                         o.header.bits, o.isFloat));
    }
    // This list fixes the order of both the command line and the expected rows, so names[i]
    // belongs to lines[i + 1] once the header is counted.
    std::vector<std::string> names = {"sox-24bit-96k-stereo.wav", "sox-float32.wav",
                                      "sox-float64.wav", "sox-8bit.wav"};
    for (const auto& o : own) names.push_back(o.name);
    std::string files;
    // Each entry brings its own leading space, so the list can be appended directly after
    // "--analyze".
    for (const auto& n : names) files += " '" + (m_dir / n).string() + "'";
    const Outcome run = Program("--analyze" + files + " --summary --format csv");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    // Four files from sox, six of our own and the header make 11 lines. A file that was skipped or
    // reported twice would shift the rows against the names.
    ASSERT_EQ(lines.size(), names.size() + 1) << run.out;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto fields = Fields(lines[i + 1]);
        // A summary row has eight columns. Column 5 is the note and column 6 its cents, which must
        // stay within one cent of A4 in every encoding.
        ASSERT_EQ(fields.size(), 8u) << lines[i + 1];
        EXPECT_EQ(fields[0], (m_dir / names[i]).string());
        EXPECT_EQ(fields[5], "A4") << lines[i + 1];
        EXPECT_LT(std::abs(std::stod(fields[6])), 1.0) << lines[i + 1];
    }

    // A 440 Hz tone of 16-bit samples under headers that misdescribe it.
    const auto bytes = testsupport::EncodeSamples(tone(1, 44100), 16, false);
    // The sample bytes are the same for every case and only the header changes. For example, one
    // channel of 24 bits needs 3 bytes per frame, so a block align of 2 contradicts it. With
    // extensible set, the header's own tag reads 65534 and the tag given here, 2, turns up as the
    // first part of the subformat.
    const struct {
        const char* name;
        testsupport::WavHeader header;
        const char* reason;
    } broken[] = {
        {"bits24-align2.wav",
         {.bits = 24, .blockAlign = 2},
         "block align 2, not 3 (1 channel of 24 bits)"},
        {"bits12.wav", {.bits = 12, .blockAlign = 2}, "12 bits per sample, not whole bytes"},
        {"stereo-align2.wav",
         {.channels = 2, .bits = 16, .blockAlign = 2},
         "block align 2, not 4 (2 channels of 16 bits)"},
        {"float16.wav", {.tag = 3, .bits = 16}, "16-bit floating point, not 32 or 64"},
        {"adpcm-extensible.wav",
         {.tag = 2, .bits = 16, .extensible = true},
         "format tag 65534, subformat 00000002-0000-0010-8000-00aa00389b71"},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.name);
        const auto path = m_dir / b.name;
        testsupport::WriteWav(path, b.header, bytes);
        const Outcome refused = Program("--analyze '" + path.string() + "'");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        // The whole error stream is compared, so exactly one line is allowed: the path, the
        // message with its reason, and the newline.
        EXPECT_EQ(refused.err, path.string() + ": Is not PCM format (" + b.reason + ")\n");
    }
}

// The lowest accepted rate expands the most into the 44100 Hz feed; it is analysed block by
// block like any other file.
TEST_F(AnalyzeCommandTest, LowestRateFileIsAnalysed) {
    // One second of audio in only 1000 frames, each of which becomes 44.1 samples of the feed. The
    // file is far shorter than a block when counted in its own frames, so block counts have to
    // come from the converted feed.
    const auto tone = testsupport::ToPcm16(testsupport::Sine(110.0, 12000, 1000, 1000));
    testsupport::WriteWav16(m_dir / "low.wav", tone, 1, 1000);
    const Outcome run = Analyze((m_dir / "low.wav").string());
    ASSERT_EQ(run.status, 0) << run.err;
    // 1000 frames make 44100 feed samples: five whole blocks.
    EXPECT_EQ(Lines(run.out).size(), 6u);
}

// Several files: every file is analysed in order, each from a fresh start, and every row
// names its file. The second file's rows equal what it gives alone.
TEST_F(AnalyzeCommandTest, ProgramAnalysesEveryFileAndNamesIt) {
    const auto a4 = m_dir / "a4.wav";
    // Exactly two blocks, so this file owns lines[1] and lines[2] and the next file's rows begin
    // at lines[3].
    testsupport::WriteWav16(
        a4, testsupport::ToPcm16(testsupport::Sine(441.0, 10000, 2 * kBlockSamples)));
    // A name a CSV or JSON reader would misread unless it is quoted.
    const std::string oddName = "e5 \"take\",1.wav";
    testsupport::WriteWav16(m_dir / "e5.wav",
                            testsupport::ToPcm16(testsupport::Sine(659.26, 12000, 4 * 44100)));
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(m_dir / "e5.wav", m_dir / "e5.mp3", "-b 128"));
    // The oddly named file holds the same audio as the source of the MP3. Only its name is
    // unusual, so a difference in its rows can come from the quoting or from state left by the
    // files before it.
    std::filesystem::copy_file(m_dir / "e5.wav", m_dir / oddName);
    const std::string mp3 = (m_dir / "e5.mp3").string();
    const std::string odd = (m_dir / oddName).string();
    const std::string files = "'" + a4.string() + "' '" + mp3 + "' '" + odd + "'";

    const Outcome csv = Program("--analyze " + files + " --format csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const auto lines = Lines(csv.out);
    ASSERT_FALSE(lines.empty());
    // With more than one file the rows gain a leading file column. A run over a single file has no
    // such column, which is why the rows are stripped before they are compared below.
    EXPECT_EQ(lines[0], "file,block,time_s,frequency_hz,note_index,note,cents");
    EXPECT_EQ(lines[1], a4.string() + ",0,0.0000,440.920998,48,A4,3.6200");
    EXPECT_EQ(lines[2], a4.string() + ",1,0.1858,440.920998,48,A4,3.6200");
    // Block number and time start again at 0 for the second file instead of continuing from the
    // first.
    EXPECT_TRUE(lines[3].starts_with(mp3 + ",0,0.0000,")) << lines[3];
    // In CSV a field holding a comma or a quote is wrapped in quotes and its inner quotes are
    // doubled. This prefix is the whole file column with the comma that follows it.
    const std::string quoted = "\"" + m_dir.path().string() + "/e5 \"\"take\"\",1.wav\",";
    const Outcome alone = Program("--analyze '" + odd + "' --format csv");
    const auto aloneLines = Lines(alone.out);
    // Four seconds are 176400 samples, and 176400 / 8192 = 21.5, so there are 21 whole blocks.
    ASSERT_EQ(aloneLines.size(), 22u);  // header and 21 whole blocks of 4 s
    size_t oddRows = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with(quoted)) continue;
        // The counter is raised before it is used as an index because aloneLines[0] is the header.
        // The first matching row is then compared with aloneLines[1], the row of block 0.
        ++oddRows;
        EXPECT_EQ(line.substr(quoted.size()), aloneLines[oddRows]);
    }
    EXPECT_EQ(oddRows, 21u);
    // The number of MP3 rows is counted rather than fixed, since an encoder adds silence and so
    // changes the length. The sum proves that every line is the header or belongs to one of the
    // three files.
    EXPECT_EQ(lines.size(), 1 + 2 + (Count(csv.out, mp3 + ",")) + 21);

    const Outcome json = Program("--analyze " + files + " --format json");
    ASSERT_EQ(json.status, 0) << json.err;
    const auto objects = Lines(json.out);
    // JSON has no header line, so there is one object for each CSV row.
    EXPECT_EQ(objects.size(), lines.size() - 1);
    EXPECT_EQ(objects[0], "{\"file\":\"" + a4.string() +
                              "\",\"block\":0,\"time_s\":0.0000,\"frequency_hz\":440.920998,"
                              "\"note_index\":48,\"note\":\"A4\",\"cents\":3.6200}");
    // JSON escapes the quotes in the name with a backslash where CSV doubles them, and leaves the
    // comma alone.
    EXPECT_EQ(Count(json.out,
                    "{\"file\":\"" + m_dir.path().string() + "/e5 \\\"take\\\",1.wav\",\"block\":"),
              21u);

    const Outcome text = Program("--analyze " + files);
    ASSERT_EQ(text.status, 0) << text.err;
    const auto rows = Lines(text.out);
    // Each text report is a heading line, the column header and the rows, with an empty line
    // before the next heading. The first file has two rows, which puts that empty line at rows[4].
    EXPECT_EQ(rows[0], "==> " + a4.string() + " <==");
    EXPECT_NE(rows[1].find("frequency_hz"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(" A4 "), std::string::npos) << rows[2];
    EXPECT_EQ(rows[4], "");
    EXPECT_EQ(rows[5], "==> " + mp3 + " <==");
    EXPECT_EQ(Count(text.out, "==> "), 3u);
    EXPECT_EQ(Count(text.out, "frequency_hz"), 3u);  // every file has its column header
    EXPECT_NE(text.out.find("==> " + odd + " <==\n"), std::string::npos);
}

// A file that cannot be read is reported and the files around it are still analysed; the
// run then ends with status 1, in the block rows as in the summary.
TEST_F(AnalyzeCommandTest, ProgramGoesOnPastFilesItCannotRead) {
    testsupport::WriteWav16(m_dir / "a.wav",
                            testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    testsupport::WriteWav16(m_dir / "b.wav",
                            testsupport::ToPcm16(testsupport::Sine(659.26, 10000, kBlockSamples)));
    // Six bytes: the RIFF tag and the start of its size field. The file opens but cannot be
    // parsed, so this case fails at another stage than the missing one.
    testsupport::WriteFileBytes(m_dir / "broken.wav", {'R', 'I', 'F', 'F', 0, 0});
    const std::string dir = m_dir.path().string();
    // Three ways to fail: no such file, content that cannot be parsed, and a name of a kind that
    // is not read. The a.flac file is never created, so its message must come from the name alone.
    const struct {
        const char* middle;
        const char* reason;
    } cases[] = {
        {"missing.wav", "missing.wav: Can not open file. (No such file or directory)"},
        {"broken.wav", "broken.wav: "},
        {"a.flac", "a.flac: not a file the player reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.middle);
        const std::string files =
            "'" + dir + "/a.wav' '" + dir + "/" + c.middle + "' '" + dir + "/b.wav'";
        const Outcome rows = Program("--analyze " + files + " --format csv");
        EXPECT_EQ(rows.status, 1);
        EXPECT_NE(rows.err.find(c.reason), std::string::npos) << rows.err;
        const auto lines = Lines(rows.out);
        // The header, the row of a.wav and the row of b.wav. The failing file between them adds
        // nothing to standard output, only a message on the error stream.
        ASSERT_EQ(lines.size(), 3u) << rows.out;
        EXPECT_TRUE(lines[1].starts_with(dir + "/a.wav,0,0.0000,440.92")) << lines[1];
        EXPECT_NE(lines[2].find("/b.wav,0,0.0000,659."), std::string::npos) << lines[2];

        const Outcome summary = Program("--analyze " + files + " --summary --format csv");
        EXPECT_EQ(summary.status, 1);
        EXPECT_NE(summary.err.find(c.reason), std::string::npos) << summary.err;
        EXPECT_EQ(Lines(summary.out).size(), 3u) << summary.out;
    }
    // The first file failing leaves the header to the first one read.
    const Outcome first =
        Program("--analyze '" + dir + "/missing.wav' '" + dir + "/a.wav' --format csv");
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(first.out.starts_with("file,block,")) << first.out;
    // When no file can be read, standard output stays completely empty, without even a header.
    const Outcome none = Program("--analyze '" + dir + "/missing.wav' '" + dir + "/broken.wav'");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
}

// The summary of a file is its median frequency, that frequency's note and cents, and the
// standard deviation of the cents of the blocks naming that note; silent blocks are left out.
// Checked against the program's own block rows of the same files.
TEST_F(AnalyzeCommandTest, ProgramSummarisesEveryFile) {
    const int block = int(kBlockSamples);
    // Builds a signal from pairs of frequency and number of blocks, where frequency 0 means
    // silence. Every part is a whole number of blocks long, so no block mixes two tones or a tone
    // with silence.
    auto blocksOf = [&](std::initializer_list<std::pair<double, int>> parts) {
        std::vector<double> signal;
        for (auto [hz, count] : parts) {
            const auto piece = hz > 0 ? testsupport::Sine(hz, 10000, count * block)
                                      : std::vector<double>(size_t(count) * block, 0.0);
            signal.insert(signal.end(), piece.begin(), piece.end());
        }
        return testsupport::ToPcm16(signal);
    };
    // Steady A4; A4 7.85 cents sharp (442 Hz) after and before silence; two halves 8 cents
    // apart, so the spread is about 4 cents; silence only; a file shorter than one block.
    testsupport::WriteWav16(m_dir / "steady.wav", blocksOf({{440.0, 6}}));
    // Ten blocks of which five sound. The silence on both sides shows that silent blocks count in
    // the blocks column but pull neither the median nor the spread.
    testsupport::WriteWav16(m_dir / "sharp.wav", blocksOf({{0, 3}, {442.0, 5}, {0, 2}}));
    // A shift of c cents is a factor of 2^(c / 1200). Half the blocks are 4 cents flat and half 4
    // cents sharp, so their mean is 0 and the standard deviation is sqrt(4 * 4) = 4.
    testsupport::WriteWav16(m_dir / "wavering.wav",
                            blocksOf({{440.0 * std::pow(2.0, -4.0 / 1200), 4},
                                      {440.0 * std::pow(2.0, 4.0 / 1200), 4}}));
    testsupport::WriteWav16(m_dir / "silence.wav", blocksOf({{0, 4}}));
    testsupport::WriteWav16(m_dir / "short.wav", std::vector<int16_t>(100, 0));
    const std::vector<std::string> names = {"steady.wav", "sharp.wav", "wavering.wav",
                                            "silence.wav", "short.wav"};
    std::string files;
    for (const auto& n : names) files += " '" + (m_dir / n).string() + "'";

    const Outcome csv = Program("--analyze" + files + " --summary --format csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 6u) << csv.out;
    EXPECT_EQ(lines[0], "file,blocks,note_blocks,frequency_hz,note_index,note,cents,spread_cents");

    struct Expected {
        long blocks, noteBlocks;
        double cents, spread;  // within 0.5 cent
    };
    // For the wavering file the two middle frequencies come from different halves. Their average
    // lies close to 440 Hz, so the expected cents are 0 although no single block reads 0.
    const Expected expected[] = {{6, 6, 0.0, 0.0}, {10, 5, 7.85, 0.0}, {8, 8, 0.0, 4.0}};
    // Only the first three files have a note. The silent and the short one have empty figures that
    // could not be parsed as numbers, so their rows are compared as text further down.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const auto f = Fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 8u) << lines[i + 1];
        EXPECT_EQ(f[0], (m_dir / names[i]).string());
        EXPECT_EQ(std::stol(f[1]), expected[i].blocks);
        EXPECT_EQ(std::stol(f[2]), expected[i].noteBlocks);
        EXPECT_EQ(f[4], "48");
        EXPECT_EQ(f[5], "A4");
        EXPECT_NEAR(std::stod(f[6]), expected[i].cents, 0.5);
        EXPECT_NEAR(std::stod(f[7]), expected[i].spread, 0.5);

        // The same figures from the block rows: median frequency, and the population
        // standard deviation of the cents of the sounding blocks.
        const auto rows =
            Lines(Program("--analyze '" + (m_dir / names[i]).string() + "' --format csv").out);
        std::vector<double> freqs, cents;
        // Starts at 1 to skip the header. This run has a single file and so no file column:
        // frequency is column 2, note column 4 and cents column 5.
        for (size_t r = 1; r < rows.size(); ++r) {
            const auto rf = Fields(rows[r]);
            if (rf[4] != "A4") continue;  // the silent blocks read as A2
            freqs.push_back(std::stod(rf[2]));
            cents.push_back(std::stod(rf[5]));
        }
        // An assert, because the median and the mean below index by this count and divide by it.
        // The expected counts are at least 5, so it cannot be zero past this point.
        ASSERT_EQ(long(freqs.size()), expected[i].noteBlocks);
        std::sort(freqs.begin(), freqs.end());
        const size_t n = freqs.size();
        // An odd count takes the middle value and an even one the average of the two middle
        // values: with 5 blocks freqs[2], with 8 the mean of freqs[3] and freqs[4].
        const double median = n % 2 ? freqs[n / 2] : (freqs[n / 2 - 1] + freqs[n / 2]) / 2;
        EXPECT_NEAR(std::stod(f[3]), median, 1e-6);
        double mean = 0, var = 0;
        for (double c : cents) mean += c / double(n);
        // Divides by n, not by n - 1, because the spread is the population deviation. With eight
        // blocks the other divisor would give about 4.28 instead of 4.
        for (double c : cents) var += (c - mean) * (c - mean) / double(n);
        // Looser than the check of the median, because the cents read back from the rows were
        // rounded to four decimals before the deviation was computed from them.
        EXPECT_NEAR(std::stod(f[7]), std::sqrt(var), 1e-3);
    }
    const std::string dir = m_dir.path().string();
    // Without a sounding block the numeric figures are empty and the note column says "no note",
    // while the four blocks are still counted.
    EXPECT_EQ(lines[4], dir + "/silence.wav,4,0,,,no note,,");
    EXPECT_EQ(lines[5], dir + "/short.wav,0,0,,,no note,,");
    EXPECT_NE(csv.err.find("short.wav: shorter than one analysis block"), std::string::npos)
        << csv.err;

    // The same rows as JSON objects and as text.
    const Outcome json = Program("--analyze" + files + " --summary --format json");
    ASSERT_EQ(json.status, 0);
    const auto objects = Lines(json.out);
    ASSERT_EQ(objects.size(), 5u);
    // The figures are taken from the CSV row as strings, so the JSON and text rows must show the
    // same digits and not merely close values.
    const auto steady = Fields(lines[1]);
    EXPECT_EQ(objects[0],
              "{\"file\":\"" + dir +
                  "/steady.wav\",\"blocks\":6,\"note_blocks\":6,\"frequency_hz\":" + steady[3] +
                  ",\"note_index\":48,\"note\":\"A4\",\"cents\":" + steady[6] +
                  ",\"spread_cents\":" + steady[7] + "}");
    // The missing figures are null in JSON, the note included, where the CSV row writes "no note".
    EXPECT_EQ(objects[3],
              "{\"file\":\"" + dir +
                  "/silence.wav\",\"blocks\":4,\"note_blocks\":0,"
                  "\"frequency_hz\":null,\"note_index\":null,\"note\":null,\"cents\":null,"
                  "\"spread_cents\":null}");
    const Outcome text = Program("--analyze" + files + " --summary");
    ASSERT_EQ(text.status, 0);
    const auto rows = Lines(text.out);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_NE(rows[0].find("spread_cents"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find(" " + steady[3] + " "), std::string::npos) << rows[1];
    // In the text summary the file name is the last column, so names of different lengths cannot
    // push the figures out of line.
    EXPECT_TRUE(rows[1].ends_with("  " + dir + "/steady.wav")) << rows[1];
    EXPECT_NE(rows[4].find(" no note "), std::string::npos) << rows[4];

    // A locked note: the summary's cents are taken from it, as the blocks' are.
    const Outcome locked =
        Program("--analyze '" + dir + "/steady.wav' --summary --format csv --lock 49");
    ASSERT_EQ(locked.status, 0);
    const auto lf = Fields(Lines(locked.out)[1]);
    const auto lockedRow =
        Fields(Lines(Program("--analyze '" + dir + "/steady.wav' --format csv --lock 49").out)[1]);
    // The tone is still A4, but the locked note is the one named. The cents are compared with
    // those of the first block row under the same lock, since the limit on the locked scan applies
    // to both.
    EXPECT_EQ(lf[5], "#A/bB4");
    EXPECT_EQ(lf[5], lockedRow[4]);
    EXPECT_NEAR(std::stod(lf[6]), std::stod(lockedRow[5]), 1e-3) << locked.out;
}

// The file is read and decoded in pieces; the rows must be those of the whole file decoded
// and converted at once and cut into blocks, for files many pieces long.
TEST_F(AnalyzeCommandTest, LongFilesGiveTheRowsOfTheWholeFile) {
    // Ten seconds of notes a few cents apart, louder on the left: every block differs.
    std::vector<int16_t> stereo;
    // Ten notes of one second, a semitone apart, detuned in turn by -7, 0 and +7 cents: note 0 has
    // (0 - 1) * 7 = -7, note 1 has 0, note 2 has +7.
    for (int note = 0; note < 10; ++note) {
        const double hz = 220.0 * std::pow(2.0, note / 12.0 + (note % 3 - 1) * 7 / 1200.0);
        const auto left = testsupport::ToPcm16(testsupport::Sine(hz, 12000, 48000, 48000));
        // The right channel is an octave higher and a quarter as loud. Unlike channels make a swap
        // of the two, or a frame split wrongly between pieces, visible in the result.
        const auto right = testsupport::ToPcm16(testsupport::Sine(hz * 2, 3000, 48000, 48000));
        for (size_t i = 0; i < left.size(); ++i) {
            stereo.push_back(left[i]);
            stereo.push_back(right[i]);
        }
    }
    const auto wav = m_dir / "notes.wav";  // 1.9 MB: about thirty pieces
    testsupport::WriteWav16(wav, stereo, 2, 48000);
    const auto mp3 = m_dir / "notes.mp3";
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(wav, mp3, "-b 96"));

    for (const auto& file : {wav, mp3}) {
        SCOPED_TRACE(file.string());
        // The reference path: the whole file is decoded into one clip, with no pieces whose
        // borders could matter. The command's output is then held against it.
        PcmClip clip;
        std::vector<DecodeFailure> failures;
        ASSERT_NE(LoadAudioFile(file, clip, failures), kLoadedNone);
        std::ostringstream expected;
        ResultFormatter formatter(OutputFormat::Csv, expected);
        // The header is written too, because the complete output is compared below and not single
        // rows.
        formatter.Header();
        // Needed for each file, since the globals still hold the last block of whatever was
        // analysed before.
        ResetAnalysisState();
        const uint64_t blocks = ForEachFeedBlock(
            clip.format, clip.data.data(), clip.length, kBlockSamples,
            [&](uint64_t b, const int16_t* samples) {
                // Feed first, then the pass, then the row, as the globals read by the row describe
                // the most recent pass.
                FeedBlock(samples);
                RunAnalysisPass();
                formatter.Row({long(b), double(b) * kBlockSamples / kSampleRate,
                               g_detectedFrequency, g_noteIndex, g_centsDeviation});
            });
        // Ten seconds are 441000 feed samples, or 53 whole blocks. The bound makes sure that two
        // empty outputs cannot pass as equal.
        EXPECT_GE(blocks, 50u);

        const Outcome run = Analyze(file.string());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected.str());
    }
}

// A file whose name starts with a dash follows "--", as on every Unix command line.
TEST_F(AnalyzeCommandTest, ProgramAnalysesFilesNamedLikeOptionsAfterTheEndOfOptions) {
    for (const char* name : {"--x.wav", "-y.wav"}) {
        testsupport::WriteWav16(
            m_dir / name, testsupport::ToPcm16(testsupport::Sine(441.0, 10000, kBlockSamples)));
    }
    const Outcome run = Program("--format csv --analyze -- --x.wav -y.wav", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines[0], "file,block,time_s,frequency_hz,note_index,note,cents");
    EXPECT_TRUE(lines[1].starts_with("--x.wav,0,0.0000,440.92")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("-y.wav,0,0.0000,440.92")) << lines[2];
}

TEST_F(AnalyzeCommandTest, ProgramRefusesWrongUsageWithStatus2) {
    const std::string a = "'" + (m_dir / "a.wav").string() + "'";
    for (const std::string& args : std::vector<std::string>{
             "--summary", "--analyze", "--analyze " + a + " --summary --seconds 2",
             "--listen --summary", "--play a.wav b.wav", "--analyze " + a + " --bogus",
             "--analyze " + a + " --hop 1024",
             "--analyze " + a + " --detector precise --hop 1024 --summary"}) {
        SCOPED_TRACE(args);
        const Outcome run = Program(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << run.err;
    }
}

// Files analysed at once give exactly the output of one by one: the same rows in the same
// order, the same messages, the same status, in every format, with the summary and with
// either detector. The set mixes lengths (so later files finish first), an MP3, a file
// with a cut header, a missing file and one shorter than a block.
TEST_F(AnalyzeCommandTest, ProgramWritesTheSameOutputWithAnyNumberOfJobs) {
    const std::string dir = m_dir.path().string();
    std::vector<std::string> files;
    const struct {
        const char* name;
        double hz;
        int blocks;
    } tones[] = {{"long.wav", 196.0, 40},
                 {"a.wav", 441.0, 3},
                 {"silence.wav", 0.0, 4},
                 {"high.wav", 1318.5, 6},
                 {"low.wav", 110.0, 5}};
    for (const auto& t : tones) {
        auto signal = t.hz > 0 ? testsupport::HarmonicTone(t.hz, {1.0, 0.5, 0.3}, 9000,
                                                           t.blocks * kBlockSamples + 100)
                               : std::vector<double>(size_t(t.blocks) * kBlockSamples, 0.0);
        testsupport::WriteWav16(m_dir / t.name, testsupport::ToPcm16(signal));
        files.push_back("'" + dir + "/" + t.name + "'");
    }
    ASSERT_TRUE(testsupport::EncodeMp3WithLame(m_dir / "high.wav", m_dir / "high.mp3", "-b 128"));
    testsupport::WriteWav16(m_dir / "short.wav",
                            testsupport::ToPcm16(testsupport::Sine(440.0, 9000, 1000)));
    testsupport::WriteFileBytes(m_dir / "broken.wav", {'R', 'I', 'F', 'F', 0, 0});
    files.insert(files.begin() + 2, "'" + dir + "/missing.wav'");
    files.push_back("'" + dir + "/high.mp3'");
    files.push_back("'" + dir + "/short.wav'");
    files.push_back("'" + dir + "/broken.wav'");
    files.push_back("'" + dir + "/a.wav'");
    std::string all;
    for (const std::string& f : files) all += f + " ";

    for (const char* options :
         {"--format csv", "", "--format json", "--summary", "--summary --format json",
          "--detector precise --format csv", "--detector precise --summary",
          "--lock A4 --format csv", "--detector precise --hop 1000 --format json",
          "--detector precise --notes", "--notes --format csv"}) {
        SCOPED_TRACE(options);
        const Outcome one = Program("--analyze " + all + options + " --jobs 1");
        EXPECT_EQ(one.status, 1);  // the missing and the broken file
        EXPECT_NE(one.err.find("missing.wav"), std::string::npos) << one.err;
        EXPECT_GE(Lines(one.out).size(), 7u);  // a row at least for each file read
        for (const char* jobs : {" --jobs 2", " --jobs 5", ""}) {
            SCOPED_TRACE(jobs);
            const Outcome many = Program("--analyze " + all + options + jobs);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
        }
    }
}

// With the precise detector, silence and noise have no note: their rows keep block and time
// with empty fields (null in JSON), the tone's rows name it to a tenth of a cent, and the
// summary counts only the tone's blocks.
TEST_F(AnalyzeCommandTest, PreciseDetectorLeavesSilenceAndNoiseWithoutANote) {
    // The signal has three parts of whole blocks: silence in blocks 0 to 2, the tone in 3 to 6 and
    // noise in 7 to 9. The block lists below depend on these positions.
    std::vector<double> signal(3 * size_t(kBlockSamples), 0.0);
    const auto tone = testsupport::HarmonicTone(440.0 * std::pow(2.0, 3.0 / 1200.0),
                                                {1.0, 0.5, 0.25}, 8000, 4 * kBlockSamples);
    signal.insert(signal.end(), tone.begin(), tone.end());
    // A fixed seed gives the same noise in every run and on every machine.
    uint32_t seed = 99;
    for (int n = 0; n < 3 * kBlockSamples; ++n) {  // white noise near -30 dBFS RMS
        // The unsigned arithmetic wraps at 32 bits by definition, which the generator relies on;
        // with a signed type the overflow would be undefined.
        seed = seed * 1664525u + 1013904223u;
        // The upper 16 bits are used, so the value is never negative and the remainder is 0..2000.
        // Shifted and scaled it spans -1780..1780, and an even spread over that range has an RMS
        // of 1780 / sqrt(3), about 1028, or -30 dB against 32768.
        signal.push_back(double(int(seed >> 16) % 2001 - 1000) * 1.78);
    }
    const auto wav = m_dir / "mixed.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(signal));
    const std::string file = "'" + wav.string() + "'";

    const Outcome csv = Program("--analyze " + file + " --detector precise --format csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto lines = Lines(csv.out);
    ASSERT_EQ(lines.size(), 11u) << csv.out;
    for (int b : {0, 1, 2, 7, 8, 9}) {
        SCOPED_TRACE(b);
        const auto fields = Fields(lines[1 + b]);
        // Six fields even though the last is empty: the row ends in a comma, and Fields() adds the
        // field after it.
        ASSERT_EQ(fields.size(), 6u) << lines[1 + b];
        EXPECT_EQ(fields[0], std::to_string(b));
        for (int f = 2; f < 6; ++f) EXPECT_EQ(fields[f], "") << lines[1 + b];
    }
    // The tone's blocks must read 3 cents sharp to within 0.05, including block 3, which directly
    // follows silence.
    for (int b : {3, 4, 5, 6}) {
        const auto fields = Fields(lines[1 + b]);
        ASSERT_EQ(fields.size(), 6u) << lines[1 + b];
        EXPECT_EQ(fields[4], "A4") << lines[1 + b];
        EXPECT_NEAR(std::stod(fields[5]), 3.0, 0.05) << lines[1 + b];
    }

    const Outcome json = Program("--analyze " + file + " --detector precise --format json");
    EXPECT_EQ(Count(json.out,
                    "\"frequency_hz\":null,\"note_index\":null,\"note\":null,"
                    "\"cents\":null}"),
              6u)
        << json.out;
    // Six objects with null and four with A4 account for all ten blocks.
    EXPECT_EQ(Count(json.out, "\"note\":\"A4\""), 4u);

    const Outcome summary =
        Program("--analyze " + file + " --detector precise --summary --format csv");
    const auto rows = Lines(summary.out);
    ASSERT_EQ(rows.size(), 2u) << summary.out;
    const auto fields = Fields(rows[1]);
    ASSERT_EQ(fields.size(), 8u) << rows[1];
    EXPECT_EQ(fields[1], "10");  // blocks
    EXPECT_EQ(fields[2], "4");   // blocks with a note, all of them A4
    EXPECT_EQ(fields[5], "A4");
    // The classic estimator names a note for every block, the noise's too.
    const Outcome classic = Program("--analyze " + file + " --format csv");
    // Two commas in a row would mean an empty field, so none may occur, not even in the rows of
    // silence or noise.
    for (const std::string& line : Lines(classic.out))
        EXPECT_EQ(line.find(",,"), std::string::npos) << line;
}

// The tuning options end to end: the rows name the temperament's notes with their cents, a
// Scala file tunes like a built-in one and a broken one is refused with its line, the
// transposition names the written note (frequency and cents stay concert), and A4 reaches
// 400..480 Hz.
TEST_F(AnalyzeCommandTest, ProgramNamesNotesOfTheChosenTuning) {
    // Writes four blocks of a tone and returns its path already in single quotes, ready for the
    // command line. writeText below returns the bare path, because that one is also opened
    // directly in this process.
    const auto toneFile = [&](const std::string& name, double hz) {
        const auto path = m_dir / name;
        testsupport::WriteWav16(
            path, testsupport::ToPcm16(testsupport::Sine(hz, 12000, 4 * kBlockSamples)));
        return "'" + path.string() + "'";
    };
    const auto writeText = [&](const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on.
        std::ofstream(m_dir / name) << text;
        return (m_dir / name).string();
    };
    const std::string just =
        writeText("just.scl",
                  "! just.scl\nJust intonation on the root\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n"
                  "45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n");
    // The bad ratio is on the fourth line, after the comment, the description and the note count.
    // The refusal checked further down must name exactly that line.
    const std::string broken = writeText("broken.scl", "! broken.scl\nA broken scale\n12\n3/0\n");
    // The expected pitches come from the same tuning classes, built in this process. The last
    // argument is the root as semitones above C: 0 for C and 2 for D in the next line.
    const Tuning werckmeister(440.0, *Temperament::BuiltIn("werckmeister3"), 0);
    const Tuning justOnD(440.0, *ParseTemperamentArgument(just).temperament, 2);

    // The tolerance follows the detector, 1 cent for the classic one and 0.05 for the precise one.
    // For a Bb instrument, a sounding Bb3 lies 11 semitones below A4 (index 37) and is written two
    // semitones higher, so the row says C4, index 39, while the frequency stays at 233.08 Hz.
    const struct {
        std::string args;
        int noteIndex;
        const char* note;
        double hz;  // the concert frequency the rows carry
        double centsTolerance;
    } cases[] = {
        {"--temperament werckmeister3 --root C", 43, "E4", werckmeister.TargetFrequency(43), 1.0},
        {"--temperament werckmeister3 --detector precise", 43, "E4",
         werckmeister.TargetFrequency(43), 0.05},
        {"--temperament '" + just + "' --root D --detector precise", 44, "F4",
         justOnD.TargetFrequency(44), 0.05},
        {"--temperament '" + just + "' --root D --lock F4", 44, "F4", justOnD.TargetFrequency(44),
         1.0},
        {"--transpose Bb", 39, "C4", 440.0 * std::exp2(-11.0 / 12.0), 1.0},
        {"--transpose Bb --detector precise", 39, "C4", 440.0 * std::exp2(-11.0 / 12.0), 0.05},
        {"--a4 415 --detector precise", 48, "A4", 415.0, 0.05},
        {"--a4 480 --temperament meantone", 48, "A4", 480.0, 1.0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // The counter gives each case a file of its own, holding exactly the pitch its tuning asks
        // for, so the correct answer is always 0 cents.
        const std::string wav = toneFile("tone" + std::to_string(n++) + ".wav", c.hz);
        const Outcome run = Program("--analyze " + wav + " --format csv " + c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 5u) << run.out;
        // The last of the four blocks is judged, after three blocks of the same steady tone.
        const std::vector<std::string> row = Fields(lines.back());
        ASSERT_EQ(row.size(), 6u) << lines.back();
        // Compares the frequency column with the tone that was written, not with the note's name,
        // which proves that a transposition leaves the frequency at concert pitch.
        EXPECT_NEAR(Cents(std::stod(row[2]), c.hz), 0.0, c.centsTolerance);
        EXPECT_EQ(row[3], std::to_string(c.noteIndex));
        EXPECT_EQ(row[4], c.note);
        EXPECT_NEAR(std::stod(row[5]), 0.0, c.centsTolerance);
    }

    // The summary names the written note too.
    const std::string bb3 = toneFile("bb3.wav", 440.0 * std::exp2(-11.0 / 12.0));
    const Outcome summary = Program("--analyze " + bb3 + " --summary --format csv --transpose Bb");
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find(",39,C4,"), std::string::npos) << summary.out;

    const std::string a4 = toneFile("a4.wav", 440.0);
    // The bounds of A4 are tried one tenth outside each end, 399.9 and 480.1. The last case is a
    // success, whose output must contain the same list that the library function returns.
    const struct {
        std::string args;
        int status;
        std::string inOut;
        std::string inErr;
    } refusals[] = {
        {"--analyze " + a4 + " --temperament '" + broken + "'", 2, "",
         broken + ": line 4: ratio 3/0 has a zero denominator"},
        {"--analyze " + a4 + " --temperament nonesuch", 2, "", "unknown temperament"},
        {"--analyze " + a4 + " --a4 399.9", 2, "", "--a4 399.9 is outside 400.0..480.0 Hz"},
        {"--analyze " + a4 + " --a4 480.1", 2, "", "--a4 480.1 is outside 400.0..480.0 Hz"},
        {"--list-temperaments", 0, TemperamentListText(), ""},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.args);
        const Outcome run = Program(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    }
    // Six characters are the word and its newline, so "equal" has to stand alone on the first line
    // and head the list.
    EXPECT_EQ(Program("--list-temperaments").out.substr(0, 6), "equal\n");
}

}  // namespace
