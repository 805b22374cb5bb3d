// The analysis in another temperament: a tone on one of its targets reads that note in tune,
// free or locked, with either detector; and the reference tone sounds the same targets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/PitchAnalyser.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "music/Temperament.h"
#include "music/TuningHolder.h"
#include "support/TestAudio.h"

namespace {

struct Case {
    const char* temperament;
    const char* root;
    int note;  // A4 = 48
};
// Notes whose targets lie well off equal temperament, so an equal-tempered reading would
// miss them by several cents.
const Case kCases[] = {
    {"werckmeister3", "C", 39},  // C4
    {"werckmeister3", "G", 46},  // G4
    {"meantone", "C", 43},       // E4
    {"meantone", "D", 34},       // G3
};

Tuning TuningOf(const Case& c, double freqA4 = 440.0) {
    return Tuning(freqA4, *Temperament::BuiltIn(c.temperament), *ParseKey(c.root));
}

// Four blocks of a steady tone; the last block's result, once the noise floor has settled.
PitchResult LastOf(double hz, const NoteTable& table, const Tuning& tuning, int locked,
                   Detector detector) {
    const std::vector<double> signal = testsupport::Sine(hz, 12000.0, 4 * kBlockSamples);
    PitchAnalyser analyser;
    PitchResult result;
    for (size_t at = 0; at + kBlockSamples <= signal.size(); at += kBlockSamples)
        result = analyser.Analyse(signal.data() + at, table, tuning, locked, detector);
    return result;
}

TEST(TuningAnalysisTest, ToneOnATemperamentTargetReadsThatNoteInTune) {
    for (double freqA4 : {440.0, 415.0}) {
        const auto table = MakeNoteTable(freqA4);
        for (const Case& c : kCases) {
            const Tuning tuning = TuningOf(c, freqA4);
            const double target = tuning.TargetFrequency(c.note);
            ASSERT_GT(std::fabs(Cents(target, table->Frequency(c.note))), 3.0);
            for (int locked : {-1, c.note}) {
                SCOPED_TRACE(std::string(c.temperament) + " on " + c.root + ", note " +
                             std::to_string(c.note) + ", A4 " + std::to_string(freqA4) +
                             (locked == -1 ? ", free" : ", locked"));
                const PitchResult precise =
                    LastOf(target, *table, tuning, locked, Detector::Precise);
                ASSERT_TRUE(precise.hasNote);
                EXPECT_EQ(precise.noteIndex, c.note);
                EXPECT_NEAR(precise.cents, 0.0, 0.05);
                EXPECT_NEAR(precise.frequency, target, target * 0.0001);

                const PitchResult classic =
                    LastOf(target, *table, tuning, locked, Detector::Classic);
                EXPECT_EQ(classic.noteIndex, c.note);
                EXPECT_NEAR(classic.cents, 0.0, 1.0);
            }
        }
    }
}

// A tone on the equal-tempered place of the note reads the same note, off by the
// temperament's offset: the cents are taken from the temperament's target.
TEST(TuningAnalysisTest, EqualTemperedToneReadsTheTemperamentsOffset) {
    const auto table = MakeNoteTable(440.0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.temperament) + " on " + c.root);
        const Tuning tuning = TuningOf(c);
        const double expected = -tuning.Offsets()[PitchClassOfNote(c.note)];
        const PitchResult precise =
            LastOf(table->Frequency(c.note), *table, tuning, -1, Detector::Precise);
        EXPECT_EQ(precise.noteIndex, c.note);
        EXPECT_NEAR(precise.cents, expected, 0.05);
        const PitchResult classic =
            LastOf(table->Frequency(c.note), *table, tuning, -1, Detector::Classic);
        EXPECT_EQ(classic.noteIndex, c.note);
        EXPECT_NEAR(classic.cents, expected, 1.0);
    }
}

// The equal tuning (of any A4 and root) leaves every result exactly as the table gives it.
TEST(TuningAnalysisTest, EqualTemperamentGivesTheTableResultsBitForBit) {
    const auto table = MakeNoteTable(442.0);
    const Tuning equal(442.0, Temperament(), 7);
    const std::vector<double> signal =
        testsupport::HarmonicTone(311.0, {1.0, 0.5, 0.25}, 10000, 3 * kBlockSamples);
    for (Detector detector : {Detector::Classic, Detector::Precise}) {
        for (int locked : {-1, 42}) {
            PitchAnalyser withTuning, without;
            for (size_t at = 0; at + kBlockSamples <= signal.size(); at += kBlockSamples) {
                const PitchResult a =
                    withTuning.Analyse(signal.data() + at, *table, equal, locked, detector);
                const PitchResult b = without.Analyse(signal.data() + at, *table, locked, detector);
                EXPECT_EQ(a.frequency, b.frequency);
                EXPECT_EQ(a.noteIndex, b.noteIndex);
                EXPECT_EQ(a.cents, b.cents);
                EXPECT_EQ(a.hasNote, b.hasNote);
            }
        }
    }
}

// The reference tone's frequency: the table's own value in equal temperament, the target in
// another, and the violin strings' Pythagorean override kept either way.
TEST(TuningAnalysisTest, ToneSoundsTheTemperamentsTarget) {
    struct Restore {
        ~Restore() {
            g_doreme.m_bPythagorean = 0;
            g_doreme.m_dFreqA4 = 440.0;
            BuildNoteTable(g_doreme);
            g_tuning.SetTemperament(Temperament(), 0);
        }
    } restore;
    g_doreme.m_dFreqA4 = 442.0;
    BuildNoteTable(g_doreme);
    for (int note : {0, 34, 43, 48, 87}) EXPECT_EQ(TunedNoteFrequency(note), NoteFrequency(note));

    const Temperament werckmeister = *Temperament::BuiltIn("werckmeister3");
    g_tuning.SetTemperament(werckmeister, 0);
    const Tuning expected(442.0, werckmeister, 0);
    for (int note : {0, 34, 43, 48, 87})
        EXPECT_DOUBLE_EQ(TunedNoteFrequency(note), expected.TargetFrequency(note)) << note;

    g_doreme.m_bPythagorean = 1;
    EXPECT_DOUBLE_EQ(TunedNoteFrequency(34), 442.0 * 4.0 / 9.0);  // G3, the violin string
    EXPECT_DOUBLE_EQ(TunedNoteFrequency(43), expected.TargetFrequency(43));
}

}  // namespace
