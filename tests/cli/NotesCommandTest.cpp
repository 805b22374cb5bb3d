#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <ostream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "cli/AnalyzeCommand.h"
#include "cli/CommandLine.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/CsvText.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

using testsupport::Fields;
using testsupport::Lines;

constexpr int kRate = 44100;

// One piece of a melody: a note (A0 = 0) with its vibrato, or a rest of silence or noise.
struct Piece {
    int note;  // -1: a rest
    double seconds;
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;
    double fadeDb = 0.0;    // the note's level falls this far over its length
    double noiseRms = 0.0;  // a rest of white noise at this RMS (full scale 1)
};

double NoteHz(int note) { return 440.0 * std::pow(2.0, (note - 48) / 12.0); }

// Three harmonics, a 1 ms attack and release, the vibrato's phase carried sample by sample.
std::vector<double> Render(const std::vector<Piece>& melody) {
    std::vector<double> out;
    std::mt19937 random(7);
    for (const Piece& p : melody) {
        const int n = int(p.seconds * kRate);
        if (p.note < 0) {
            std::normal_distribution<double> noise(0.0, p.noiseRms * 32767.0);
            for (int i = 0; i < n; ++i) out.push_back(p.noiseRms > 0 ? noise(random) : 0.0);
            continue;
        }
        double phase = 0.0;
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            const double cents =
                p.vibratoCents * std::sin(2.0 * std::numbers::pi * p.vibratoHz * t);
            phase +=
                2.0 * std::numbers::pi * NoteHz(p.note) * std::pow(2.0, cents / 1200.0) / kRate;
            const double ramp = std::min({1.0, i / 44.0, (n - i) / 44.0});
            const double level = 0.3 * 32767.0 * std::pow(10.0, -p.fadeDb * t / p.seconds / 20.0);
            out.push_back(
                level * ramp *
                (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.25 * std::sin(3 * phase)));
        }
    }
    return out;
}

struct Expected {
    int note;
    double start;
    double end;
    double vibratoHz;  // 0: none
    double vibratoCents;
    bool bridged = false;  // held on over a short gap, which shows in the spread
};

// The notes a melody holds, with their times.
std::vector<Expected> Notes(const std::vector<Piece>& melody) {
    std::vector<Expected> notes;
    double t = 0.0;
    for (const Piece& p : melody) {
        if (p.note >= 0) {
            // A note played on at the same pitch after a rest shorter than 60 ms is one note.
            if (!notes.empty() && notes.back().note == p.note && t - notes.back().end < 0.06)
                notes.back().end = t + p.seconds, notes.back().bridged = true;
            else
                notes.push_back({p.note, t, t + p.seconds, p.vibratoHz, p.vibratoCents});
        }
        t += p.seconds;
    }
    return notes;
}

struct MelodyCase {
    std::string name;
    std::vector<Piece> melody;
    double centreCents = 0.5;
    double extentShare = 0.15;
    double endSeconds = 0.040;
};

void PrintTo(const MelodyCase& c, std::ostream* os) { *os << c.name; }

class NotesOfAMelody : public ::testing::TestWithParam<MelodyCase> {
protected:
    void TearDown() override {
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = -1;
    }
    testsupport::TempDir m_dir;
};

// Each note found and named right, its ends within 40 ms, its centre within half a cent,
// a vibrato's rate within 0.3 Hz and its extent within 15 %, and no vibrato on a plain note.
TEST_P(NotesOfAMelody, FindsEveryNote) {
    const MelodyCase& c = GetParam();
    const auto wav = m_dir / "melody.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(Render(c.melody)));
    CommandLine command;
    command.mode = CommandLine::Mode::Analyze;
    command.file = wav.string();
    command.format = OutputFormat::Csv;
    command.precise = true;
    command.notes = true;
    std::ostringstream out, err;
    ASSERT_EQ(RunAnalyze(command, out, err), 0) << err.str();
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,level_db");
    const std::vector<Expected> expected = Notes(c.melody);
    ASSERT_EQ(lines.size() - 1, expected.size()) << out.str();
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 9u) << lines[i + 1];
        const Expected& e = expected[i];
        SCOPED_TRACE(out.str());
        EXPECT_EQ(std::stoi(f[2]), e.note);
        EXPECT_NEAR(std::stod(f[0]), e.start, 0.040);
        EXPECT_NEAR(std::stod(f[1]), e.end, c.endSeconds);
        EXPECT_NEAR(std::stod(f[4]), 0.0, c.centreCents);
        if (e.vibratoHz == 0.0) {
            EXPECT_EQ(f[6], "");
            EXPECT_EQ(f[7], "");
            if (!e.bridged) {
                EXPECT_LT(std::stod(f[5]), 0.5);
            }
        } else {
            ASSERT_NE(f[6], "");
            EXPECT_NEAR(std::stod(f[6]), e.vibratoHz, 0.3);
            EXPECT_NEAR(std::stod(f[7]), e.vibratoCents, c.extentShare * e.vibratoCents);
        }
        EXPECT_NEAR(std::stod(f[8]), -12.3, 3.0);
    }
}

