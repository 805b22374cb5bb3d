// The violin scale training as a real window rendered offscreen over a shown owner, sounding
// through a stand-in output device. Tests step the exercise clock themselves, one tick per
// call, and play the analysis by writing the published note and deviation before a judging
// tick.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "audio/FakeWaveOut.h"
#include "audio/ToneGenerator.h"
#include "dialogs/CDlgScaleTrain.h"
#include "dialogs/CNoteListBox.h"
#include "dialogs/CViolinStrings.h"
#include "displays/DialogUnits.h"
#include "music/Language.h"
#include "music/ScaleTable.h"
#include "platform/CTunerHub.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/Placement.h"
#include "support/PublishedGlobals.h"
#include "support/QtWait.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace {

using namespace testsupport;

// Positions in the window's two choice lists: the scale list has the seven-note scale at 0 and the
// five-note scale at 1, and the key list has C at 5. The same numbers go to ScaleNote and
// ScaleNoteCount as kind and key.
constexpr int kMajor = 0;
constexpr int kPentatonic = 1;
constexpr int kKeyC = 5;

std::string Str(const QString& s) { return s.toStdString(); }

// What the analysis reports at one judging tick. A pass that named no note leaves the last
// note and deviation published.
struct Heard {
    int note;
    double cents;
    // True by default, so a case that hears a note gives just two values, as in Heard{34, -2.0}.
    bool noteHeard = true;
};

// Each test has a shown owner window, a private profile, an output device that opens
// without sound, a recording message box and English texts; the published result, the tone
// note and the language are put back afterwards and the tone is silenced.
class ScaleTrainDialogTest : public testsupport::DialogTest {
protected:
    ScaleTrainDialogTest() : DialogTest(Owner::Plain, QRect(120, 90, 800, 600)) {}

    // Some tests end while a note is still sounding. TearDown runs before the fixture's members
    // are destroyed, so m_output still exists when StopTone is called.
    void TearDown() override {
        DialogTest::TearDown();
        StopTone();
    }

    CDlgScaleTrain* Open() { return OpenScaleTrainDialog(m_owner.get(), *m_hub); }

    QString Status(CDlgScaleTrain* dlg) {
        return Control<QLabel>(dlg, CDlgScaleTrain::kStatusId)->text();
    }
    CNoteListBox* List(CDlgScaleTrain* dlg) {
        return Control<CNoteListBox>(dlg, CDlgScaleTrain::kListId);
    }

    // The order here is key, then kind, while PlayNote and Run take kind before key. All of them
    // are plain ints, so a swapped pair compiles without a word.
    void Choose(CDlgScaleTrain* dlg, int key, int kind) {
        Control<QComboBox>(dlg, CDlgScaleTrain::kKeyListId)->setCurrentIndex(key);
        Control<QComboBox>(dlg, CDlgScaleTrain::kScaleListId)->setCurrentIndex(kind);
    }

    // Start and the three countdown ticks, checking what each shows and that nothing sounds.
    void StartAndCountDown(CDlgScaleTrain* dlg) {
        // Taken as a baseline instead of expecting zero, because a test may start a second
        // exercise after earlier notes have already opened devices.
        const size_t devices = m_output.Created();
        Click(Control(dlg, CDlgScaleTrain::kStartId));
        // A failed ASSERT leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(dlg->IsRunning());
        // The step counter starts at -3, and the three ticks show 3, 2 and 1 as it climbs to 0,
        // where the first note begins.
        for (const char* shown : {"3", "2", "1"}) {
            dlg->OnTick();
            EXPECT_EQ(Str(Status(dlg)), shown);
        }
        EXPECT_FALSE(IsTonePlaying());
        EXPECT_EQ(m_output.Created(), devices);
    }

