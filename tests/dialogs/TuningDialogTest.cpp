// The tuning window as a real window rendered offscreen: its controls and their names in the
// three languages, what each choice changes through the hub and stores, Scala files from
// the chooser and from a drop, the start-up fallback of a stored file that is gone, and the
// calibration of A4 from the published results.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QUrl>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "common/ShowMessage.h"
#include "dialogs/CDlgTuning.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "music/TuningHolder.h"
#include "platform/CTunerHub.h"
#include "support/DialogTest.h"
#include "support/PublishedGlobals.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WidgetEvents.h"

namespace {

using testsupport::AccessibleName;
using testsupport::Click;
using testsupport::Control;
using testsupport::RunDeferredDeletes;

// A twelve-note well temperament written as a Scala file would be: cents and ratios mixed.
constexpr char kGoodScale[] =
    "! good.scl\n"
    "!\n"
    "A well temperament of the test's own\n"
    " 12\n"
    "!\n"
    " 90.225\n"
    " 193.157\n"
    " 294.135\n"
    " 5/4\n"
    " 498.045\n"
    " 588.270\n"
    " 696.578\n"
    " 792.180\n"
    " 5/3\n"
    " 996.090\n"
    " 1088.270\n"
    " 2/1\n";

// Line 9 holds a zero denominator.
constexpr char kBrokenScale[] =
    "! broken.scl\n"
    "Broken\n"
    "12\n"
    "100.0\n"
    "200.0\n"
    "300.0\n"
    "400.0\n"
    "500.0\n"
    "3/0\n"
    "700.0\n"
    "800.0\n"
    "900.0\n"
    "1000.0\n"
    "1100.0\n"
    "2/1\n";

// Opens the settings afresh on each call, so a test reads what the profile holds and not a value
// kept in the window or the hub. A key that was not written comes back as an invalid QVariant,
// which is how the tests tell "not stored" from a stored 0 or an empty text.
QVariant Stored(const char* key) {
    return QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
        .value(QLatin1String(key));
}

// Prepares the profile for a hub built afterwards. The hub takes its stored values while it is
// constructed, so a Put after that point has no effect on it.
void Put(const char* key, const QVariant& value) {
    QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
        .setValue(QLatin1String(key), value);
}

// A person's choice in a list: the selection moves, then the list says it was chosen.
void Choose(QComboBox* list, int index) {
    // Qt emits activated() only for a user's own choice, not for setCurrentIndex(), so the signal
    // has to be raised by hand after the index has moved.
    list->setCurrentIndex(index);
    emit list->activated(index);
}

// What a file manager's drop of `path` onto the window delivers.
void Drop(QWidget* window, const std::string& path) {
    // Both events below keep only a pointer to this data, so it has to outlive the two sendEvent
    // calls.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = window->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Cleared so that an accepted event after the send can only be the window's own answer.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(window, &enter);
    // A fatal failure here leaves Drop only, not the test that called it; the drop is then not
    // sent and the caller's next checks run against an unchanged window.
    ASSERT_TRUE(enter.isAccepted()) << path;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
}

// Runs the tuning window against a real hub and a temporary profile. The owner, the hub and the
// directory are inherited; this class adds the captured messages and the publishing of analysis
// results. The tuning, the note table and the detection results are process-wide globals, so a
// test that depends on one of them sets it first.
class TuningDialogTest : public testsupport::DialogTest {
protected:
    TuningDialogTest() : DialogTest(Owner::Plain, QRect(100, 100, 640, 400)) {}

