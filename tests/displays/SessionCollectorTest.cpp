// The window's session: results fed one by one as the analysis hands them over become held
// notes, and the notes are gathered by name with their counts, means and spreads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "displays/NoteTally.h"
#include "displays/SessionCollector.h"
#include "support/TestAudio.h"

namespace {

constexpr int kHop = 1024;

// A scripted stream of the precise detector's results, one every hop.
class Script {
public:
    explicit Script(SessionCollector& collector) : m_collector(collector) {}
    // `seconds` of a note at `cents`; noteIndex -1 is silence.
    void Play(int noteIndex, double cents, double seconds, double vibratoCents = 0.0,
              double vibratoHz = 5.5) {
        const int results = int(seconds * kSampleRate / kHop);
        for (int i = 0; i < results; ++i) {
            m_end += kHop;
            SessionResult r;
            r.precise = true;
            r.endSeconds = double(m_end - 1) / kSampleRate;
            r.heard = noteIndex >= 0;
            r.noteIndex = noteIndex >= 0 ? noteIndex : kNoteA4;
            r.cents = cents + vibratoCents * std::sin(2 * M_PI * vibratoHz * r.endSeconds);
            r.frequency = r.heard ? 440.0 : 0.0;
            r.levelDb = r.heard ? -20.0f : -90.0f;
            m_collector.Add(r, m_end);
        }
    }
    // The capture starts again: the stream counts from 0.
    void Restart() { m_end = kBlockSamples; }

private:
    SessionCollector& m_collector;
    uint64_t m_end = kBlockSamples;
};

constexpr int kC5 = 51;
constexpr int kE5 = 55;

TEST(SessionCollector, CutsAScriptedMelodyIntoItsNotesAndKeepsEveryResult) {
    SessionCollector collector(false);
    Script script(collector);
    script.Play(-1, 0, 0.5);
    script.Play(kNoteA4, 4.0, 0.8);
    script.Play(-1, 0, 0.4);
    script.Play(kC5, -12.0, 0.8);
    script.Play(-1, 0, 0.4);
    script.Play(kNoteA4, 8.0, 0.8);
    script.Play(-1, 0, 0.4);
    script.Play(kE5, 31.0, 0.8, 20.0);  // still held when the session is read

    const std::vector<HeldNote> notes = collector.Notes();
    ASSERT_EQ(notes.size(), 4u);
    const int expected[] = {kNoteA4, kC5, kNoteA4, kE5};
    for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].noteIndex, expected[i]) << i;
    EXPECT_NEAR(notes[0].cents, 4.0, 0.01);
    EXPECT_NEAR(notes[1].cents, -12.0, 0.01);
    EXPECT_LT(notes[0].endSeconds, notes[1].startSeconds);
    EXPECT_TRUE(notes[3].hasVibrato);
    EXPECT_NEAR(notes[3].vibratoHz, 5.5, 0.3);

    // Every result stays, in order, for saving.
    const size_t fed = size_t((0.5 + 0.8 * 4 + 0.4 * 3) * kSampleRate / kHop);
    EXPECT_NEAR(double(collector.Results().size()), double(fed), 4.0);
    for (size_t i = 1; i < collector.Results().size(); ++i)
        ASSERT_GT(collector.Results()[i].endSeconds, collector.Results()[i - 1].endSeconds);

    const std::vector<NoteTally> worst = TallyNotes(notes, TallyOrder::WorstFirst);
    ASSERT_EQ(worst.size(), 3u);
    EXPECT_EQ(worst[0].noteIndex, kE5);
    EXPECT_EQ(worst[1].noteIndex, kC5);
    EXPECT_EQ(worst[2].noteIndex, kNoteA4);
    EXPECT_EQ(worst[2].count, 2);
    EXPECT_NEAR(worst[2].meanCents, 6.0, 0.01);
    EXPECT_NEAR(worst[2].spreadCents, 2.0, 0.01);  // 4 and 8 about their mean of 6
    EXPECT_EQ(worst[1].count, 1);
    EXPECT_NEAR(worst[1].spreadCents, 0.0, 1e-9);
    EXPECT_EQ(worst[2].vibratoCount, 0);
    EXPECT_EQ(worst[0].vibratoCount, 1);
    EXPECT_GT(worst[0].vibratoCents, 10.0);

    const std::vector<NoteTally> ordered = TallyNotes(notes, TallyOrder::NoteOrder);
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0].noteIndex, kNoteA4);
    EXPECT_EQ(ordered[1].noteIndex, kC5);
    EXPECT_EQ(ordered[2].noteIndex, kE5);
}