    // The three ticks of note n: sounded (its row selected), silenced, judged with what
    // heard returns.
    void PlayNote(CDlgScaleTrain* dlg, int kind, int key, int n, const Heard& heard) {
        SCOPED_TRACE("note " + std::to_string(n));
        // The expected pitch comes from the scale table, so callers pass only what was heard. In C
        // major the first two notes are 34 and 36.
        const int note = ScaleNote(kind, key, n);
        const size_t devices = m_output.Created();
        dlg->OnTick();
        EXPECT_EQ(g_toneNote, note);
        EXPECT_TRUE(IsTonePlaying());
        // Each note opens a device of its own. The count must rise by exactly one here and stay
        // there through the silent and the judging tick.
        EXPECT_EQ(m_output.Created(), devices + 1);
        EXPECT_EQ(List(dlg)->currentRow(), n);
        // On the first note this also shows that the "1" left by the countdown has been cleared.
        EXPECT_TRUE(Status(dlg).isEmpty());

        dlg->OnTick();
        EXPECT_FALSE(IsTonePlaying());

        // The result is written after the silencing tick and before the judging tick, because the
        // judging tick is the one that reads it. All three values are set before PublishGlobals is
        // called.
        g_noteIndex = heard.note;
        g_centsDeviation = heard.cents;
        g_noteHeard = heard.noteHeard ? 1 : 0;
        testsupport::PublishGlobals();
        dlg->OnTick();
        EXPECT_FALSE(IsTonePlaying());
        EXPECT_EQ(m_output.Created(), devices + 1);
    }

    // A whole exercise; returns the final text.
    QString Run(CDlgScaleTrain* dlg, int kind, int key,
                const std::function<Heard(int n, int note)>& heard) {
        Choose(dlg, key, kind);
        StartAndCountDown(dlg);
        // The count depends on the scale: 16 notes for C major, 12 for the pentatonic on A. The
        // whole run takes 3 + 3 * count + 1 ticks, so 52 for C major.
        const int count = ScaleNoteCount(kind, key);
        for (int n = 0; n < count; ++n)
            PlayNote(dlg, kind, key, n, heard(n, ScaleNote(kind, key, n)));
        // The last judgement does not end the exercise. It is still running with an empty status,
        // and the extra tick below brings the final text and stops it.
        EXPECT_TRUE(dlg->IsRunning());
        EXPECT_TRUE(Status(dlg).isEmpty());
        dlg->OnTick();
        EXPECT_FALSE(dlg->IsRunning());
        return Status(dlg);
    }

    fakeaudio::FakeWaveOutFactory m_output;
    fakeaudio::MessageLog m_messages;
};

TEST_F(ScaleTrainDialogTest, ControlsSitAtTheirDialogUnitPlaces) {
    CDlgScaleTrain* dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(DluX(280), DluY(280)));
    ExpectPlacements(dlg, {{CDlgScaleTrain::kPictureId, DluRect(7, 7, 89, 266)},
                           {CDlgScaleTrain::kListId, DluRect(104, 7, 103, 243)},
                           {CDlgScaleTrain::kStatusId, DluRect(104, 258, 169, 15)},
                           {CDlgScaleTrain::kKeyLabelId, DluRect(215, 7, 57, 8)},
                           {CDlgScaleTrain::kKeyListId, DluRect(215, 19, 57, 13)},
                           {CDlgScaleTrain::kScaleLabelId, DluRect(215, 38, 57, 8)},
                           {CDlgScaleTrain::kScaleListId, DluRect(215, 49, 57, 13)},
                           {CDlgScaleTrain::kStartId, DluRect(215, 74, 57, 14)},
                           {CDlgScaleTrain::kStopId, DluRect(215, 90, 57, 14)}});
    // The typed lookup must find the control as a CViolinStrings, so a plain widget placed at the
    // same spot would not pass.
    EXPECT_NE(Control<CViolinStrings>(dlg, CDlgScaleTrain::kPictureId), nullptr);
    EXPECT_EQ(Control(dlg, CDlgScaleTrain::kPictureId)->focusPolicy(), Qt::NoFocus);
    // The hand belongs to the picture alone, which reacts to a held mouse button; the window
    // around it keeps the arrow.
    EXPECT_EQ(Control(dlg, CDlgScaleTrain::kPictureId)->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(dlg->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ScaleTrainDialogTest, OpensOnCMajorWithEveryResultADash) {
    CDlgScaleTrain* dlg = Open();
    auto* keys = Control<QComboBox>(dlg, CDlgScaleTrain::kKeyListId);
    auto* scales = Control<QComboBox>(dlg, CDlgScaleTrain::kScaleListId);
    ASSERT_EQ(keys->count(), 12);
    // Each key lies a fifth below the one before it, from B with five sharps through C to bG with
    // six flats. The tests pick keys by these positions, so the order matters as much as the
    // names.
    const char* names[] = {"B", "E", "A", "D", "G", "C", "F", "bB", "bE", "bA", "bD", "bG"};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Str(keys->itemText(i)), names[i]);
    EXPECT_EQ(keys->currentIndex(), kKeyC);
    ASSERT_EQ(scales->count(), 2);
    EXPECT_EQ(Str(scales->itemText(0)), "7 Notes");
    EXPECT_EQ(Str(scales->itemText(1)), "5 NOtes");
    EXPECT_EQ(scales->currentIndex(), 0);

    CNoteListBox* list = List(dlg);
    // The units digit is the degree in the key and the tens digit the octave band, so 17 is
    // followed by 21. C major begins at 15 because the lowest string, open G, is the fifth degree
    // of C.
    const std::vector<int> codes = {15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35, 36};
    // Fatal on purpose: the loop below indexes codes by list row, and a longer list would read
    // past its end.
    ASSERT_EQ(list->count(), int(codes.size()));
    for (int i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->item(i)->text().toInt(), codes[i]);
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), codes[i]);
        EXPECT_EQ(Str(list->m_results[i]), "-");
    }
    EXPECT_EQ(Control<CViolinStrings>(dlg, CDlgScaleTrain::kPictureId)->m_nKeyShift, 0);
    EXPECT_TRUE(Status(dlg).isEmpty());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kStartId)->isEnabled());
    EXPECT_FALSE(dlg->IsRunning());
}