const Piece kRest{-1, 0.3};

INSTANTIATE_TEST_SUITE_P(
    Table, NotesOfAMelody,
    ::testing::Values(
        MelodyCase{"PlainWithGaps",
                   {kRest, {48, 0.8}, {-1, 0.4}, {50, 0.6}, {-1, 0.1}, {52, 0.6}, kRest}},
        MelodyCase{"LegatoChanges", {kRest, {45, 0.6}, {47, 0.5}, {49, 0.5}, {50, 0.7}, kRest}},
        MelodyCase{"SameNoteAfterGaps",
                   {kRest,
                    {48, 0.6},
                    {-1, 0.03},
                    {48, 0.6},
                    {-1, 0.1},
                    {48, 0.6},
                    {-1, 0.4},
                    {48, 0.6},
                    kRest}},
        MelodyCase{"Vibrato",
                   {kRest,
                    {48, 1.5, 4.8, 40},
                    kRest,
                    {52, 1.5, 6.2, 18},
                    kRest,
                    {45, 1.5, 4.8, 18},
                    kRest}},
        MelodyCase{"WideFastVibrato",
                   {kRest,
                    {40, 1.5, 6.2, 40},
                    kRest,
                    {36, 1.5, 6.2, 40},
                    kRest,
                    {45, 1.5, 6.2, 40},
                    kRest}},
        MelodyCase{"VibratoLowNotes",
                   {kRest,
                    {36, 1.5, 6.2, 18},
                    kRest,
                    {39, 1.5, 5.5, 25},
                    kRest,
                    {42, 1.5, 6.2, 25},
                    kRest}},
        // Far from A4 a low note stops being named sooner after its end, and a high one later,
        // than the latency the ends take (measured in the middle): their ends within 60 ms.
        MelodyCase{"VibratoLowAndHigh",
                   {kRest,
                    {24, 1.5, 5.5, 25},
                    kRest,
                    {57, 1.5, 4.8, 18},
                    kRest,
                    {30, 1.5, 4.8, 40},
                    kRest},
                   0.5,
                   0.15,
                   0.060},
        MelodyCase{"VibratoLegato", {kRest, {48, 1.2, 5.5, 25}, {50, 1.2, 5.5, 25}, kRest}},
        MelodyCase{"HeldNoteFades", {kRest, {40, 1.5, 0, 0, 40.0}, kRest, {44, 0.6}, kRest}},
        MelodyCase{"NoiseBetweenNotes",
                   {kRest,
                    {44, 0.6},
                    {-1, 0.4, 0, 0, 0, 0.01},
                    {47, 0.6},
                    {-1, 0.4, 0, 0, 0, 0.03},
                    {40, 0.6},
                    kRest}}),
    [](const auto& info) { return info.param.name; });

// The real program, as a user runs it: a plain note and one with vibrato, in every format,
// and with several files each note names its file first.
class NotesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<Piece> melody = {kRest, {48, 0.8}, kRest, {52, 1.5, 5.5, 30}, kRest};
        testsupport::WriteWav16(m_dir / "a.wav", testsupport::ToPcm16(Render(melody)));
        testsupport::WriteWav16(m_dir / "b.wav",
                                testsupport::ToPcm16(Render({kRest, {40, 0.6}, kRest})));
    }

    std::string Program(const std::string& args, int expectedStatus = 0) {
        const std::string out = (m_dir / "stdout").string();
        const std::string cmd = "cd '" + m_dir.path().string() + "' && '" + MELVANE_EXECUTABLE +
                                "' " + args + " >'" + out + "' 2>/dev/null";
        const int raw = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), expectedStatus) << args;
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testsupport::TempDir m_dir;
};

