#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "cli/AnalyzeCommand.h"
#include "cli/CommandLine.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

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
            const double cents = p.vibratoCents * std::sin(2.0 * std::numbers::pi * p.vibratoHz * t);
            phase += 2.0 * std::numbers::pi * NoteHz(p.note) * std::pow(2.0, cents / 1200.0) / kRate;
            const double ramp = std::min({1.0, i / 44.0, (n - i) / 44.0});
            const double level = 0.3 * 32767.0 * std::pow(10.0, -p.fadeDb * t / p.seconds / 20.0);
            out.push_back(level * ramp *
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

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct MelodyCase {
    std::string name;
    std::vector<Piece> melody;
    // A vibrato of 6 Hz and more swings once a block, and the detector's 8192-sample window
    // smears a wide one unevenly: its centre and extent are looser there.
    double centreCents = 0.5;
    double extentShare = 0.15;
};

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
    EXPECT_EQ(lines[0], "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,level_db");
    const std::vector<Expected> expected = Notes(c.melody);
    ASSERT_EQ(lines.size() - 1, expected.size()) << out.str();
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i + 1]);
        ASSERT_EQ(f.size(), 9u) << lines[i + 1];
        const Expected& e = expected[i];
        SCOPED_TRACE(out.str());
        EXPECT_EQ(std::stoi(f[2]), e.note);
        EXPECT_NEAR(std::stod(f[0]), e.start, 0.040);
        EXPECT_NEAR(std::stod(f[1]), e.end, 0.040);
        EXPECT_NEAR(std::stod(f[4]), 0.0, c.centreCents);
        if (e.vibratoHz == 0.0) {
            EXPECT_EQ(f[6], "");
            EXPECT_EQ(f[7], "");
            if (!e.bridged) EXPECT_LT(std::stod(f[5]), 0.5);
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
                   {kRest, {48, 0.6}, {-1, 0.03}, {48, 0.6}, {-1, 0.1}, {48, 0.6}, {-1, 0.4},
                    {48, 0.6}, kRest}},
        MelodyCase{"Vibrato",
                   {kRest, {48, 1.5, 4.8, 40}, kRest, {52, 1.5, 6.2, 18}, kRest,
                    {45, 1.5, 4.8, 18}, kRest}},
        MelodyCase{"WideFastVibrato",
                   {kRest, {40, 1.5, 6.2, 40}, kRest, {36, 1.5, 6.2, 40}, kRest, {45, 1.5, 6.2, 40},
                    kRest},
                   2.0,
                   0.2},
        MelodyCase{"VibratoLegato", {kRest, {48, 1.2, 5.5, 25}, {50, 1.2, 5.5, 25}, kRest}},
        MelodyCase{"HeldNoteFades", {kRest, {40, 1.5, 0, 0, 40.0}, kRest, {44, 0.6}, kRest}},
        MelodyCase{"NoiseBetweenNotes",
                   {kRest, {44, 0.6}, {-1, 0.4, 0, 0, 0, 0.01}, {47, 0.6},
                    {-1, 0.4, 0, 0, 0, 0.03}, {40, 0.6}, kRest}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