struct FillCase {
    int key;
    int kind;
    // How far the picture is shifted, in semitones: 12 minus the key's distance above C, modulo
    // 12. G lies 7 above C and gives 5, D lies 2 above and gives 10, C itself gives 0.
    int keyShift;
    std::vector<int> codes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FillCase. Without it the trace below would show the raw bytes of the struct.
void PrintTo(const FillCase& c, std::ostream* os) { *os << "key " << c.key << " kind " << c.kind; }

// Choosing in either list refills the list and shifts the picture; what was judged before
// gives way to dashes.
TEST_F(ScaleTrainDialogTest, ChoosingAKeyOrScaleRefillsListAndPicture) {
    CDlgScaleTrain* dlg = Open();
    CNoteListBox* list = List(dlg);
    // Planted so that the first refill has an old judgement to wipe; the list opens with dashes,
    // which would prove nothing.
    list->m_results[0] = QStringLiteral("(NG)");
    // The order of the cases matters, since each starts from the choice of the one before. The
    // first two and the fourth change only the key, the third changes both lists, and the last
    // changes only the scale. Single-digit codes are band 0, and the five-note rows lack degrees 4
    // and 7.
    for (const FillCase& c :
         {FillCase{4, kMajor, 5, {1, 2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17, 21, 22}},
          FillCase{3, kMajor, 10, {14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35}},
          FillCase{2, kPentatonic, 3, {1, 2, 3, 5, 6, 11, 12, 13, 15, 16, 21, 22}},
          FillCase{11, kPentatonic, 6, {2, 3, 5, 6, 11, 12, 13, 15, 16, 21, 22, 23}},
          FillCase{11, kMajor, 6, {2, 3, 4, 5, 6, 7, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23}}}) {
        SCOPED_TRACE(testing::PrintToString(c));
        Choose(dlg, c.key, c.kind);
        EXPECT_EQ(Control<CViolinStrings>(dlg, CDlgScaleTrain::kPictureId)->m_nKeyShift,
                  c.keyShift);
        ASSERT_EQ(list->count(), int(c.codes.size()));
        for (int i = 0; i < list->count(); ++i) {
            EXPECT_EQ(Str(list->item(i)->text()), std::to_string(c.codes[i]));
            EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), c.codes[i]);
            EXPECT_EQ(Str(list->m_results[i]), "-");
        }
    }
}

struct ExerciseCase {
    const char* name;
    int key;
    int kind;
    // Called once per note with its row and its right pitch, and returns what the analysis is to
    // report for it. A case can thus miss by an interval without knowing the scale.
    std::function<Heard(int n, int note)> heard;
    std::vector<std::string> results;  // row by row
    std::string final;
};

// Prints the name alone, as the std::function member has no readable form.
void PrintTo(const ExerciseCase& c, std::ostream* os) { *os << c.name; }

// Built on the dialog fixture, so the parameterized tests use the same Open, Run and PlayNote as
// the plain ones.
class ScaleExerciseTest : public ScaleTrainDialogTest,
                          public ::testing::WithParamInterface<ExerciseCase> {};