    void SetUp() override {
        // Every test starts from A4 = 440 with a note table built for it; the calibration tests
        // count on that pitch as the one to be changed or kept.
        g_doreme.m_dFreqA4 = 440.0;
        BuildNoteTable(g_doreme);
        // Messages are collected in m_messages, so a test can check their number and text. The
        // handler captures this fixture, so it must be taken out again before the fixture is
        // destroyed.
        m_previousHandler = SetMessageHandler(
            [this](const std::string& text, MessageIcon) { m_messages.push_back(text); });
        DialogTest::SetUp();
    }
    void TearDown() override {
        // The window was opened with a reference to the hub, and closing only schedules its
        // deletion. Running the deferred deletes here lets it go while the hub still exists. The
        // slot is null when a test has closed the window itself.
        if (g_pTuningDlg) g_pTuningDlg->close();
        RunDeferredDeletes();
        DialogTest::TearDown();
        m_hub.reset();
        // Restored last, so that a message shown during the closing above still lands in
        // m_messages.
        SetMessageHandler(m_previousHandler);
    }
    CDlgTuning* Open() { return OpenTuningDialog(m_owner.get(), *m_hub); }
    std::string WriteFile(const char* name, const char* text) {
        const std::string path = (m_dir.path() / name).string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed to a reader.
        std::ofstream(path) << text;
        return path;
    }
    static int IndexOfId(QComboBox* list, const char* id) {
        // Items are found by the id in their data, which does not change with the language as
        // their texts do. An unknown id gives -1, and passing that to Choose would clear the
        // selection.
        return list->findData(QString::fromLatin1(id));
    }
    // One analysis result as the note panel publishes it, with the precise reading the pass
    // makes for a calibration that listens.
    void Publish(double hz, bool heard) {
        g_detectedFrequency = hz;
        g_noteHeard = heard ? 1 : 0;
        // Three states: the frequency when a note is heard, 0.0 when calibration listens but there
        // is no note, and -1.0 when nothing listens. With a calibration running, Publish(662.0,
        // true) leaves 662.0 and Publish(0.0, false) leaves 0.0; before the button is pressed
        // either call leaves -1.0.
        g_calibrationFrequency = g_calibrationListening > 0 ? (heard ? hz : 0.0) : -1.0;
        // The globals go out before the hub announces the result, because the listeners run inside
        // PublishResult and must find the new values in place.
        testsupport::PublishGlobals();
        m_hub->PublishResult();
    }

