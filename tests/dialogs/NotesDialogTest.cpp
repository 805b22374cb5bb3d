// The Notes window over a scripted session: one row per note name in the chosen order, Clear,
// and Save writing the session's results and notes as CSV or JSON that parse, each file
// whole or not at all.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "common/ShowMessage.h"
#include "dialogs/CDlgNotes.h"
#include "dialogs/SessionFiles.h"
#include "displays/SessionCollector.h"
#include "music/Language.h"
#include "support/CsvText.h"
#include "support/DialogTest.h"
#include "support/TableColumn.h"

namespace {

using testsupport::Column;

constexpr int kHop = 1024;
// Note indices count semitones from A0 = 0, so with A4 at 48, C5 is 48 + 3 and E5 is 48 + 7.
constexpr int kC5 = 51;
constexpr int kE5 = 55;
constexpr char kResultsHeader[] = "block,time_s,end_s,frequency_hz,note_index,note,cents";
constexpr char kNotesHeader[] =
    "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,level_db";

// Appends one steady stretch to the session, a result for each hop of samples. The caller's end
// position is advanced by reference, so successive calls join without a gap or overlap and the
// times keep rising. A negative note stands for silence.
void Play(SessionCollector& collector, uint64_t& end, int note, double cents, double seconds,
          double vibratoCents = 0.0) {
    // The cast drops a partial hop, so a stretch can be up to one hop shorter than asked: at 48000
    // samples a second, 0.8 s would be 37.5 hops and gives 37 results.
    for (int i = 0; i < int(seconds * kSampleRate / kHop); ++i) {
        end += kHop;
        SessionResult r;
        r.precise = true;
        // end counts samples and is exclusive; the last sample covered is end - 1.
        r.endSeconds = double(end - 1) / kSampleRate;
        r.heard = note >= 0;
        // A silent result still carries a valid index, A4, so heard has to be consulted before the
        // note. The save test relies on this: the rows for silence must come out without a note.
        r.noteIndex = note >= 0 ? note : kNoteA4;
        // The vibrato is a 5.5 Hz sine over session time, swinging vibratoCents to either side of
        // the mean. With the default of 0 the cents stay constant.
        r.cents = cents + vibratoCents * std::sin(2 * M_PI * 5.5 * r.endSeconds);
        // The tempered frequency of the note itself, for C5 440 * 2^(3/12), about 523.3 Hz. The
        // deviation is carried only by cents.
        r.frequency = r.heard ? 440.0 * std::exp2((r.noteIndex - kNoteA4) / 12.0) : 0.0;
        r.levelDb = r.heard ? -20.0f : -90.0f;
        collector.Add(r, end);
    }
}

// A4 twice (4 and 8 cents sharp), C5 12 flat, E5 31 sharp with a vibrato, still held.
std::shared_ptr<SessionCollector> Melody() {
    auto collector = std::make_shared<SessionCollector>(false);
    // The first hop is added on top of a whole block, so no result ends before one full block of
    // samples.
    uint64_t end = kBlockSamples;
    // Silence goes before each note and parts it from the one before, which makes four held notes
    // under three names. No silence follows E5, so it must be counted while still sounding.
    Play(*collector, end, -1, 0, 0.5);
    Play(*collector, end, kNoteA4, 4.0, 0.8);
    Play(*collector, end, -1, 0, 0.4);
    Play(*collector, end, kC5, -12.0, 0.8);
    Play(*collector, end, -1, 0, 0.4);
    Play(*collector, end, kNoteA4, 8.0, 0.8);
    Play(*collector, end, -1, 0, 0.4);
    Play(*collector, end, kE5, 31.0, 0.8, 20.0);
    return collector;
}

// An unreadable file yields a marker instead of an empty string, so a failed comparison tells a
// missing file from an empty one.
std::string ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "(missing)";
    return file.readAll().toStdString();
}

