/*
 * Feeds synthesized blocks through an analysis session and checks the frequency, cents, note,
 * spectrum and history it publishes. The fixture holds the session and the inputs for its passes;
 * a test changes the inputs, hands over a block, and reads the result back from the latest
 * snapshot. The session carries its history and noise floor from one pass to the next, so the
 * order of blocks within a test matters. Everything runs on the test's own thread.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "analysis/AnalysisSession.h"
#include "analysis/AnalysisState.h"
#include "music/NoteTable.h"
#include "music/Tuning.h"
#include "support/TestAudio.h"

namespace {

// Every test analyses through a session of its own, blocks handed over whole.
class AnalysisPassTest : public ::testing::Test {
protected:
    // The table puts A4 at 440 Hz, the reference behind the expected cents. With hop 0 one whole
    // block makes exactly one pass due, which Pass() relies on.
    AnalysisPassTest() {
        m_inputs.table = MakeNoteTable(440.0);
        m_inputs.tuning = std::make_shared<const Tuning>();
        m_inputs.hop = 0;
    }
    // The block must hold at least kBlockSamples values, since that many are read from its data. A
    // failed assertion here leaves only this helper, not the calling test.
    void Pass(const std::vector<double>& block) {
        m_session->Ring().Write(block.data(), kBlockSamples, kSampleRate);
        ASSERT_EQ(m_session->RunDuePasses(m_inputs), 1);
    }
    void NewSession() { m_session = std::make_unique<AnalysisSession>(); }
    // The accessors below each take a snapshot of their own; they agree with each other because no
    // pass can run between two calls on this thread.
    AnalysisSnapshot Published() const { return m_session->Publication().Latest(); }
    double Frequency() const { return Published()->Frequency(); }
    double PublishedCents() const { return Published()->cents; }
    int Note() const { return Published()->noteIndex; }
    double Bin(int k) const { return Published()->spectrum[size_t(k)]; }
    double History(int k) const { return Published()->history[size_t(k)]; }

    std::unique_ptr<AnalysisSession> m_session = std::make_unique<AnalysisSession>();
    PassInputs m_inputs;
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
    // The zero tolerance for silence demands the exact frequency: 109.0118 Hz lies 15.62 cents
    // below 110 Hz, so note 24 is reported even without a tone.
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
        // A fresh session keeps the previous example's history and noise floor out of this one.
        NewSession();
        Pass(e.block);
        EXPECT_NEAR(Frequency(), e.frequency, e.frequencyTolerance);
        EXPECT_NEAR(PublishedCents(), e.cents, 0.005);
        EXPECT_EQ(Note(), e.note);
    }
}

TEST_F(AnalysisPassTest, LockedNoteScansAroundThatNoteOnly) {
    // 441 Hz is 3.93 cents above note 48 at 440 Hz. The locked scan reports 4 exactly, where the
    // free estimate in the worked examples gives 3.62.
    m_inputs.lockedNote = 48;
    Pass(testsupport::Sine(441.0, 10000, kBlockSamples));
    EXPECT_DOUBLE_EQ(Frequency(), std::pow(2.0, 4 / 1200.0) * 440.0);
    EXPECT_NEAR(PublishedCents(), 4.0, 1e-9);
    EXPECT_EQ(Note(), 48);
    // Even a tone far away is reported within the scan's reach of the locked note.
    Pass(testsupport::Sine(523.25, 10000, kBlockSamples));
    // 523.25 Hz is 300 cents above 440 Hz, yet the result ends at 49 cents.
    EXPECT_NEAR(PublishedCents(), 49.0, 1e-9);
    EXPECT_EQ(Note(), 48);
}

TEST_F(AnalysisPassTest, ReferenceChangeTakesEffectOnTheNextPass) {
    const auto tone = testsupport::Sine(441.0, 10000, kBlockSamples);
    m_inputs.table = MakeNoteTable(442.0);
    Pass(tone);
    EXPECT_EQ(Note(), 48);
    // 442 Hz is 7.85 cents above 440 Hz, so the same tone moves from 3.62 to about -4.23 cents.
    EXPECT_NEAR(PublishedCents(), 3.62 - Cents(442.0, 440.0), 0.01);
}

TEST_F(AnalysisPassTest, SilenceGivesZeroSpectrumAndShiftsTheHistory) {
    Pass(testsupport::Sine(441.0, 10000, kBlockSamples));
    const double first = Frequency();
    Pass(std::vector<double>(kBlockSamples, 0.0));
    for (int k = 0; k < kSpectrumBins; ++k) ASSERT_EQ(Bin(k), 0.0) << k;
    // The newest entry is at index 19. The tone's entry has moved down to 18, and 17 is still zero
    // because only two passes have run.
    EXPECT_EQ(History(18), first);
    EXPECT_EQ(History(19), 109.0118408203125);
    EXPECT_EQ(History(17), 0.0);
}

TEST_F(AnalysisPassTest, SineOnABinPeaksThereWithItsAmplitude) {
    // A tone exactly on bin 1000, about 1345.8 Hz, shows its full amplitude there instead of
    // sharing it with a neighbour.
    const double hz = 1000.0 * 44100.0 / 32768.0;
    Pass(testsupport::Sine(hz, 10000, kBlockSamples));
    EXPECT_NEAR(Bin(1000), 10000.0, 10.0);
    EXPECT_GT(Bin(1001), 1000.0);  // the unwindowed block's main lobe
    EXPECT_LT(Bin(1200), 200.0);   // decaying side lobes
    const AnalysisSnapshot published = Published();
    for (int k = 0; k < kSpectrumBins; ++k)
        ASSERT_LE(published->spectrum[size_t(k)], published->spectrum[1000]) << k;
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
    const double quietFirst = Bin(1000);
    const double loudFirst = Bin(2000);
    EXPECT_NEAR(quietFirst, 100.0 * 0.995, 1.0);  // floor 0.5 after one pass
    // With the pass above this makes 200. Each pass moves the floor 0.5 % of the way to the raw
    // magnitude, so 1 - 0.995^200 = 0.633 of it is subtracted at the end.
    for (int i = 1; i < 200; ++i) Pass(block);
    // After 200 passes the floor holds about 63 % of the raw magnitude.
    EXPECT_NEAR(Bin(1000) / (quietFirst / 0.995), 1.0 - 0.633, 0.01);
    EXPECT_DOUBLE_EQ(Bin(2000), loudFirst);
}

TEST_F(AnalysisPassTest, QuieterInputThanTheFloorPublishesZeroNotNegative) {
    const auto hum = testsupport::Sine(440.0, 300, kBlockSamples);
    // Fifty passes raise the floor near bin 327 (440 Hz) to about 22 % of 300, or 66. The tone of
    // 30 that follows lies below it, so the difference has to be cut off at zero.
    for (int i = 0; i < 50; ++i) Pass(hum);
    Pass(testsupport::Sine(440.0, 30, kBlockSamples));
    double minimum = 1.0;
    for (int k = 0; k < kSpectrumBins; ++k) minimum = std::min(minimum, Bin(k));
    EXPECT_EQ(minimum, 0.0);
    EXPECT_EQ(Bin(327), 0.0);
}

// While calibration listens, each pass also publishes the precise detector's reading,
// whichever detector names the notes: the classic estimator's A2 for silence is no note.
TEST_F(AnalysisPassTest, CalibrationReadsThePreciseJudgementWithEitherDetector) {
    const std::vector<double> silence(kBlockSamples, 0.0);
    const auto tone = testsupport::HarmonicTone(442.0, {1.0, 0.5}, 9000, kBlockSamples);
    for (int precise : {0, 1}) {
        SCOPED_TRACE(precise);
        m_inputs.detector = precise ? Detector::Precise : Detector::Classic;
        Pass(tone);
        EXPECT_EQ(Published()->calibrationFrequency, -1.0);  // not listening
        // Listening is 1 in the first round and 2 in the second. The published reading is then -1
        // while not listening, 0 when no note is heard, and otherwise the frequency.
        m_inputs.calibrationListening = 1 + precise;
        Pass(silence);
        EXPECT_EQ(Published()->calibrationFrequency, 0.0);
        EXPECT_EQ(Published()->noteHeard, precise == 0);
        Pass(tone);
        EXPECT_NEAR(Published()->calibrationFrequency, 442.0, 0.01);
        m_inputs.calibrationListening = 0;
        Pass(tone);
        EXPECT_EQ(Published()->calibrationFrequency, -1.0);
    }
}

}  // namespace