    // The texts shown so far, oldest first.
    std::vector<std::string> m_messages;

private:
    // The handler that SetUp replaced, kept for TearDown to put back.
    MessageHandler m_previousHandler;
};

TEST_F(TuningDialogTest, EveryControlIsNamedByItsVisibleTextInEachLanguage) {
    const struct {
        int language;
        const char* caption;
        const char* werckmeister;
        const char* bFlat;
    } cases[] = {
        {kLangEnglish, "Tuning", "Werckmeister III", "B♭ instrument"},
        {kLangChinese, "调律", "韦克迈斯特 III", "B♭调乐器"},
        {kLangJapanese, "調律", "ヴェルクマイスター III", "B♭管楽器"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the window is opened. Each language gets a window of its own, not one that is
        // retranslated while open.
        g_language = int16_t(c.language);
        CDlgTuning* dlg = Open();
        EXPECT_EQ(dlg->windowTitle().toStdString(), c.caption);
        // Each list and number field is named by its label, each button by its text, and
        // every text fits its control.
        const struct {
            const char* label;
            const char* control;
        } labelled[] = {{CDlgTuning::kTemperamentLabelId, CDlgTuning::kTemperamentListId},
                        {CDlgTuning::kRootLabelId, CDlgTuning::kRootListId},
                        {CDlgTuning::kTranspositionLabelId, CDlgTuning::kTranspositionListId},
                        {CDlgTuning::kShiftLabelId, CDlgTuning::kShiftSpinId},
                        {CDlgTuning::kFreqA4LabelId, CDlgTuning::kFreqA4SpinId}};
        for (const auto& pair : labelled) {
            auto* label = Control<QLabel>(dlg, pair.label);
            QWidget* control = Control<QWidget>(dlg, pair.control);
            EXPECT_FALSE(label->text().isEmpty()) << pair.label;
            EXPECT_EQ(control->accessibleName(), label->text()) << pair.control;
            // A label may fill its width exactly, whereas a button's text below must be narrower
            // than the button, since the button also draws a frame.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << pair.label;
        }
        for (const char* id : {CDlgTuning::kLoadScalaId, CDlgTuning::kCalibrateId}) {
            auto* button = Control<QPushButton>(dlg, id);
            EXPECT_FALSE(button->text().isEmpty()) << id;
            EXPECT_EQ(AccessibleName(button), button->text()) << id;
            EXPECT_LT(button->fontMetrics().horizontalAdvance(button->text()), button->width())
                << id;
        }
        EXPECT_EQ(Control<QPushButton>(dlg, CDlgTuning::kLoadScalaId)->text(),
                  UiText(TextId::kTuningLoadScala, c.language));
        auto* temperaments = Control<QComboBox>(dlg, CDlgTuning::kTemperamentListId);
        EXPECT_EQ(temperaments->itemText(IndexOfId(temperaments, "werckmeister3")).toStdString(),
                  c.werckmeister);
        // With an empty profile the window starts on equal temperament, root C (index 0), no
        // transposition and 440 Hz.
        EXPECT_EQ(temperaments->currentData().toString().toStdString(), "equal");
        auto* roots = Control<QComboBox>(dlg, CDlgTuning::kRootListId);
        ASSERT_EQ(roots->count(), 12);
        // A root's index is its number of semitones above C, so index 1 is C#/Db.
        EXPECT_EQ(roots->itemText(1).toStdString(), "C#/Db");
        EXPECT_EQ(roots->currentIndex(), 0);
        auto* transpositions = Control<QComboBox>(dlg, CDlgTuning::kTranspositionListId);
        ASSERT_EQ(transpositions->count(), 6);
        EXPECT_EQ(transpositions->itemText(1).toStdString(), c.bFlat);
        EXPECT_EQ(transpositions->currentIndex(), 0);
        EXPECT_EQ(Control<QDoubleSpinBox>(dlg, CDlgTuning::kFreqA4SpinId)->value(), 440.0);
        dlg->close();
        RunDeferredDeletes();
        // A window still in the slot would be shown again by the next Open, with the previous
        // language's texts, so the test stops here if one remains.
        ASSERT_EQ(g_pTuningDlg, nullptr);
    }
}

TEST_F(TuningDialogTest, ChoicesGoThroughTheHubAndAreStoredAtOnce) {
    CDlgTuning* dlg = Open();
    // Added after the window is open, so only the choices made below are recorded.
    std::vector<CTunerHub::Setting> heard;
    m_hub->AddSettingListener([&](CTunerHub::Setting s) { heard.push_back(s); });

    auto* temperaments = Control<QComboBox>(dlg, CDlgTuning::kTemperamentListId);
    Choose(temperaments, IndexOfId(temperaments, "werckmeister3"));
    EXPECT_EQ(m_hub->CurrentTemperament().Id(), "werckmeister3");
    EXPECT_EQ(g_tuning.CurrentTemperament().Id(), "werckmeister3");
    EXPECT_FALSE(IsEqualTemperament(*g_tuning.Snapshot()));
    EXPECT_EQ(Stored("Setting/Temperament").toString().toStdString(), "werckmeister3");

    // Index 2 is D. Only the root moves: the temperament chosen before must survive, and the hub
    // announces the change as Setting::Temperament, as it did for the temperament itself.
    Choose(Control<QComboBox>(dlg, CDlgTuning::kRootListId), 2);
    EXPECT_EQ(m_hub->Root(), 2);
    EXPECT_EQ(g_tuning.Snapshot()->Root(), 2);
    EXPECT_EQ(m_hub->CurrentTemperament().Id(), "werckmeister3");
    EXPECT_EQ(Stored("Setting/TemperamentRoot").toInt(), 2);

    auto* transpositions = Control<QComboBox>(dlg, CDlgTuning::kTranspositionListId);
    auto* shift = Control<QSpinBox>(dlg, CDlgTuning::kShiftSpinId);
    // Item 1 stands for a shift of 2 semitones, and the number field follows the list. The field's
    // own change must not come back to the hub as a further setting; the exact list of heard
    // settings below would show it.
    Choose(transpositions, 1);
    EXPECT_EQ(m_hub->Transposition(), 2);
    EXPECT_EQ(int(g_doreme.m_nTransposition), 2);
    EXPECT_EQ(shift->value(), 2);
    EXPECT_EQ(Stored("Setting/Transposition").toInt(), 2);
    // Now the other way round: the field drives the list.
    shift->setValue(-12);
    EXPECT_EQ(m_hub->Transposition(), -12);
    EXPECT_EQ(transpositions->currentIndex(), -1);  // no instrument of that shift is listed
    EXPECT_EQ(Stored("Setting/Transposition").toInt(), -12);

    auto* freq = Control<QDoubleSpinBox>(dlg, CDlgTuning::kFreqA4SpinId);
    EXPECT_EQ(freq->minimum(), 400.0);
    EXPECT_EQ(freq->maximum(), 480.0);
    EXPECT_EQ(freq->singleStep(), 0.1);
    // One change of A4 has to reach three places, the music settings, the tuning snapshot and the
    // note table. The profile keeps it in tenths of a hertz, so 415.0 is stored as 4150.
    freq->setValue(415.0);
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 415.0);
    EXPECT_EQ(g_tuning.Snapshot()->FreqA4(), 415.0);
    EXPECT_EQ(g_noteTable.Snapshot()->rows[kNoteA4].frequency, 415.0);
    EXPECT_EQ(Stored("Setting/FreqOfA4").toInt(), 4150);

    // Five choices give exactly five notices. An extra entry would mean that a control updated by
    // the window had set the value a second time.
    EXPECT_EQ(heard, (std::vector<CTunerHub::Setting>{
                         CTunerHub::Setting::Temperament, CTunerHub::Setting::Temperament,
                         CTunerHub::Setting::Transposition, CTunerHub::Setting::Transposition,
                         CTunerHub::Setting::FreqA4}));

    // A change made elsewhere shows here.
    m_hub->SetFreqA4(442.0);
    EXPECT_EQ(freq->value(), 442.0);
    m_hub->SetTransposition(9);
    // The shift of 9 belongs to the third instrument in the list, so the selection that -12 had
    // cleared comes back.
    EXPECT_EQ(transpositions->currentIndex(), 2);
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(TuningDialogTest, HubLimitsA4AndTranspositionToTheirRanges) {
    // A4 is held to 400..480 and rounded to a tenth: 441.96 becomes 442.0 and 415.04 becomes
    // 415.0. NaN compares false with both limits, so it needs an answer of its own, here the lower
    // limit. Its row follows 442.0, so the 400.0 it expects cannot be left over from the row
    // before.
    const struct {
        double asked;
        double set;
    } freqs[] = {{399.9, 400.0}, {480.1, 480.0}, {415.04, 415.0}, {441.96, 442.0}, {NAN, 400.0}};
    for (const auto& c : freqs) {
        SCOPED_TRACE(c.asked);
        m_hub->SetFreqA4(c.asked);
        EXPECT_DOUBLE_EQ(double(g_doreme.m_dFreqA4), c.set);
        EXPECT_EQ(Stored("Setting/FreqOfA4").toInt(), int(std::lround(c.set * 10)));
    }
    // Transposition is limited to two octaves either way.
    m_hub->SetTransposition(30);
    EXPECT_EQ(m_hub->Transposition(), 24);
    m_hub->SetTransposition(-30);
    EXPECT_EQ(m_hub->Transposition(), -24);
}

TEST_F(TuningDialogTest, BrokenScalaFileShowsTheReadersMessageAndChangesNothing) {
    CDlgTuning* dlg = Open();
    auto* temperaments = Control<QComboBox>(dlg, CDlgTuning::kTemperamentListId);
    // Taken before the failed loads, to show that none of them adds an item.
    const int items = temperaments->count();
    const std::string broken = WriteFile("broken.scl", kBrokenScale);

    EXPECT_FALSE(dlg->LoadScalaFile(QString::fromStdString(broken)));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("line 9: "), std::string::npos) << m_messages[0];
    // The drag is accepted from the path alone and the contents are judged on the drop, which must
    // lead to the same message as loading the file directly.
    Drop(dlg, broken);
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1], m_messages[0]);
    EXPECT_FALSE(dlg->LoadScalaFile(QString::fromStdString((m_dir.path() / "gone.scl").string())));
    EXPECT_EQ(m_messages.size(), 3u);

    EXPECT_EQ(temperaments->count(), items);
    EXPECT_EQ(m_hub->CurrentTemperament().Id(), "equal");
    EXPECT_TRUE(IsEqualTemperament(*g_tuning.Snapshot()));
    // An invalid value, not "equal": a failed load writes nothing to the profile, not even the
    // temperament already in use.
    EXPECT_FALSE(Stored("Setting/Temperament").isValid());
    EXPECT_FALSE(Stored("Setting/ScalaFile").isValid());
}