TEST_F(NotesProgram, WritesOneRowPerNoteInEveryFormat) {
    const std::vector<std::string> csv =
        Lines(Program("--analyze a.wav --detector precise --notes --format csv"));
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0],
              "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,level_db");
    const std::vector<std::string> plain = Fields(csv[1]), vibrato = Fields(csv[2]);
    ASSERT_EQ(plain.size(), 9u);
    ASSERT_EQ(vibrato.size(), 9u);
    EXPECT_EQ(plain[3], "A4");
    EXPECT_EQ(vibrato[3], "#C/bD5");
    // Times and cents with four decimals, as the result rows write them; the level with two.
    EXPECT_TRUE(std::regex_match(csv[1], std::regex(R"(\d+\.\d{4},\d+\.\d{4},48,A4,-?\d+\.\d{4},)"
                                                    R"(\d+\.\d{4},,,-\d+\.\d{2})")))
        << csv[1];
    EXPECT_TRUE(
        std::regex_match(csv[2], std::regex(R"(\d+\.\d{4},\d+\.\d{4},52,#C/bD5,-?\d+\.\d{4},)"
                                            R"(\d+\.\d{4},5\.\d{4},\d+\.\d{4},-\d+\.\d{2})")))
        << csv[2];

    const std::vector<std::string> text =
        Lines(Program("--analyze a.wav --detector precise --notes"));
    ASSERT_EQ(text.size(), 3u);
    EXPECT_EQ(text[0],
              "   start_s      end_s index note         cents spread_cents vibrato_hz "
              "vibrato_cents level_db");
    // The same figures, aligned under their heads; a plain note's vibrato columns are blank.
    EXPECT_EQ(text[1].size(), text[0].size());
    EXPECT_EQ(text[1].substr(text[0].find("vibrato_hz") - 1, 25), std::string(25, ' '));
    EXPECT_NE(text[1].find(" " + plain[0] + " "), std::string::npos);
    EXPECT_NE(text[2].find(" " + vibrato[6] + " "), std::string::npos);

    const std::vector<std::string> json =
        Lines(Program("--analyze a.wav --detector precise --notes --format json"));
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0], "{\"start_s\":" + plain[0] + ",\"end_s\":" + plain[1] +
                           ",\"note_index\":48,\"note\":\"A4\",\"cents\":" + plain[4] +
                           ",\"spread_cents\":" + plain[5] +
                           ",\"vibrato_hz\":null,\"vibrato_cents\":null,\"level_db\":" + plain[8] +
                           "}");
    EXPECT_NE(json[1].find("\"vibrato_hz\":" + vibrato[6] + ","), std::string::npos) << json[1];
}

TEST_F(NotesProgram, SeveralFilesNameTheirFileFirst) {
    const std::string one = Program("--analyze a.wav --detector precise --notes --format csv");
    const std::vector<std::string> csv =
        Lines(Program("--analyze a.wav b.wav --detector precise --notes --format csv"));
    ASSERT_EQ(csv.size(), 4u);
    EXPECT_EQ(csv[0], "file," + Lines(one)[0]);
    EXPECT_EQ(csv[1], "a.wav," + Lines(one)[1]);
    EXPECT_EQ(csv[2], "a.wav," + Lines(one)[2]);
    EXPECT_EQ(csv[3].substr(0, 6), "b.wav,");
    EXPECT_NE(csv[3].find(",40,#C/bD4,"), std::string::npos) << csv[3];

    const std::vector<std::string> json =
        Lines(Program("--analyze a.wav b.wav --detector precise --notes --format json"));
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[2].substr(0, 25), "{\"file\":\"b.wav\",\"start_s\"");

    const std::vector<std::string> text =
        Lines(Program("--analyze a.wav b.wav --detector precise --notes"));
    ASSERT_EQ(text.size(), 8u);
    EXPECT_EQ(text[0], "==> a.wav <==");
    EXPECT_EQ(text[5], "==> b.wav <==");
    EXPECT_EQ(text[1], text[6]);
    EXPECT_NE(text[1].find("vibrato_cents"), std::string::npos);
}

// The classic detector gives a note per block: notes come at the blocks' times, and a block
// quieter than -60 dBFS is silence, not the A2 it reads.
TEST_F(NotesProgram, TheClassicDetectorUsesItsBlocks) {
    const std::vector<std::string> csv = Lines(Program("--analyze b.wav --notes --format csv"));
    ASSERT_EQ(csv.size(), 2u) << csv.size();
    const std::vector<std::string> note = Fields(csv[1]);
    EXPECT_EQ(note[3], "#C/bD4");
    const double block = 8192.0 / 44100.0;
    EXPECT_NEAR(std::stod(note[0]), 0.3, block);
    EXPECT_NEAR(std::stod(note[1]), 0.9, block);
    EXPECT_EQ(note[6], "");
}

}  // namespace