class NotesDialogTest : public testsupport::DialogTest {
protected:
    // The fixture keeps its own reference before handing the other to the dialog. Both then share
    // one collector, and a test can see what the dialog did to it.
    CDlgNotes* Open(std::shared_ptr<SessionCollector> collector) {
        m_collector = collector;
        return OpenNotesDialog(m_owner.get(), std::move(collector));
    }
    // An empty name gives the temporary directory itself, which the failed save test uses to
    // create a subdirectory.
    QString Path(const char* name) const {
        return QString::fromStdString((m_dir.path() / name).string());
    }
    std::shared_ptr<SessionCollector> m_collector;
};

TEST_F(NotesDialogTest, ListsEachNoteNameWorstFirstOrInNoteOrderAndClearEmptiesIt) {
    CDlgNotes* dlg = Open(Melody());
    auto* table = dlg->findChild<QTableWidget*>(CDlgNotes::kTableId);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Notes of the Session"));
    EXPECT_EQ(table->accessibleName(), QStringLiteral("Notes of the Session"));
    std::vector<std::string> heads;
    for (int c = 0; c < table->columnCount(); ++c)
        heads.push_back(table->horizontalHeaderItem(c)->text().toStdString());
    EXPECT_EQ(heads, (std::vector<std::string>{"Note", "Played", "Mean (cents)", "Spread (cents)",
                                               "Vibrato (Hz)", "Vibrato (± cents)"}));

    // Worst first goes by the size of the mean deviation, ignoring its sign: E5 at about 31, C5 at
    // 12, A4 at 6.
    EXPECT_EQ(Column(table, CDlgNotes::kNote), (std::vector<std::string>{"E5", "C5", "A4"}));
    EXPECT_EQ(Column(table, CDlgNotes::kCount), (std::vector<std::string>{"1", "1", "2"}));
    EXPECT_EQ(Column(table, CDlgNotes::kMean)[1], "-12.0");
    // The two A4s share a row: their mean is (4 + 8) / 2 = 6, and each lies 2 cents from it, which
    // is the spread.
    EXPECT_EQ(Column(table, CDlgNotes::kMean)[2], "+6.0");
    EXPECT_EQ(Column(table, CDlgNotes::kSpread)[2], "2.0");
    // Only the note with a vibrato has figures for it.
    EXPECT_EQ(Column(table, CDlgNotes::kVibratoHz)[2], "");
    // Rate and width are estimated from the sampled sine, hence a tolerance around 5.5 Hz and only
    // a lower bound for the 20 cent swing.
    EXPECT_NEAR(std::stod(Column(table, CDlgNotes::kVibratoHz)[0]), 5.5, 0.3);
    EXPECT_GT(std::stod(Column(table, CDlgNotes::kVibratoCents)[0]), 10.0);

    auto* order = dlg->findChild<QComboBox*>(CDlgNotes::kOrderId);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->accessibleName(), QStringLiteral("Order"));
    // Changing the index signals the dialog at once, so the table can be read on the next line
    // without running the event loop.
    order->setCurrentIndex(1);
    EXPECT_EQ(Column(table, CDlgNotes::kNote), (std::vector<std::string>{"A4", "C5", "E5"}));

    auto* clear = dlg->findChild<QPushButton*>(CDlgNotes::kClearId);
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear"));
    clear->click();
    EXPECT_EQ(table->rowCount(), 0);
    // Clear empties the shared collector too, not just the rows on display.
    EXPECT_TRUE(m_collector->Results().empty());
    EXPECT_EQ(dlg->findChild<QPushButton*>(CDlgNotes::kSaveId)->accessibleName(),
              QStringLiteral("Save…"));
}