TEST_F(TuningDialogTest, DroppedScalaFileIsListedByItsDescriptionStoredAndLoadedAtTheNextStart) {
    CDlgTuning* dlg = Open();
    auto* temperaments = Control<QComboBox>(dlg, CDlgTuning::kTemperamentListId);
    // Also the index the file's item will get, since it is appended after the built-in ones.
    const int builtIns = temperaments->count();
    const std::string good = WriteFile("good.scl", kGoodScale);

    Drop(dlg, good);
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(temperaments->count(), builtIns + 1);
    EXPECT_EQ(temperaments->currentIndex(), builtIns);
    EXPECT_EQ(temperaments->currentText().toStdString(), "A well temperament of the test's own");
    EXPECT_EQ(m_hub->CurrentTemperament().Id(), "scala");
    EXPECT_EQ(m_hub->ScalaPath(), good);
    // E is a pure third above C: 386.3 cents, 13.7 below equal; A keeps its 440.
    EXPECT_NEAR(g_tuning.Snapshot()->Offsets()[4] - g_tuning.Snapshot()->Offsets()[0], -13.686,
                0.01);
    EXPECT_EQ(Stored("Setting/Temperament").toString().toStdString(), "scala");
    EXPECT_EQ(Stored("Setting/ScalaFile").toString().toStdString(), good);

    // Away to a built-in one and back: the file's item stays and is taken again.
    Choose(temperaments, IndexOfId(temperaments, "equal"));
    EXPECT_TRUE(IsEqualTemperament(*g_tuning.Snapshot()));
    // A built-in temperament empties the stored path, so the next start does not look for a file
    // that is no longer in use.
    EXPECT_TRUE(Stored("Setting/ScalaFile").toString().isEmpty());
    // The profile no longer holds the path at this point, yet choosing the item must bring it
    // back.
    Choose(temperaments, builtIns);
    EXPECT_EQ(m_hub->CurrentTemperament().Id(), "scala");
    EXPECT_EQ(Stored("Setting/ScalaFile").toString().toStdString(), good);

    // The next start reads the file again, and the window lists it.
    dlg->close();
    // The window refers to the hub about to be replaced, so it has to be gone first.
    RunDeferredDeletes();
    // The tuning is global and outlives the hub. Without this reset the file's scale would still
    // be in force, and the check for an unequal tuning below would pass even if the new hub had
    // loaded nothing.
    g_tuning.SetTemperament(Temperament(), 0);
    // The new hub is built before the assignment destroys the old one, so for a moment both exist;
    // it finds only what the old hub had already stored.
    m_hub = std::make_unique<CTunerHub>();
    EXPECT_TRUE(m_hub->StartupWarning().empty());
    // A Scala file's description is its name in whatever language is asked for.
    EXPECT_EQ(m_hub->CurrentTemperament().DisplayName(kLangJapanese),
              "A well temperament of the test's own");
    EXPECT_FALSE(IsEqualTemperament(*g_tuning.Snapshot()));
    dlg = Open();
    EXPECT_EQ(Control<QComboBox>(dlg, CDlgTuning::kTemperamentListId)->currentText().toStdString(),
              "A well temperament of the test's own");
}

