// What --analyze hands the picture: the results of the detector and hop the picture is drawn
// from, and the very notes --notes prints for them, whatever the rows are.
#include <gtest/gtest.h>

#include <cmath>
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

class PlotTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A4, a rest and C5 20 cents sharp, then a rest.
        std::vector<double> signal;
        auto tone = [&](double hz, double seconds) {
            const auto t = testsupport::HarmonicTone(hz, {1.0, 0.5, 0.25}, 9000,
                                                     int(seconds * testsupport::kRate));
            signal.insert(signal.end(), t.begin(), t.end());
        };
        auto rest = [&](double seconds) {
            signal.insert(signal.end(), size_t(seconds * testsupport::kRate), 0.0);
        };
        rest(0.3);
        tone(440.0, 1.0);
        rest(0.4);
        tone(440.0 * std::pow(2.0, 3.2 / 12.0), 1.0);
        rest(0.4);
        testsupport::WriteWav16(m_dir / "m.wav", testsupport::ToPcm16(signal));
    }
    void TearDown() override {
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = -1;
    }

    struct Run {
        int status = -1;
        std::string out, err;
        int drawn = 0;
        PitchTrace trace;
    };
    Run Analyze(std::vector<std::string> args) {
        args.insert(args.begin(), {"--analyze", (m_dir / "m.wav").string()});
        const ParseResult parsed = ParseCommandLine(args);
        EXPECT_TRUE(parsed.ok) << parsed.error;
        Run run;
        std::ostringstream out, err;
        run.status = RunAnalyze(parsed.command, out, err, [&](const PitchTrace& t, std::ostream&) {
            ++run.drawn;
            run.trace = t;
            return true;
        });
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    testsupport::TempDir m_dir;
};

TEST_F(PlotTraceTest, ThePictureHasTheResultsAndNotesItIsDrawnFrom) {
    const struct {
        std::vector<std::string> args;
        // The picture's results: --notes with these print its notes.
        std::vector<std::string> pictured;
        int hop;  // samples between its results
    } cases[] = {
        {{}, {"--detector", "precise"}, 1024},
        {{"--summary"}, {"--detector", "precise"}, 1024},
        {{"--detector", "precise"}, {"--detector", "precise"}, 1024},
        {{"--detector", "precise", "--notes"}, {"--detector", "precise"}, 1024},
        {{"--detector", "precise", "--hop", "2048"},
         {"--detector", "precise", "--hop", "2048"},
         2048},
        {{"--detector", "classic"}, {"--detector", "classic"}, 8192},
        {{"--detector", "classic", "--notes"}, {"--detector", "classic"}, 8192},
        {{"--transpose", "Bb"}, {"--detector", "precise", "--transpose", "Bb"}, 1024},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        std::vector<std::string> withPlot = c.args;
        withPlot.insert(withPlot.end(), {"--plot", (m_dir / "p.svg").string()});
        const Run plotted = Analyze(withPlot);
        // The rows as without the picture.
        const Run rows = Analyze(c.args);
        ASSERT_EQ(plotted.status, 0) << plotted.err;
        EXPECT_EQ(plotted.out, rows.out);
        EXPECT_EQ(plotted.err, "");
        ASSERT_EQ(plotted.drawn, 1);
        const PitchTrace& trace = plotted.trace;
        EXPECT_EQ(trace.file, (m_dir / "m.wav").string());
        EXPECT_DOUBLE_EQ(trace.stepSeconds, c.hop / 44100.0);
        const size_t samples = size_t(3.1 * 44100);
        EXPECT_EQ(trace.points.size(), (samples - 8192) / c.hop + 1);
        EXPECT_DOUBLE_EQ(trace.seconds, (double(trace.points.size() - 1) * c.hop + 8192) / 44100.0);

        std::vector<std::string> notes = c.pictured;
        notes.insert(notes.end(), {"--notes", "--format", "csv"});
        const std::vector<std::string> lines = Lines(Analyze(notes).out);
        ASSERT_EQ(lines.size(), 3u);  // the header and two notes
        ASSERT_EQ(trace.notes.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<std::string> f = Fields(lines[i + 1]);
            EXPECT_NEAR(trace.notes[i].startSeconds, std::stod(f[0]), 5e-5);
            EXPECT_NEAR(trace.notes[i].endSeconds, std::stod(f[1]), 5e-5);
            EXPECT_EQ(trace.notes[i].noteIndex, std::stoi(f[2]));
            EXPECT_NEAR(trace.notes[i].cents, std::stod(f[4]), 5e-5);
        }
        // Points with a note name the notes played (written as the rows write them), at the
        // middle of the samples they measured, which reach into the first note.
        const int shift = c.pictured.back() == "Bb" ? 2 : 0;
        for (const PitchTrace::Point& p : trace.points) {
            if (!p.hasNote) continue;
            EXPECT_TRUE(p.noteIndex == 48 + shift || p.noteIndex == 51 + shift) << p.noteIndex;
            EXPECT_GT(p.seconds + 4096 / 44100.0, 0.3);
        }
    }
}

// A file that cannot be read gets no picture; one shorter than a block an empty one.
TEST_F(PlotTraceTest, AFileThatCannotBeReadIsNotDrawn) {
    Run run = Analyze({"--plot", "p.png"});
    ASSERT_EQ(run.status, 0);
    std::remove((m_dir / "m.wav").c_str());
    run = Analyze({"--plot", "p.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.drawn, 0);
    EXPECT_NE(run.err.find("Can not open file."), std::string::npos) << run.err;

    testsupport::WriteWav16(m_dir / "m.wav", std::vector<int16_t>(4000, 0));
    run = Analyze({"--plot", "p.png"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.drawn, 1);
    EXPECT_TRUE(run.trace.points.empty());
    EXPECT_EQ(run.trace.seconds, 0.0);
    EXPECT_NE(run.err.find("shorter than one analysis block"), std::string::npos) << run.err;
}

// Where the picture cannot be written, the run says so and ends with status 1.
TEST_F(PlotTraceTest, APictureNotWrittenIsExitStatusOne) {
    const ParseResult parsed = ParseCommandLine(
        {"--analyze", (m_dir / "m.wav").string(), "--plot", (m_dir / "p.svg").string()});
    std::ostringstream out, err;
    EXPECT_EQ(RunAnalyze(parsed.command, out, err,
                         [](const PitchTrace&, std::ostream& e) {
                             e << "p.svg: cannot write the picture (full)\n";
                             return false;
                         }),
              1);
    EXPECT_EQ(err.str(), "p.svg: cannot write the picture (full)\n");
    EXPECT_FALSE(out.str().empty());  // the rows came first
}

}  // namespace