TEST(SessionCollector, ClearForgetsTheSessionAndANewCaptureGoesOnInTime) {
    SessionCollector collector(false);
    int told = 0;
    collector.AddListener([&told] { ++told; });
    Script script(collector);
    script.Play(kNoteA4, 0.0, 0.8);
    script.Play(-1, 0, 0.4);
    collector.Clear();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(collector.Results().empty());
    EXPECT_TRUE(collector.Notes().empty());

    script.Play(kC5, 0.0, 0.8);
    script.Play(-1, 0, 0.4);
    const double before = collector.Results().back().endSeconds;
    // Capture restarted (another input): its stream counts from 0 again, the session not.
    script.Restart();
    script.Play(kE5, 0.0, 0.8);
    ASSERT_GT(collector.Results().size(), 2u);
    for (size_t i = 1; i < collector.Results().size(); ++i)
        ASSERT_GT(collector.Results()[i].endSeconds, collector.Results()[i - 1].endSeconds) << i;
    EXPECT_GT(collector.Results().back().endSeconds, before + 0.7);
    const std::vector<HeldNote> notes = collector.Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].noteIndex, kC5);
    EXPECT_EQ(notes[1].noteIndex, kE5);
    EXPECT_GT(notes[1].startSeconds, notes[0].endSeconds);
}

// A classic block names a note even in silence (A2); as --notes does, such a quiet block is
// no note, and a switch of detector ends the note the other one was cutting.
TEST(SessionCollector, QuietClassicBlocksAreNoNoteAndADetectorSwitchKeepsTheNotes) {
    SessionCollector collector(false);
    uint64_t end = 0;
    const auto block = [&](int note, double levelDb, bool precise) {
        end += precise ? kHop : kBlockSamples;
        SessionResult r;
        r.precise = precise;
        r.endSeconds = double(end - 1) / kSampleRate;
        r.noteIndex = note;
        r.levelDb = float(levelDb);
        r.heard = true;
        collector.Add(r, end);
    };
    for (int i = 0; i < 6; ++i) block(24, -95.0, false);  // silence reads A2
    for (int i = 0; i < 6; ++i) block(kNoteA4, -20.0, false);
    for (int i = 0; i < 40; ++i) block(kC5, -20.0, true);
    const std::vector<HeldNote> notes = collector.Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].noteIndex, kNoteA4);
    EXPECT_EQ(notes[1].noteIndex, kC5);
}

// The window's record and a console mode or tool (the soak's pass counter) each watch the live
// passes: setting one neither silences the other, nor does the record's end.
TEST(SessionCollector, TakesEveryLivePassBesideAConsolesObserverAndLeavesItInPlace) {
    ResetAnalysisState();
    const std::vector<double> tone = testsupport::Sine(440.0, 12000, kBlockSamples);
    int console = 0;
    {
        SessionCollector collector;
        SetPassObserver([&console] { ++console; });
        for (int i = 0; i < 5; ++i) {
            FeedBlock(tone.data());
            RunAnalysisPass();
        }
        collector.Collect();
        EXPECT_EQ(console, 5);
        ASSERT_EQ(collector.Results().size(), 5u);
        EXPECT_EQ(collector.Results().back().noteIndex, kNoteA4);
    }
    FeedBlock(tone.data());
    RunAnalysisPass();
    EXPECT_EQ(console, 6);
    SetPassObserver(nullptr);
    ResetAnalysisState();
}

}  // namespace