TEST_F(TuningDialogTest, StoredScalaFileThatIsGoneFallsBackToEqualAndSaysSoOnce) {
    const std::string broken = WriteFile("broken.scl", kBrokenScale);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {{"gone", (m_dir.path() / "gone.scl").string()}, {"broken", broken}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case, because the fallback of the case before has replaced the
        // stored temperament and path.
        Put("Setting/Temperament", QStringLiteral("scala"));
        Put("Setting/ScalaFile", QString::fromStdString(c.path));
        Put("Setting/TemperamentRoot", 4);
        Put("Setting/Transposition", 2);
        // Left on an unequal tuning with another root, so the hub must really set equal
        // temperament and not merely leave the global as it was.
        g_tuning.SetTemperament(*Temperament::BuiltIn("meantone"), 3);

        CTunerHub first;
        EXPECT_NE(first.StartupWarning().find(c.path), std::string::npos) << first.StartupWarning();
        EXPECT_EQ(first.CurrentTemperament().Id(), "equal");
        // The stored root of 4 belonged to the lost scale and goes back to C with it.
        EXPECT_EQ(first.Root(), 0);
        EXPECT_TRUE(IsEqualTemperament(*g_tuning.Snapshot()));
        EXPECT_EQ(first.Transposition(), 2);  // not part of the temperament
        // The fallback is written to the profile, which is what keeps the next hub from warning
        // again.
        EXPECT_EQ(Stored("Setting/Temperament").toString().toStdString(), "equal");
        EXPECT_TRUE(Stored("Setting/ScalaFile").toString().isEmpty());

        CTunerHub next;
        EXPECT_TRUE(next.StartupWarning().empty()) << next.StartupWarning();
        EXPECT_EQ(next.CurrentTemperament().Id(), "equal");
    }
}