// Every text in the window's language, each control named by it and whole in its place.
TEST_F(NotesDialogTest, TextsFollowTheLanguageAndFitTheirControls) {
    struct LanguageCase {
        int language;
        const char* caption;
        const char* firstColumn;
        const char* save;
        const char* worstFirst;
    };
    for (const LanguageCase& c :
         {LanguageCase{kLangEnglish, "Notes of the Session", "Note", "Save…", "Worst tuned first"},
          LanguageCase{kLangChinese, "本次演奏的音符", "音符", "保存…", "偏差大的在前"},
          LanguageCase{kLangJapanese, "セッションの音符", "音名", "保存…", "ずれの大きい順"}}) {
        SCOPED_TRACE(c.language);
        // The language is set before the dialog is built, and each round builds a new one, so the
        // texts checked are those a fresh window takes up.
        g_language = static_cast<int16_t>(c.language);
        CDlgNotes dlg(m_owner.get(), Melody());
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        auto* table = dlg.findChild<QTableWidget*>(CDlgNotes::kTableId);
        EXPECT_EQ(table->horizontalHeaderItem(CDlgNotes::kNote)->text().toStdString(),
                  c.firstColumn);
        auto* order = dlg.findChild<QComboBox*>(CDlgNotes::kOrderId);
        EXPECT_EQ(order->currentText().toStdString(), c.worstFirst);
        auto* label = dlg.findChild<QLabel*>(CDlgNotes::kOrderLabelId);
        EXPECT_EQ(order->accessibleName(), label->text());
        EXPECT_LE(label->sizeHint().width(), label->width());
        for (const char* id : {CDlgNotes::kClearId, CDlgNotes::kSaveId}) {
            auto* button = dlg.findChild<QPushButton*>(id);
            EXPECT_EQ(button->accessibleName(), button->text()) << id;
            // The 4 pixels leave a little room for the button's frame around the text.
            EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 4,
                      button->width())
                << id;
        }
        EXPECT_EQ(dlg.findChild<QPushButton*>(CDlgNotes::kSaveId)->text().toStdString(), c.save);
        // Only direct children have their geometry in the dialog's own coordinates; the inner
        // widgets of the table or list are placed relative to their parents.
        for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    // The language is a global that outlives this test.
    g_language = kLangEnglish;
}

// One chosen file name with the two names it must lead to. The extension decides the format in
// either letter case, so E.JSON gives JSON although jsonChosen is false; the flag settles it for a
// bare name such as c or d.
struct SaveCase {
    const char* chosen;
    bool jsonChosen;
    const char* results;
    const char* notes;
};

// GoogleTest finds this by argument type and shows the file name for a failing case instead of the
// struct's raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.chosen; }

class NotesSaveTest : public NotesDialogTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(NotesSaveTest, WritesEveryResultAndEveryNoteInTheConsolesColumns) {
    const SaveCase& c = GetParam();
    CDlgNotes* dlg = Open(Melody());
    ASSERT_TRUE(dlg->SaveTo(Path(c.chosen), c.jsonChosen));
    const SessionFiles files = SessionFiles::ForChosenName(Path(c.chosen), c.jsonChosen);
    EXPECT_EQ(files.results, Path(c.results));
    EXPECT_EQ(files.notes, Path(c.notes));
    const std::vector<std::string> results = testsupport::Lines(ReadText(files.results));
    const std::vector<std::string> notes = testsupport::Lines(ReadText(files.notes));
    const size_t resultCount = m_collector->Results().size();
    const std::vector<HeldNote> held = m_collector->Notes();
    // Held notes are listed one by one here, so A4 counts twice, unlike in the table with its row
    // per name.
    ASSERT_EQ(held.size(), 4u);