// A whole exercise: 3, 2, 1, then per note the tone for a tick, silence for a tick and the
// judgement; the final text comes on the tick after the last judgement.
TEST_P(ScaleExerciseTest, JudgesEveryNoteAndEndsWithTheAverageOrNG) {
    const ExerciseCase& c = GetParam();
    CDlgScaleTrain* dlg = Open();
    const QString final = Run(dlg, c.kind, c.key, c.heard);
    EXPECT_EQ(Str(final), c.final);

    CNoteListBox* list = List(dlg);
    ASSERT_EQ(list->count(), int(c.results.size()));
    for (int i = 0; i < list->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Str(list->m_results[i]), c.results[i]);
        // What a screen reader speaks for the row: its code and its result.
        EXPECT_EQ(Str(list->item(i)->data(Qt::AccessibleTextRole).toString()),
                  Str(list->item(i)->text()) + ": " + c.results[i]);
    }
    // Back to idle, the results still showing.
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kKeyListId)->isEnabled());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kScaleListId)->isEnabled());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kStartId)->isEnabled());
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_FALSE(IsTonePlaying());
    // The clock has stopped: a late tick changes nothing.
    dlg->OnTick();
    EXPECT_EQ(Str(Status(dlg)), c.final);
    // One device per row. Counted after the late tick, so it also shows that this tick opened
    // nothing.
    EXPECT_EQ(size_t(m_output.Created()), c.results.size());
}

// Cycles through the pattern until count entries are made, so four texts and a count of 16 give
// four rounds. The pattern must not be empty when count is above zero, because its size is the
// divisor.
std::vector<std::string> Repeat(const std::vector<std::string>& pattern, size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(pattern[i % pattern.size()]);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Exercises, ScaleExerciseTest,
    ::testing::Values(
        // 3 + 4 + 5 + 0 repeated: 48 over 16 notes.
        ExerciseCase{"AllRightCMajor", kKeyC, kMajor,
                     [](int n, int note) {
                         // The rows keep the sign, but the sum takes sizes: -4.6 shows as -4 and
                         // adds 4. Rounding would show -5, while the average would still be 3 (52
                         // / 16), so here it is the row text that catches it.
                         const double cents[] = {3.2, -4.6, 5.0, 0.0};
                         return Heard{note, cents[n % 4]};
                     },
                     Repeat({"3 (cent)", "-4 (cent)", "5 (cent)", "0 (cent)"}, 16),
                     "Average 3 (cent)"},
        // Truncation toward zero: 7 + 7 + 0 + 49 per four notes, 252 / 16 = 15 (15.75).
        ExerciseCase{"TruncatesTowardZero", kKeyC, kMajor,
                     [](int n, int note) {
                         // Each deviation is cut to a whole number before it is added. Adding the
                         // raw values first would give about 265 / 16, an average of 16 instead of
                         // 15. The -0.5 becomes a plain 0 without a minus sign.
                         const double cents[] = {-7.9, 7.9, -0.5, 49.99};
                         return Heard{note, cents[n % 4]};
                     },
                     Repeat({"-7 (cent)", "7 (cent)", "0 (cent)", "49 (cent)"}, 16),
                     "Average 15 (cent)"},
        // Pentatonic: 12 notes, 2 + 9 per pair = 66 / 12 = 5 (5.5).
        ExerciseCase{"AllRightPentatonicA", 2, kPentatonic,
                     [](int n, int note) {
                         // The signs alternate to show that deviations do not cancel out: signed,
                         // each pair would add -7 instead of 11.
                         return Heard{note, n % 2 ? -9.0 : 2.0};
                     },
                     Repeat({"2 (cent)", "-9 (cent)"}, 12), "Average 5 (cent)"},
        // A semitone off on the third note: that row fails and so does the exercise, while
        // later right notes still show their cents.
        ExerciseCase{"OneNoteMissed", kKeyC, kMajor,
                     [](int n, int note) {
                         return Heard{n == 2 ? note + 1 : note, 4.0};
                     },
                     [] {
                         auto r = Repeat({"4 (cent)"}, 16);
                         r[2] = "(NG)";
                         return r;
                     }(),
                     "NG"},
        // Heard the right note an octave up: wrong.
        ExerciseCase{"OctaveIsAMiss", 4, kPentatonic,
                     [](int n, int note) {
                         // The miss falls on the last of the 12 notes, so even the final judgement
                         // can turn the result into NG.
                         return Heard{n == 11 ? note + 12 : note, -1.0};
                     },
                     [] {
                         auto r = Repeat({"-1 (cent)"}, 12);
                         r[11] = "(NG)";
                         return r;
                     }(),
                     "NG"},
        // Silence at the sixth judgement, the right note still published from before: a miss.
        ExerciseCase{"NoNoteHeardIsAMiss", kKeyC, kMajor,
                     [](int n, int note) {
                         return Heard{note, 2.0, n != 5};
                     },
                     [] {
                         auto r = Repeat({"2 (cent)"}, 16);
                         r[5] = "(NG)";
                         return r;
                     }(),
                     "NG"}),
    [](const ::testing::TestParamInfo<ExerciseCase>& info) {
        // The name becomes part of the test's name, so it must be unique in the suite and made of
        // letters and digits only.
        return std::string(info.param.name);
    });

