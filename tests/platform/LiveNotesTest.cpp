// Held notes live: the console program hears a melody through the real sound server (played
// into the virtual microphone, or played by --play itself) and prints each note as it ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

// A detached note, a rest, then two notes legato: A4, B4, C#5.
std::vector<int16_t> Melody() {
    std::vector<double> signal(size_t(0.5 * 44100), 0.0);
    auto add = [&](double hz, double seconds) {
        const std::vector<double> tone = testsupport::Sine(hz, 9000, int(seconds * 44100));
        signal.insert(signal.end(), tone.begin(), tone.end());
    };
    add(440.0, 0.8);
    signal.resize(signal.size() + size_t(0.3 * 44100), 0.0);
    add(493.883, 0.8);
    add(554.365, 0.8);
    signal.resize(signal.size() + size_t(0.6 * 44100), 0.0);
    return testsupport::ToPcm16(signal);
}

struct Note {
    double start;
    double end;
    std::string name;
};

std::vector<Note> ReadNotes(const std::string& csv) {
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line,
              "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,"
              "level_db");
    std::vector<Note> notes;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
        if (cells.size() < 4) {
            ADD_FAILURE() << line;
            continue;
        }
        notes.push_back({std::stod(cells[0]), std::stod(cells[1]), cells[3]});
    }
    return notes;
}

struct LiveCase {
    const char* name;
    bool play;  // --play the file, else --listen to it through the microphone
    const char* detector;
    // Seconds, on the notes' lengths and distances. A classic note runs from its first
    // block's start to its last block's end, so each end is good to a block (186 ms) and a
    // distance between two ends to two.
    double tolerance;
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveNotes : public ::testing::TestWithParam<LiveCase> {};

// The three notes, named right, in order, each as long as played and as far from the others:
// the live clock starts with the capture, before the melody, so only distances are known.
TEST_P(LiveNotes, EachHeldNoteIsPrintedOnceWithItsLength) {
    const LiveCase& c = GetParam();
    testsupport::TempDir dir;
    const auto wav = dir / "melody.wav";
    testsupport::WriteWav16(wav, Melody());
    const std::string out = (dir / "notes.csv").string();
    const std::string mode =
        c.play ? "--play '" + wav.string() + "'" : std::string("--listen --seconds 5");
    std::optional<testsupport::ChildProcess> player;
    if (!c.play) {
        player.emplace(std::vector<std::string>{
            "paplay", "-d", testsupport::SoundServerName("MIC_FEED_SINK"), wav.string()});
    }
    testsupport::ChildProcess program({"sh", "-c",
                                       std::string("'") + MELVANE_EXECUTABLE + "' " + mode +
                                           " --detector " + c.detector +
                                           " --notes --format csv > '" + out + "'"});
    const int status = program.WaitFor(30000);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::vector<Note> notes = ReadNotes(out);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].name, "A4");
    EXPECT_EQ(notes[1].name, "B4");
    EXPECT_EQ(notes[2].name, "#C/bD5");
    const double t = c.tolerance;
    EXPECT_NEAR(notes[0].end - notes[0].start, 0.8, t);
    EXPECT_NEAR(notes[1].start - notes[0].start, 1.1, t);
    EXPECT_NEAR(notes[2].start - notes[0].start, 1.9, t);
    EXPECT_NEAR(notes[2].end - notes[0].start, 2.7, t);
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveNotes,
                         ::testing::Values(LiveCase{"ListenPrecise", false, "precise", 0.05},
                                           LiveCase{"ListenClassic", false, "classic", 0.38},
                                           LiveCase{"PlayPrecise", true, "precise", 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