    if (!files.json) {
        ASSERT_EQ(results.size(), resultCount + 1);
        EXPECT_EQ(results[0], kResultsHeader);
        ASSERT_EQ(notes.size(), held.size() + 1);
        EXPECT_EQ(notes[0], kNotesHeader);
        // Silence has no note: its fields are empty, as in --analyze.
        EXPECT_EQ(testsupport::Fields(results[1]),
                  (std::vector<std::string>{"0", testsupport::Fields(results[1])[1],
                                            testsupport::Fields(results[1])[2], "", "", "", ""}));
        EXPECT_EQ(testsupport::Fields(notes[2])[3], "C5");
        EXPECT_EQ(testsupport::Fields(notes[2])[4], "-12.0000");
        for (const std::string& line : notes) EXPECT_EQ(testsupport::Fields(line).size(), 9u);
        for (const std::string& line : results) EXPECT_EQ(testsupport::Fields(line).size(), 7u);
    } else {
        // JSON is written as one object per line with no header, so lines and entries match in
        // number.
        ASSERT_EQ(results.size(), resultCount);
        ASSERT_EQ(notes.size(), held.size());
        for (const std::string& line : results) {
            const QJsonDocument row = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            ASSERT_TRUE(row.isObject()) << line;
            // Rows for silence also need all seven keys: a value that does not exist may not drop
            // its key.
            EXPECT_EQ(row.object().keys().size(), 7) << line;
            EXPECT_TRUE(row.object().contains(QStringLiteral("end_s")));
        }
        for (size_t i = 0; i < notes.size(); ++i) {
            const QJsonObject note =
                QJsonDocument::fromJson(QByteArray::fromStdString(notes[i])).object();
            EXPECT_EQ(note.keys().size(), 9) << notes[i];
            EXPECT_EQ(note.value(QStringLiteral("note_index")).toInt(), held[i].noteIndex);
        }
        // The first A4 has no vibrato. A missing key would read as undefined, for which isNull is
        // false, so this requires the key to be present with null.
        EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(notes[0]))
                        .object()
                        .value(QStringLiteral("vibrato_hz"))
                        .isNull());
    }
    auto* saved = dlg->findChild<QLabel*>(CDlgNotes::kSavedId);
    EXPECT_TRUE(saved->text().contains(QFileInfo(files.results).fileName()));
    EXPECT_TRUE(saved->text().contains(QFileInfo(files.notes).fileName()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NotesSaveTest,
    ::testing::Values(SaveCase{"a.csv", false, "a-results.csv", "a-notes.csv"},
                      SaveCase{"b.json", false, "b-results.json", "b-notes.json"},
                      SaveCase{"c", true, "c-results.json", "c-notes.json"},
                      SaveCase{"d", false, "d-results.csv", "d-notes.csv"},
                      SaveCase{"E.JSON", false, "E-results.json", "E-notes.json"}),
    [](const ::testing::TestParamInfo<SaveCase>& info) {
        // Test names may not contain dots, so the index is used rather than the file name.
        return "Case" + std::to_string(info.index);
    });

// A save that cannot finish says which file and why, and replaces nothing: the results
// file of an earlier save stays as it was when the notes file cannot be written.
TEST_F(NotesDialogTest, AFailedSaveSaysWhyAndLeavesTheEarlierFilesAsTheyWere) {
    std::vector<std::string> messages;
    // The handler writes into the local vector, so the previous one has to be back in place before
    // the vector goes.
    const MessageHandler previous =
        SetMessageHandler([&](const std::string& text, MessageIcon) { messages.push_back(text); });
    CDlgNotes* dlg = Open(Melody());
    { std::ofstream(m_dir.path() / "s-results.csv") << "earlier\n"; }
    // A directory under the notes file's name blocks that file alone. The results file could be
    // written, so its old content survives only if nothing is replaced until both files are ready.
    ASSERT_TRUE(QDir(Path("")).mkdir(QStringLiteral("s-notes.csv")));
    EXPECT_FALSE(dlg->SaveTo(Path("s.csv"), false));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("s-notes.csv could not be saved"), std::string::npos) << messages[0];
    EXPECT_EQ(ReadText(Path("s-results.csv")), "earlier\n");

    // With the whole directory absent the results file is the first to fail, so the message names
    // it and no notes file appears.
    EXPECT_FALSE(dlg->SaveTo(Path("missing/t.csv"), false));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("t-results.csv"), std::string::npos) << messages[1];
    EXPECT_FALSE(QFile::exists(Path("missing/t-notes.csv")));
    // Neither failure may leave a text claiming that files were saved.
    EXPECT_TRUE(dlg->findChild<QLabel*>(CDlgNotes::kSavedId)->text().isEmpty());
    SetMessageHandler(previous);
}

}  // namespace