TEST_F(ScaleTrainDialogTest, RunningLocksTheChoicesAndStartResetsEveryResult) {
    CDlgScaleTrain* dlg = Open();
    CNoteListBox* list = List(dlg);
    list->m_results[0] = QStringLiteral("5 (cent)");
    // Far below the 16 rows in use: Start has to reset the whole array, not just the entries that
    // have a row.
    list->m_results[99] = QStringLiteral("x");
    Click(Control(dlg, CDlgScaleTrain::kStartId));
    for (const QString& r : list->m_results) EXPECT_EQ(Str(r), "-");
    EXPECT_FALSE(Control(dlg, CDlgScaleTrain::kKeyListId)->isEnabled());
    EXPECT_FALSE(Control(dlg, CDlgScaleTrain::kScaleListId)->isEnabled());
    EXPECT_FALSE(Control(dlg, CDlgScaleTrain::kStartId)->isEnabled());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kStopId)->isEnabled());
    // One tick a second, so a note takes three seconds and a whole C major exercise 52.
    EXPECT_EQ(dlg->Timer().interval(), 1000);
    EXPECT_TRUE(dlg->Timer().isActive());
    // No tick has happened yet; the first one will show 3.
    EXPECT_EQ(dlg->Step(), -3);
    EXPECT_EQ(dlg->CentsSum(), 0);
}

TEST_F(ScaleTrainDialogTest, StopDuringTheCountdownClearsItAndNothingSounds) {
    CDlgScaleTrain* dlg = Open();
    Click(Control(dlg, CDlgScaleTrain::kStartId));
    dlg->OnTick();
    dlg->OnTick();
    ASSERT_EQ(Str(Status(dlg)), "2");
    Click(Control(dlg, CDlgScaleTrain::kStopId));
    EXPECT_TRUE(Status(dlg).isEmpty());
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kKeyListId)->isEnabled());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kScaleListId)->isEnabled());
    EXPECT_TRUE(Control(dlg, CDlgScaleTrain::kStartId)->isEnabled());
    // Were the clock still running, five ticks would show 1, then sound, silence and judge the
    // first note, and sound the second. The checks below would then find a tone and created
    // devices.
    for (int i = 0; i < 5; ++i) dlg->OnTick();
    EXPECT_TRUE(Status(dlg).isEmpty());
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_EQ(m_output.Created(), 0u);
}

TEST_F(ScaleTrainDialogTest, StopWhileANoteSoundsSilencesItAndKeepsTheResults) {
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    PlayNote(dlg, kMajor, kKeyC, 0, Heard{34, -2.0});
    // Sounds the second note, so Stop comes with one note judged and one in the middle of its
    // tone.
    dlg->OnTick();
    ASSERT_TRUE(IsTonePlaying());
    ASSERT_EQ(List(dlg)->currentRow(), 1);
    Click(Control(dlg, CDlgScaleTrain::kStopId));
    EXPECT_FALSE(IsTonePlaying());
    const auto calls = m_output.Last().Calls();
    // Guards the index below: with fewer than two calls, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(calls.size(), 2u);
    // The order matters with waveOut: closing fails while buffers are still queued, and a reset
    // hands them back first.
    EXPECT_EQ(calls[calls.size() - 2], "Reset");
    EXPECT_EQ(calls.back(), "Close");
    EXPECT_TRUE(List(dlg)->selectedItems().isEmpty());
    EXPECT_EQ(Str(List(dlg)->m_results[0]), "-2 (cent)");
    // This note was stopped before its judging tick, so it keeps the dash and is not counted as a
    // miss.
    EXPECT_EQ(Str(List(dlg)->m_results[1]), "-");

    // A new start runs from the countdown again with a clean slate.
    StartAndCountDown(dlg);
    EXPECT_EQ(Str(List(dlg)->m_results[0]), "-");
}

