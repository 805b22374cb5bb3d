// Large allocations fail in this test program, to show that analysing a file needs no buffer
// that grows with what the file's header says the audio expands to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/AnalyzeCommand.h"
#include "support/FailingAllocations.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

constexpr size_t kLimit = 256 * 1024;

TEST(AnalyzeAllocationTest, LowRateFileIsAnalysedWithoutABufferForItsWholeFeed) {
    testsupport::TempDir dir;
    // 8000 one-byte frames at 1000 Hz: 8 KB of file, 352800 feed samples (689 KB as 16 bits).
    std::vector<uint8_t> pcm;
    for (double v : testsupport::Sine(110.0, 100.0, 8000, 1000))
        pcm.push_back(uint8_t(128 + int(v)));
    testsupport::WriteWav(dir / "low.wav", pcm, 1, 1000, 8);

    // Every block, and a result every 256 samples, where the stream converts short pieces.
    const struct {
        int hop;
        int rows;
    } runs[] = {{0, 352800 / 8192}, {256, (352800 - 8192) / 256 + 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.hop);
        CommandLine command;
        command.mode = CommandLine::Mode::Analyze;
        command.file = (dir / "low.wav").string();
        command.format = OutputFormat::Csv;
        command.precise = run.hop > 0;
        command.hop = run.hop;
        std::ostringstream out, err;
        int status = -1;
        {
            testsupport::FailAllocationsAbove failing(kLimit);
            EXPECT_NO_THROW(status = RunAnalyze(command, out, err));
        }
        EXPECT_EQ(status, 0) << err.str();
        // A header line and one row per result.
        const std::string text = out.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + run.rows) << err.str();
    }
}

}  // namespace
