// Files at another rate reach the analysis converted to 44100 Hz; the conversion leaves
// images of each partial above half the file's rate, which the precise detector must not
// take for partials of a lower note.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/PlayerFeed.h"
#include "music/CDoreme.h"
#include "support/PreciseCsvRows.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

namespace {

struct RateCase {
    int rate;
    double f0;  // the file holds f0 and its octave, both below half the rate
    int note;
};

// The lowest rates put the octave close under half the rate, where its images are loudest.
const RateCase kRates[] = {
    {1000, 220.0, 36},  {1001, 220.0, 36},  {2000, 440.0, 48},  {4000, 440.0, 48},
    {8000, 220.0, 36},  {11025, 440.0, 48}, {22050, 220.0, 36}, {44100, 440.0, 48},
    {48000, 220.0, 36}, {96000, 440.0, 48},
};

std::vector<int16_t> TwoPartials(const RateCase& c, int seconds) {
    return testsupport::ToPcm16(
        testsupport::HarmonicTone(c.f0, {1.0, 1.0}, 8000, seconds * c.rate, c.rate));
}

TEST(SourceRate, PreciseAnalysisOfAFileNamesItsNoteAtEveryRate) {
    testsupport::TempDir dir;
    for (const RateCase& c : kRates) {
        SCOPED_TRACE(c.rate);
        const auto path = dir.path() / ("tone-" + std::to_string(c.rate) + ".wav");
        testsupport::WriteWav16(path, TwoPartials(c, 2), 1, c.rate);
        std::string err;
        const auto rows = testsupport::PreciseCsvRows(path, 0, false, &err);
        ASSERT_TRUE(rows) << err;
        for (const std::string& line : *rows) {
            // block,time_s,frequency_hz,note_index,note,cents
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 4; ++i) std::getline(fields, field, ',');
            EXPECT_EQ(field, std::to_string(c.note)) << line;
        }
        EXPECT_GE(rows->size(), 8u);
    }
}

// The live pass takes the rate with the block: a file the player plays at 1000 Hz.
TEST(SourceRate, LivePassReadsTheRateTheBlockCameFrom) {
    const RateCase c = kRates[0];
    const std::vector<int16_t> pcm = TwoPartials(c, 1);
    WAVEFORMATEX format;
    format.wFormatTag = 1;
    format.nChannels = 1;
    format.nSamplesPerSec = uint32_t(c.rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = 2 * format.nSamplesPerSec;
    std::vector<int16_t> feed(kBlockSamples);
    ASSERT_EQ(
        ConvertToFeedFrom(format, reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2, 0,
                          0, feed.data(), feed.size(), FeedResampling::Linear),
        feed.size());

    AnalysisSession session;
    session.Ring().Write(feed.data(), kBlockSamples, c.rate);
    PassInputs inputs = CurrentPassInputs();
    inputs.detector = Detector::Precise;
    inputs.hop = 0;
    session.RunPassOnNewest(inputs);
    const AnalysisSnapshot published = session.Publication().Latest();
    EXPECT_TRUE(published->noteHeard);
    EXPECT_EQ(published->noteIndex, c.note);
}

}  // namespace