// A miss stays a miss: the sum holds -1 through later right notes.
TEST_F(ScaleTrainDialogTest, TheSumFollowsTheJudgements) {
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    PlayNote(dlg, kMajor, kKeyC, 0, Heard{34, -6.0});
    PlayNote(dlg, kMajor, kKeyC, 1, Heard{36, 2.5});
    // 6 + 2: the first deviation counts by its size and 2.5 is cut to 2.
    EXPECT_EQ(dlg->CentsSum(), 8);
    // Three steps per note, counted from 0 after the countdown, so two judged notes end at 6.
    EXPECT_EQ(dlg->Step(), 6);
    // The third note of C major is 38, two semitones above 36. Hearing 37 is a miss even with a
    // deviation of 0.
    PlayNote(dlg, kMajor, kKeyC, 2, Heard{37, 0.0});
    EXPECT_EQ(dlg->CentsSum(), -1);
    // A right note one cent off. If it were simply added to the marker, -1 + 1 would give 0 and
    // the miss would be forgotten.
    PlayNote(dlg, kMajor, kKeyC, 3, Heard{39, 1.0});
    EXPECT_EQ(dlg->CentsSum(), -1);
}

TEST_F(ScaleTrainDialogTest, EachNoteOpensTheToneAtItsOwnPitch) {
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    dlg->OnTick();
    ASSERT_TRUE(IsTonePlaying());
    const fakeaudio::DeviceLog& device = m_output.Last();
    const WAVEFORMATEX expected = fakeaudio::Mono16At44100();
    const WAVEFORMATEX opened = device.OpenedFormat();
    EXPECT_EQ(opened.nSamplesPerSec, expected.nSamplesPerSec);
    EXPECT_EQ(opened.nChannels, expected.nChannels);
    EXPECT_EQ(opened.wBitsPerSample, expected.wBitsPerSample);
    const auto writes = device.Writes();
    // Two buffers are already queued after the tick that starts the tone. The fatal check also
    // protects the access to writes[0].
    ASSERT_EQ(writes.size(), 2u);
    // A fresh attack: the first sample of the first buffer is silent, and it grows.
    EXPECT_EQ(writes[0].samples[0], 0);
    EXPECT_EQ(g_toneNote, 34);
}

TEST_F(ScaleTrainDialogTest, AToneThatCannotOpenIsReportedAndTheExerciseRunsOn) {
    // Makes every later attempt to open the output fail with this code; it is set before the
    // exercise reaches its first note.
    m_output.SetOpenResult(kWaveNoDevice);
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    dlg->OnTick();
    EXPECT_FALSE(IsTonePlaying());
    // Exactly one message for the one failed opening, with the text that belongs to the error
    // code.
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].text, WaveErrorMessage(kWaveNoDevice));
    dlg->OnTick();
    // The ticks are stepped by hand here because PlayNote expects a sounding tone and a newly
    // opened device. The judgement needs neither, only the published note and deviation.
    g_noteIndex = 34;
    g_centsDeviation = 1.0;
    testsupport::PublishGlobals();
    dlg->OnTick();
    EXPECT_EQ(Str(List(dlg)->m_results[0]), "1 (cent)");
    EXPECT_TRUE(dlg->IsRunning());
}

struct LanguageCase {
    int language;
    const char* caption;
    const char* key;
    const char* scale;
    const char* seven;
    const char* five;
    const char* start;
    const char* stop;
    const char* result;
    const char* average;
};

// Prints just the language number, which is enough to tell the cases apart in a failure report.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << "language " << c.language; }