TEST_F(TuningDialogTest, CalibrationSetsA4FromASteadyNoteAndNothingElse) {
    struct Heard {
        double hz;
        bool note;
    };
    const auto steady = [](double hz, int n) { return std::vector<Heard>(size_t(n), {hz, true}); };
    // Each row begins at a4Before, feeds its results and expects a4After. In the "cent either way"
    // row the plain mean is 442.07, which would round to 442.1; the expected 442.0 is the middle
    // value. E5 lies seven semitones above A4, so 662.0 / 2^(7/12) = 441.83, set as 441.8. In the
    // "top of the range" row 485 is about 22 cents above the A4 of 479, so it still counts as A4
    // and is then held to 480.
    const struct {
        const char* name;
        double a4Before;
        // These rows mark out what counts as steady. Three heard results are too few, while four
        // out of five are enough; four out of eight are not, so the share of silence matters as
        // well as the count. The wandering note climbs about 8 cents a step, 31 in total, and is
        // refused although each result is close to the one before.
        std::vector<Heard> results;
        double a4After;
    } cases[] = {
        {"steady A4 at 442", 440.0, steady(442.0, 11), 442.0},
        {"A4 a cent either way",
         440.0,
         {{442.3, true}, {441.7, true}, {442.0, true}, {442.5, true}, {441.9, true}, {442.0, true}},
         442.0},
        {"a steady E5 sets A4 by its ratio", 440.0, steady(662.0, 10), 441.8},
        {"a breath among the notes",
         440.0,
         {{442.0, true}, {442.0, true}, {0.0, false}, {442.0, true}, {442.0, true}},
         442.0},
        {"held to the top of the range", 479.0, steady(485.0, 10), 480.0},
        {"nothing heard", 440.0, {{0.0, false}, {0.0, false}, {0.0, false}, {0.0, false}}, 440.0},
        {"noise",
         440.0,
         {{212.0, true}, {523.0, true}, {310.5, true}, {1020.0, true}, {88.0, true}},
         440.0},
        {"a note that wanders",
         440.0,
         {{440.0, true}, {442.0, true}, {444.0, true}, {446.0, true}, {448.0, true}},
         440.0},
        {"too short", 440.0, steady(442.0, 3), 440.0},
        {"mostly silence",
         440.0,
         {{442.0, true},
          {442.0, true},
          {442.0, true},
          {442.0, true},
          {0.0, false},
          {0.0, false},
          {0.0, false},
          {0.0, false}},
         440.0},
    };
    CDlgTuning* dlg = Open();
    auto* status = Control<QLabel>(dlg, CDlgTuning::kStatusId);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_hub->SetFreqA4(c.a4Before);
        // Nothing is listening yet, so this goes out with a calibration frequency of -1.0. If it
        // were counted, the 300 Hz would mix a foreign note into each row.
        Publish(300.0, true);  // before the button: not listened to
        Click(Control<QPushButton>(dlg, CDlgTuning::kCalibrateId));
        ASSERT_TRUE(dlg->IsCalibrating());
        EXPECT_EQ(status->text(), UiText(TextId::kTuningListening));
        for (const Heard& h : c.results) Publish(h.hz, h.note);
        // Ends the listening at once instead of waiting for the window's timer, and reports
        // whether A4 was changed.
        const bool changed = dlg->FinishCalibration();
        EXPECT_FALSE(dlg->IsCalibrating());
        EXPECT_DOUBLE_EQ(double(g_doreme.m_dFreqA4), c.a4After);
        EXPECT_EQ(changed, c.a4After != c.a4Before);
        if (changed) {
            // Rounded, not cut off: a product such as 441.8 * 10 may land just below the whole
            // number in floating point, and truncation would then lose a tenth.
            EXPECT_EQ(Stored("Setting/FreqOfA4").toInt(), int(std::lround(c.a4After * 10)));
            EXPECT_NE(status->text().indexOf(QString::asprintf("%.1f", c.a4After)), -1);
        } else {
            EXPECT_EQ(status->text(), UiText(TextId::kTuningNoSteadyNote));
        }
    }
}

