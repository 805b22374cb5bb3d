#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/TestAudio.h"

namespace {

class AnalysisPassTest : public ::testing::Test {
protected:
    void SetUp() override { ResetAnalysisState(); }
    void TearDown() override {
        g_lockedNote = -1;
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        ResetAnalysisState();
    }
    static void Pass(const std::vector<double>& block) {
        FeedBlock(block.data());
        RunAnalysisPass();
    }
};

struct WorkedExample {
    const char* name;
    std::vector<double> block;
    double frequency;
    double frequencyTolerance;
    double cents;
    int note;
};

// The figures every tuner build must reproduce exactly.
TEST_F(AnalysisPassTest, WorkedExamples) {
    const WorkedExample examples[] = {
        {"silence", std::vector<double>(kBlockSamples, 0.0), 109.0118408203125, 0.0, -15.62, 24},
        {"441 Hz sine", testsupport::Sine(441.0, 10000, kBlockSamples), 440.92, 0.005, 3.62, 48},
        {"2nd harmonic strongest",
         testsupport::HarmonicTone(110.0, {0.3, 1, 0.3, 0.5, 0.2, 0.3}, 10000, kBlockSamples),
         110.002, 0.0005, 0.03, 24},
        {"3rd harmonic strongest",
         testsupport::HarmonicTone(220.0, {0.2, 0.3, 1, 0.3, 0.2, 0.2}, 10000, kBlockSamples),
         219.95, 0.005, -0.43, 36},
    };
    for (const WorkedExample& e : examples) {
        SCOPED_TRACE(e.name);
        ResetAnalysisState();
        Pass(e.block);
        EXPECT_NEAR(g_detectedFrequency, e.frequency, e.frequencyTolerance);
        EXPECT_NEAR(g_centsDeviation, e.cents, 0.005);
        EXPECT_EQ(g_noteIndex, e.note);
    }
}

TEST_F(AnalysisPassTest, LockedNoteScansAroundThatNoteOnly) {
    g_lockedNote = 48;
    Pass(testsupport::Sine(441.0, 10000, kBlockSamples));
    EXPECT_DOUBLE_EQ(g_detectedFrequency, std::pow(2.0, 4 / 1200.0) * 440.0);
    EXPECT_NEAR(g_centsDeviation, 4.0, 1e-9);
    EXPECT_EQ(g_noteIndex, 48);
    // Even a tone far away is reported within the scan's reach of the locked note.
    Pass(testsupport::Sine(523.25, 10000, kBlockSamples));
    EXPECT_NEAR(g_centsDeviation, 49.0, 1e-9);
    EXPECT_EQ(g_noteIndex, 48);
}

TEST_F(AnalysisPassTest, ReferenceChangeTakesEffectOnTheNextPass) {
    const auto tone = testsupport::Sine(441.0, 10000, kBlockSamples);
    g_doreme.m_dFreqA4 = 442.0;
    BuildNoteTable(g_doreme);
    Pass(tone);
    EXPECT_EQ(g_noteIndex, 48);
    EXPECT_NEAR(g_centsDeviation, 3.62 - Cents(442.0, 440.0), 0.01);
}

TEST_F(AnalysisPassTest, SilenceGivesZeroSpectrumAndShiftsTheHistory) {
    Pass(testsupport::Sine(441.0, 10000, kBlockSamples));
    const double first = g_detectedFrequency;
    Pass(std::vector<double>(kBlockSamples, 0.0));
    for (int k = 0; k < kFftSize; ++k) ASSERT_EQ(g_spectrum[k], 0.0) << k;
    EXPECT_EQ(g_frequencyHistory[18], first);
    EXPECT_EQ(g_frequencyHistory[19], 109.0118408203125);
    EXPECT_EQ(g_frequencyHistory[17], 0.0);
}

TEST_F(AnalysisPassTest, SineOnABinPeaksThereWithItsAmplitude) {
    const double hz = 1000.0 * 44100.0 / 32768.0;
    Pass(testsupport::Sine(hz, 10000, kBlockSamples));
    EXPECT_NEAR(g_spectrum[1000], 10000.0, 10.0);
    EXPECT_GT(g_spectrum[1001], 1000.0);  // the unwindowed block's main lobe
    EXPECT_LT(g_spectrum[1200], 200.0);   // decaying side lobes
    for (int k = 0; k < kSpectrumBins; ++k) ASSERT_LE(g_spectrum[k], g_spectrum[1000]) << k;
    for (int k = kSpectrumBins; k < kFftSize; ++k) ASSERT_EQ(g_spectrum[k], 0.0) << k;
}

TEST_F(AnalysisPassTest, NoiseFloorFollowsOnlyQuietBins) {
    const double binHz = 44100.0 / 32768.0;
    // Amplitude 100 on bin 1000 gives a raw magnitude of about 100; 700 on bin 2000 stays
    // above the 655 threshold.
    std::vector<double> block(kBlockSamples);
    const auto quiet = testsupport::Sine(1000 * binHz, 100, kBlockSamples);
    const auto loud = testsupport::Sine(2000 * binHz, 700, kBlockSamples);
    for (int n = 0; n < kBlockSamples; ++n) block[n] = quiet[n] + loud[n];
    Pass(block);
    const double quietFirst = g_spectrum[1000];
    const double loudFirst = g_spectrum[2000];
    EXPECT_NEAR(quietFirst, 100.0 * 0.995, 1.0);  // floor 0.5 after one pass
    for (int i = 1; i < 200; ++i) Pass(block);
    // After 200 passes the floor holds about 63 % of the raw magnitude.
    EXPECT_NEAR(g_spectrum[1000] / (quietFirst / 0.995), 1.0 - 0.633, 0.01);
    EXPECT_DOUBLE_EQ(g_spectrum[2000], loudFirst);
}

TEST_F(AnalysisPassTest, QuieterInputThanTheFloorPublishesZeroNotNegative) {
    const auto hum = testsupport::Sine(440.0, 300, kBlockSamples);
    for (int i = 0; i < 50; ++i) Pass(hum);
    Pass(testsupport::Sine(440.0, 30, kBlockSamples));
    double minimum = 1.0;
    for (int k = 0; k < kSpectrumBins; ++k) minimum = std::min(minimum, double(g_spectrum[k]));
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(g_spectrum[327], 0.0);
}

// While calibration listens, each pass also publishes the precise detector's reading,
// whichever detector names the notes: the classic estimator's A2 for silence is no note.
TEST_F(AnalysisPassTest, CalibrationReadsThePreciseJudgementWithEitherDetector) {
    const std::vector<double> silence(kBlockSamples, 0.0);
    const auto tone = testsupport::HarmonicTone(442.0, {1.0, 0.5}, 9000, kBlockSamples);
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        g_doreme.m_bPreciseDetection = precise;
        Pass(tone);
        EXPECT_EQ(g_calibrationFrequency.load(), -1.0);  // not listening
        g_calibrationListening = 1 + precise;
        Pass(silence);
        EXPECT_EQ(g_calibrationFrequency.load(), 0.0);
        EXPECT_EQ(g_noteHeard.load(), precise ? 0 : 1);
        Pass(tone);
        EXPECT_NEAR(g_calibrationFrequency.load(), 442.0, 0.01);
        g_calibrationListening = 0;
        Pass(tone);
        EXPECT_EQ(g_calibrationFrequency.load(), -1.0);
    }
    g_doreme.m_bPreciseDetection = 0;
}

}  // namespace
