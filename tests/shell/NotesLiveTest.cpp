// The window on the real sound server: a melody played into the virtual microphone shows in
// the History view under the spectrum, the Notes window opened from the settings bar lists
// its notes by name and count, and Save writes files that parse.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "dialogs/CDlgNotes.h"
#include "displays/CHistoryView.h"
#include "displays/HistoryGeometry.h"
#include "displays/SessionCollector.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "shell/CDlgSetBar.h"
#include "shell/CMainFrame.h"
#include "support/CsvText.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TableColumn.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"
#include "support/WidgetEvents.h"

using namespace std::chrono_literals;

namespace {

using testsupport::Column;

// Note indexes count semitones and A4 is 48, so C5 is 48 + 3 and E5 is 48 + 7.
constexpr int kC5 = 51;
constexpr int kE5 = 55;

// A4, C5, E5 and A4 again, 0.8 s each with 0.4 s of silence between.
std::vector<double> Melody() {
    // The whole signal lasts 0.5 + 4 × (0.8 + 0.4) + 0.6 = 5.9 s, with silence at both ends so
    // that the first and last notes have clear edges.
    std::vector<double> signal(size_t(0.5 * 44100), 0.0);
    for (int note : {kNoteA4, kC5, kE5, kNoteA4}) {
        // Equal temperament from A4: three semitones up gives about 523.25 Hz for C5, seven give
        // about 659.26 Hz for E5.
        const double hz = 440.0 * std::exp2((note - kNoteA4) / 12.0);
        const std::vector<double> tone = testsupport::Sine(hz, 12000, int(0.8 * 44100));
        signal.insert(signal.end(), tone.begin(), tone.end());
        signal.insert(signal.end(), size_t(0.4 * 44100), 0.0);
    }
    signal.insert(signal.end(), size_t(0.6 * 44100), 0.0);
    return signal;
}

// A file that cannot be opened reads as empty text, so a missing export fails the line-count
// checks below instead of needing its own.
std::string ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(NotesLive, AMelodyIntoTheMicrophoneIsListedInTheNotesWindowAndSaved) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    const auto wav = dir / "melody.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(Melody()));
    {
        CTunerHub hub;
        // Both switches are set before the frame is built, so the History view must already be
        // visible when the frame is first shown.
        hub.SetPreciseDetection(true);
        hub.SetHistory(true);
        CMainFrame frame(
            hub, [] {}, QString());
        frame.resize(800, 500);
        frame.show();
        ASSERT_TRUE(frame.HistoryView()->isVisible());
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));

        // As a person opens it: the settings bar's button.
        auto* button = frame.SettingsBar(true)->findChild<QPushButton*>(CDlgSetBar::kNotesButtonId);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), QStringLiteral("Notes"));
        button->click();
        // The click runs its handlers before it returns, so the window must exist here without any
        // waiting.
        ASSERT_NE(g_pNotesDlg, nullptr);
        auto* table = g_pNotesDlg->findChild<QTableWidget*>(CDlgNotes::kTableId);
        // Selects the second entry of the order list, under which the rows are expected as A4, C5,
        // E5.
        g_pNotesDlg->findChild<QComboBox*>(CDlgNotes::kOrderId)->setCurrentIndex(1);

        auto player = testsupport::PlayIntoMicrophone(wav);
        const std::vector<std::string> expected{"A4", "C5", "E5"};
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                // The names are complete once E5 is listed, but the melody ends with a second A4,
                // so the wait also needs that row's count to reach 2. Comparing the names first
                // also guarantees a row exists before the count is indexed.
                return Column(table, CDlgNotes::kNote) == expected &&
                       Column(table, CDlgNotes::kCount)[0] == "2";
            },
            20s))
            << table->rowCount();
        EXPECT_EQ(Column(table, CDlgNotes::kCount), (std::vector<std::string>{"2", "1", "1"}));
        // The tones are generated at exact pitch, so each mean deviation must stay within 3 cents
        // of zero.
        for (const std::string& mean : Column(table, CDlgNotes::kMean))
            EXPECT_LT(std::abs(std::stod(mean)), 3.0) << mean;
        player.Stop();

        // The History view holds a lane for each of them.
        const auto& session = *frame.Session();
        // The end of the latest result serves as the present moment for choosing lanes. They are
        // expected from the highest note down, with A4 once although it was played twice.
        const double now = session.Results().back().endSeconds;
        EXPECT_EQ(HistoryGeometry::LanesOf(session.Results(), now),
                  (std::vector<int>{kE5, kC5, kNoteA4}));

        // The chosen name is only a base: saving live.csv produces live-notes.csv and
        // live-results.csv.
        ASSERT_TRUE(
            g_pNotesDlg->SaveTo(QString::fromStdString((dir / "live.csv").string()), false));
        const auto notes =
            testsupport::Lines(ReadText(QString::fromStdString((dir / "live-notes.csv").string())));
        // A header plus four played notes makes at least five lines.
        ASSERT_GE(notes.size(), 5u);
        EXPECT_EQ(notes[0],
                  "start_s,end_s,note_index,note,cents,spread_cents,vibrato_hz,vibrato_cents,"
                  "level_db");
        std::vector<std::string> names;
        // Starts at 1 to skip the header; field 3 is the note column. Unlike the table, which
        // groups equal notes, the file has one line per played note in time order, so A4 appears
        // at both ends.
        for (size_t i = 1; i < notes.size(); ++i) names.push_back(testsupport::Fields(notes[i])[3]);
        EXPECT_EQ(names, (std::vector<std::string>{"A4", "C5", "E5", "A4"}));
        const auto results = testsupport::Lines(
            ReadText(QString::fromStdString((dir / "live-results.csv").string())));
        ASSERT_GT(results.size(), 100u);
        EXPECT_EQ(results[0], "block,time_s,end_s,frequency_hz,note_index,note,cents");
        // Every row must have as many fields as the header names, which is seven.
        for (size_t i = 1; i < results.size(); ++i)
            ASSERT_EQ(testsupport::Fields(results[i]).size(), 7u) << results[i];

        ASSERT_TRUE(
            g_pNotesDlg->SaveTo(QString::fromStdString((dir / "live.json").string()), false));
        const auto jsonNotes = testsupport::Lines(
            ReadText(QString::fromStdString((dir / "live-notes.json").string())));
        // The JSON file has one object per line and no header, hence one line fewer than the CSV:
        // four against five.
        ASSERT_EQ(jsonNotes.size(), notes.size() - 1);
        for (const std::string& line : jsonNotes) {
            // Text that does not parse gives a null document, which is not an object, so the
            // assertion also catches broken JSON.
            const QJsonDocument note = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            ASSERT_TRUE(note.isObject()) << line;
            EXPECT_TRUE(note.object().value(QStringLiteral("note")).isString());
        }
        frame.close();
    }
    // The analysis thread is stopped only after the frame and hub are gone, and the audio layer is
    // shut down last.
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

}  // namespace