class ScaleLanguageTest : public ScaleTrainDialogTest,
                          public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ScaleLanguageTest, TextsFollowTheLanguageAndKeyNamesDoNot) {
    const LanguageCase& c = GetParam();
    // Set before the window opens, so the captions are checked as the window first builds them.
    g_language = static_cast<int16_t>(c.language);
    CDlgScaleTrain* dlg = Open();
    EXPECT_EQ(Str(dlg->windowTitle()), c.caption);
    EXPECT_EQ(Str(Control<QLabel>(dlg, CDlgScaleTrain::kKeyLabelId)->text()), c.key);
    EXPECT_EQ(Str(Control<QLabel>(dlg, CDlgScaleTrain::kScaleLabelId)->text()), c.scale);
    auto* scales = Control<QComboBox>(dlg, CDlgScaleTrain::kScaleListId);
    EXPECT_EQ(Str(scales->itemText(0)), c.seven);
    EXPECT_EQ(Str(scales->itemText(1)), c.five);
    EXPECT_EQ(Str(Control<QPushButton>(dlg, CDlgScaleTrain::kStartId)->text()), c.start);
    EXPECT_EQ(Str(Control<QPushButton>(dlg, CDlgScaleTrain::kStopId)->text()), c.stop);
    EXPECT_EQ(Str(Control<QComboBox>(dlg, CDlgScaleTrain::kKeyListId)->itemText(7)), "bB");
    // Screen readers hear the same texts; the lists are named by their labels.
    EXPECT_EQ(Str(AccessibleName(dlg)), c.caption);
    EXPECT_EQ(Str(Control(dlg, CDlgScaleTrain::kKeyListId)->accessibleName()), c.key);
    EXPECT_EQ(Str(Control(dlg, CDlgScaleTrain::kScaleListId)->accessibleName()), c.scale);
    EXPECT_EQ(Str(AccessibleName(Control(dlg, CDlgScaleTrain::kKeyLabelId))), c.key);
    EXPECT_EQ(Str(AccessibleName(Control(dlg, CDlgScaleTrain::kStartId))), c.start);
    EXPECT_EQ(Str(AccessibleName(Control(dlg, CDlgScaleTrain::kStopId))), c.stop);
    // For the list and the picture the test asks only that there is some name; its wording is not
    // compared.
    EXPECT_FALSE(AccessibleName(Control(dlg, CDlgScaleTrain::kListId)).isEmpty());
    EXPECT_FALSE(AccessibleName(Control(dlg, CDlgScaleTrain::kPictureId)).isEmpty());

    // Every note is 12.4 cents flat, so each row shows -12. The average of equal sizes is 12
    // whatever the number of notes, which leaves only the wording to differ between languages.
    const QString final = Run(dlg, kPentatonic, kKeyC, [](int, int note) {
        return Heard{note, -12.4};
    });
    EXPECT_EQ(Str(List(dlg)->m_results[0]), c.result);
    EXPECT_EQ(Str(final), c.average);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ScaleLanguageTest,
    ::testing::Values(LanguageCase{kLangEnglish, "Violin Scale Training", "Key", "Scale", "7 Notes",
                                   "5 NOtes", "Start", "Stop", "-12 (cent)", "Average 12 (cent)"},
                      LanguageCase{kLangChinese, "小提琴音阶训练", "主调", "音阶", "七音", "五音",
                                   "开始", "停止", "-12 (音分)", "平均 12 (音分)"},
                      LanguageCase{kLangJapanese, "バイオリン音階訓練", "キー", "音階", "七音",
                                   "五音", "開始", "停止", "-12 (セント)", "平均 12 セント"}));

TEST_F(ScaleTrainDialogTest, EnterAndEscapeNeitherCloseNorStartNorStop) {
    CDlgScaleTrain* dlg = Open();
    dlg->activateWindow();
    // By default a QDialog closes on Escape and clicks its default button on Enter. Each key goes
    // both to the window and to the button, as either could react.
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressKey(dlg, k.key);
        PressKey(Control(dlg, CDlgScaleTrain::kStartId), k.key);
        // Carries out pending deletions, so a window that had wrongly closed would really be gone
        // before the checks.
        RunDeferredDeletes();
        EXPECT_EQ(g_pScaleTrainDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(dlg->IsRunning());
    }
    // The second round runs with the exercise going and sends the keys to the Stop button, which
    // must not react either.
    Click(Control(dlg, CDlgScaleTrain::kStartId));
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressKey(dlg, k.key);
        PressKey(Control(dlg, CDlgScaleTrain::kStopId), k.key);
        RunDeferredDeletes();
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->IsRunning());
    }
}

TEST_F(ScaleTrainDialogTest, OpeningAgainShowsTheSameWindowWithItsState) {
    CDlgScaleTrain* first = Open();
    Choose(first, 4, kPentatonic);
    // Hidden, not closed: closing destroys the window, while a hidden one is brought back with its
    // choices.
    first->hide();
    CDlgScaleTrain* second = Open();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(Control<QComboBox>(second, CDlgScaleTrain::kKeyListId)->currentIndex(), 4);
    // The owner still has a single training window, so the second call did not build another one
    // beside it.
    EXPECT_EQ(m_owner->findChildren<CDlgScaleTrain*>().size(), 1);
}