// The classic estimator reads digital silence as a steady A2 -15.6 cents; calibration goes by
// the precise reading the pass makes for it, which holds no note there.
TEST_F(TuningDialogTest, CalibrationGoesByThePreciseReadingNotTheClassicNote) {
    CDlgTuning* dlg = Open();
    auto* status = Control<QLabel>(dlg, CDlgTuning::kStatusId);
    // Kept as a whole QVariant, so the comparison at the end also holds if the key has not been
    // written at all.
    const QVariant stored = Stored("Setting/FreqOfA4");
    dlg->StartCalibration();
    for (int n = 0; n < 10; ++n) {
        // Set by hand because Publish would give both readings the same frequency. Here the
        // classic values claim a note while the precise one holds none. Taken as A2, two octaves
        // below A4, 109.02 Hz would put A4 at 4 * 109.02 = 436.08, stored as 436.1.
        g_detectedFrequency = 109.02;
        g_noteHeard = 1;
        g_calibrationFrequency = 0.0;
        testsupport::PublishGlobals();
        m_hub->PublishResult();
    }
    EXPECT_FALSE(dlg->FinishCalibration());
    EXPECT_EQ(status->text(), UiText(TextId::kTuningNoSteadyNote));
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 440.0);
    EXPECT_EQ(Stored("Setting/FreqOfA4"), stored);
    // Nor does the analysis go on listening for it.
    EXPECT_EQ(g_calibrationListening.load(), 0);
}

TEST_F(TuningDialogTest, CalibrationTargetsTheCurrentTemperamentsNote) {
    // In Werckmeister III on C, E4 lies off its equal-tempered place: a tone on that target
    // leaves A4 where it is, and one on the equal-tempered E4 moves A4 by the difference.
    m_hub->SetTemperament(*Temperament::BuiltIn("werckmeister3"), 0);
    // Taken while A4 is 440, which is why the loop sets 440 again before each round: the targets
    // below hold for that pitch only.
    const auto tuning = g_tuning.Snapshot();
    // E4 is five semitones below A4.
    const int e4 = kNoteA4 - 5;
    CDlgTuning* dlg = Open();
    const double targets[] = {tuning->TargetFrequency(e4), 440.0 * std::pow(2.0, -5.0 / 12.0)};
    // A4 is scaled by heard / target and rounded to a tenth; 4400 is 440 times ten, and the
    // division by 10 undoes it after rounding. If the temperament puts E4 about 2 cents above its
    // equal place, the equal E4 is that much flat and A4 becomes 439.5.
    const double expected[] = {
        440.0, std::round(4400.0 * std::pow(2.0, -5.0 / 12.0) * 440.0 / targets[0]) / 10.0};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        m_hub->SetFreqA4(440.0);
        dlg->StartCalibration();
        for (int n = 0; n < 10; ++n) Publish(targets[i], true);
        dlg->FinishCalibration();
        EXPECT_DOUBLE_EQ(double(g_doreme.m_dFreqA4), expected[i]);
    }
    // Were both targets to give 440.0, the second round could not tell the temperament's note from
    // the equal one.
    EXPECT_NE(expected[1], 440.0);
}

TEST_F(TuningDialogTest, CalibrationEndsByItselfAfterTwoSeconds) {
    CDlgTuning* dlg = Open();
    dlg->StartCalibration();
    for (int n = 0; n < 10; ++n) Publish(442.0, true);
    // Twice the expected two seconds, so a calibration that does not end fails the test instead of
    // hanging it.
    const QDeadlineTimer deadline(4000);
    while (dlg->IsCalibrating() && !deadline.hasExpired()) {
        // The window's timer fires only while events are processed; a plain sleep would leave the
        // calibration running.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(dlg->IsCalibrating());
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 442.0);
}

}  // namespace
