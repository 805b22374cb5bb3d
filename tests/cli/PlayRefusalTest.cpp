// --play with files whose header no recording has: the player must refuse them with the
// decoder's text and fail, not play nothing and end as if all went well.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

TEST(PlayRefusalTest, ImpossibleHeadersFailWithTheDecoderText) {
    testsupport::TempDir dir;
    const std::vector<uint8_t> second(88200, 0x40);
    const struct {
        const char* name;
        int channels;
        uint32_t rate;
        int bits;
        const char* said;  // the player's text, then what the console adds
    } cases[] = {
        {"zero-hertz.wav", 1, 0, 16, "Is not PCM format (sample rate 0 Hz"},
        {"all-ones.wav", 1, 0xFFFFFFFF, 16, "Is not PCM format (sample rate 4294967295 Hz"},
        {"no-channels.wav", 0, 44100, 16, "Is not PCM format (no channels)"},
        {"no-bits.wav", 1, 44100, 0, "Is not PCM format (0 bits per sample)"},
        {"missing.wav", -1, 0, 0, "Can not open file. (No such file or directory)"},
    };
    for (const auto& c : cases) {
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
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
    }
}

}  // namespace