TEST_F(ScaleTrainDialogTest, ClosingMidNoteSilencesStopsTheClockAndDestroys) {
    // A QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching a dead window.
    QPointer<CDlgScaleTrain> dlg = Open();
    StartAndCountDown(dlg.data());
    dlg->OnTick();
    ASSERT_TRUE(IsTonePlaying());
    EXPECT_TRUE(dlg->close());
    EXPECT_FALSE(IsTonePlaying());
    EXPECT_FALSE(dlg->IsRunning());
    // The global pointer is cleared by the close itself, while the window object still exists
    // until the deferred deletion below. The IsRunning check therefore has to come before that
    // deletion.
    EXPECT_EQ(g_pScaleTrainDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(dlg.isNull());
    // The next opening makes a fresh window on C major.
    CDlgScaleTrain* next = Open();
    EXPECT_EQ(g_pScaleTrainDlg, next);
    EXPECT_EQ(Control<QComboBox>(next, CDlgScaleTrain::kKeyListId)->currentIndex(), kKeyC);
}

TEST_F(ScaleTrainDialogTest, GoingWithItsOwnerMidNoteSilencesTheTone) {
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    dlg->OnTick();
    ASSERT_TRUE(IsTonePlaying());
    // Destroying the owner deletes the window as its child, without a close event, so silencing
    // the tone cannot depend on the close path. From here on dlg is dangling and only the globals
    // may be read.
    m_owner.reset();
    EXPECT_EQ(g_pScaleTrainDlg, nullptr);
    EXPECT_FALSE(IsTonePlaying());
    // Its result listener went with it.
    m_hub->PublishResult();
}

// The judgement reads the pass published last; how old it was is measured from the hub's
// notice of it to the judging tick on the window's clock.
TEST_F(ScaleTrainDialogTest, MeasuresHowOldTheJudgedResultWas) {
    using namespace std::chrono_literals;
    CTunerHub& hub = *m_hub;
    CDlgScaleTrain* dlg = Open();
    auto now = std::chrono::steady_clock::time_point{} + 100s;
    // The clock reads the local variable by reference, so each += below moves the window's time
    // without any waiting.
    dlg->SetClock([&now] { return now; });
    // -1 stands for no measurement so far.
    EXPECT_EQ(dlg->LastJudgedPassAgeMs(), -1.0);

    StartAndCountDown(dlg);
    dlg->OnTick();
    dlg->OnTick();
    // The hub's notice sets the mark at 100 s, and the judging tick reads the clock at 100.35 s,
    // hence the 350 ms. The globals written in between do not move the mark.
    hub.PublishResult();
    now += 350ms;
    g_noteIndex = 34;
    g_centsDeviation = 0.0;
    testsupport::PublishGlobals();
    dlg->OnTick();
    EXPECT_DOUBLE_EQ(dlg->LastJudgedPassAgeMs(), 350.0);

    // Newer results move the mark; only the last one counts.
    dlg->OnTick();
    dlg->OnTick();
    // Two notices come 40 ms apart, and the tick follows 25 ms after the second. Counting from the
    // first would give 65. The published note is still 34 while the second note is 36, so the age
    // is measured for a miss as well.
    now += 600ms;
    hub.PublishResult();
    now += 40ms;
    hub.PublishResult();
    now += 25ms;
    dlg->OnTick();
    EXPECT_DOUBLE_EQ(dlg->LastJudgedPassAgeMs(), 25.0);
}

TEST_F(ScaleTrainDialogTest, WithoutAHubItJudgesFromThePublishedResultAlone) {
    CDlgScaleTrain* dlg = Open();
    StartAndCountDown(dlg);
    PlayNote(dlg, kMajor, kKeyC, 0, Heard{34, 3.0});
    EXPECT_EQ(Str(List(dlg)->m_results[0]), "3 (cent)");
    // PlayNote writes the globals but does not call the hub's PublishResult, so there is no notice
    // to measure from and the age stays at -1.
    EXPECT_EQ(dlg->LastJudgedPassAgeMs(), -1.0);
}

// The one test on the real clock: Start sets it going, and its ticks count down.
TEST_F(ScaleTrainDialogTest, TheRealClockCountsDown) {
    CDlgScaleTrain* dlg = Open();
    Click(Control(dlg, CDlgScaleTrain::kStartId));
    // PumpUntil keeps events running until the condition holds, so the window's own timer makes
    // the ticks. The first text comes a full interval, one second, after Start.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return Status(dlg) == QStringLiteral("3"); }));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return Status(dlg) == QStringLiteral("2"); }));
    // Stopped at 2, before the countdown ends, so the test takes about two seconds and no note
    // sounds.
    Click(Control(dlg, CDlgScaleTrain::kStopId));
    EXPECT_FALSE(dlg->IsRunning());
}

}  // namespace
