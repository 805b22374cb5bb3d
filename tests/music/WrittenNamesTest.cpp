// The console names the notes a transposing part writes beyond the piano's range as the
// displays do: two octaves up, concert C8 and B7 are the different notes C10 and B9, with the
// written note's index past 87.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The note_index and note fields of every CSV row after the header.
std::vector<std::string> IndexAndName(const std::string& csv) {
    std::vector<std::string> rows;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
        if (fields.size() >= 5) rows.push_back(fields[3] + "," + fields[4]);
    }
    return rows;
}

TEST(WrittenNames, ConsoleNamesWrittenNotesAboveC8ApartAndGivesTheirIndex) {
    testsupport::TempDir dir;
    // Six blocks of concert C8, then six of B7.
    constexpr int kBlock = 8192;
    std::vector<double> signal = testsupport::Sine(4186.009, 9000.0, 6 * kBlock);
    const std::vector<double> b7 = testsupport::Sine(3951.066, 9000.0, 6 * kBlock);
    signal.insert(signal.end(), b7.begin(), b7.end());
    const std::string wav = (dir.path() / "c8-b7.wav").string();
    testsupport::WriteWav16(wav, testsupport::ToPcm16(signal));

    const std::string out = (dir.path() / "stdout").string();
    const std::string err = (dir.path() / "stderr").string();
    const std::string cmd = std::string("'") + MELVANE_EXECUTABLE + "' --analyze '" + wav +
                            "' --format csv --transpose 24 >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << Slurp(err);

    const std::vector<std::string> rows = IndexAndName(Slurp(out));
    ASSERT_EQ(rows.size(), 12u) << Slurp(out);
    // The first block of each note may still hear the edge; the rest name the note alone.
    for (int b = 1; b < 6; ++b) EXPECT_EQ(rows[b], "111,C10") << b;
    for (int b = 7; b < 12; ++b) EXPECT_EQ(rows[b], "110,B9") << b;
}

}  // namespace
