// --play with files whose header no recording has: the player must refuse them with the
// decoder's text and fail, not play nothing and end as if all went well.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/ImpossibleWavHeader.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

TEST(PlayRefusalTest, ImpossibleHeadersFailWithTheDecoderText) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> second(88200, 0x40);
    struct Case {
        testsupport::ImpossibleWavHeader header;  // channels -1: no file at all
        std::string said;                         // the player's text, then what the console adds
    };
    std::vector<Case> cases;
    for (const auto& header : testsupport::kImpossibleWavHeaders)
        cases.push_back({header, std::string("Is not PCM format (") + header.reason + ")"});
    cases.push_back(
        {{"missing.wav", -1, 0, 0, ""}, "Can not open file. (No such file or directory)"});
    for (const auto& [c, said] : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        if (c.channels >= 0) testsupport::WriteWav(path, second, c.channels, int(c.rate), c.bits);
        const auto err = dir / "stderr";
        const std::string cmd = std::string("'") + MELVANE_EXECUTABLE + "' --play '" +
                                path.string() + "' --seconds 5 >/dev/null 2>'" + err.string() + "'";
        const int raw = std::system(cmd.c_str());
        std::ifstream in(err);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 1) << text;
        EXPECT_NE(text.find(said), std::string::npos) << text;
    }
}

}  // namespace
