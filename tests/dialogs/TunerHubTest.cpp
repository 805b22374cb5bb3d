// The interface hub: each shared setting updates the music settings, the note table and the
// profile as its windows expect, then tells every listener; results reach every display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

#include <functional>

#include <string>
#include <vector>

#include "audio/FakeWaveOut.h"
#include "audio/ToneGenerator.h"
#include "dialogs/CDlgNoteLock.h"
#include "displays/CGraphView.h"
#include "displays/GraphGeometry.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "platform/CTunerHub.h"
#include "support/GlobalsGuard.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

namespace {

using Setting = CTunerHub::Setting;

class TunerHubTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::UseTemporaryProfile(m_dir.path()); }
    static QVariant Stored(const char* key) {
        return QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
            .value(QLatin1String(key));
    }

    testsupport::GlobalsGuard m_globals;
    testsupport::TempDir m_dir;
};

TEST_F(TunerHubTest, KeyAndRatioStartFromTheProfileWithinTheirRanges) {
    {
        QSettings settings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"));
        settings.setValue("Setting/MusicKey", 40);
        settings.setValue("Setting/VerticalRatioKey", 5);
    }
    CTunerHub hub;
    EXPECT_EQ(hub.MusicKey(), 12);
    EXPECT_EQ(hub.VerticalRatio(), 5);
}

TEST_F(TunerHubTest, EachSettingUpdatesStoresAndTellsEveryListenerOnce) {
    CTunerHub hub;
    std::vector<Setting> heard;
    hub.AddSettingListener([&](Setting s) { heard.push_back(s); });
    // The spectrum view the hub tells, whose grid is marked for a rebuild.
    CGraphView view(hub);

    view.m_bRebuildGrid = false;
    hub.SetMusicKey(7);
    EXPECT_EQ(hub.MusicKey(), 7);
    EXPECT_EQ(Stored("Setting/MusicKey").toInt(), 7);  // at once
    EXPECT_TRUE(view.m_bRebuildGrid);

    hub.SetVerticalRatio(9);
    EXPECT_EQ(hub.VerticalRatio(), 6);
    EXPECT_EQ(Stored("Setting/VerticalRatioKey").toInt(), 6);

    view.m_bRebuildGrid = false;
    hub.SetFreqA4(442.5);
    EXPECT_EQ(double(g_doreme.m_dFreqA4), 442.5);
    EXPECT_EQ(g_noteTable.Snapshot()->rows[48].frequency, 442.5);
    EXPECT_TRUE(view.m_bRebuildGrid);
    EXPECT_EQ(Stored("Setting/FreqOfA4").toInt(), 4425);  // at once

    hub.SetInstrument(2);
    EXPECT_EQ(int(g_doreme.m_nInstrument), 2);
    EXPECT_FALSE(Stored("Setting/Instrument").isValid());

    hub.SetHarmonics(48, 1);
    EXPECT_EQ(int(g_doreme.m_nHarmonicsNote), 48);
    EXPECT_EQ(int(g_doreme.m_nHarmonicsKind), 1);

    hub.Set3D(true);
    EXPECT_TRUE(hub.Is3D());

    // The detector reaches the analysis through the music settings and is stored at once,
    // both ways.
    for (bool precise : {true, false}) {
        SCOPED_TRACE(precise);
        hub.SetPreciseDetection(precise);
        EXPECT_EQ(hub.IsPreciseDetection(), precise);
        EXPECT_EQ(int(g_doreme.m_bPreciseDetection), precise ? 1 : 0);
        EXPECT_TRUE(Stored("Setting/PreciseDetection").isValid());
        EXPECT_EQ(Stored("Setting/PreciseDetection").toInt(), precise ? 1 : 0);
    }

    EXPECT_EQ(heard,
              (std::vector<Setting>{Setting::MusicKey, Setting::VerticalRatio, Setting::FreqA4,
                                    Setting::Instrument, Setting::Harmonics, Setting::Display3D,
                                    Setting::Detector, Setting::Detector}));
}

// "History" is kept in the settings file at once and read back by the next start; a stored
// value other than 1 hides it.
TEST_F(TunerHubTest, HistoryIsStoredAtOnceToldOncePerChangeAndReadBack) {
    {
        CTunerHub hub;
        EXPECT_FALSE(hub.IsHistory());
        std::vector<Setting> heard;
        hub.AddSettingListener([&](Setting s) { heard.push_back(s); });
        hub.SetHistory(true);
        hub.SetHistory(true);
        EXPECT_TRUE(hub.IsHistory());
        EXPECT_EQ(Stored("Setting/History").toInt(), 1);
        EXPECT_EQ(heard, std::vector<Setting>{Setting::History});
    }
    EXPECT_TRUE(CTunerHub().IsHistory());
    for (const char* stored : {"0", "2", "-1", "yes"}) {
        SCOPED_TRACE(stored);
        QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
            .setValue("Setting/History", stored);
        EXPECT_FALSE(CTunerHub().IsHistory());
    }
    CTunerHub hub;
    hub.SetHistory(false);
    EXPECT_EQ(Stored("Setting/History").toInt(), 0);
}

TEST_F(TunerHubTest, ResultsReachEveryListenerInOrderAndARemovedOneNoMore) {
    CTunerHub hub;
    std::string calls;
    const int panel = hub.AddResultListener([&] { calls += 'p'; });
    int violin = 0;
    violin = hub.AddResultListener([&] {
        calls += 'v';
        hub.Remove(violin);  // a window that closes while it is being told
    });
    hub.AddResultListener([&] { calls += 't'; });
    hub.PublishResult();
    hub.PublishResult();
    hub.Remove(panel);
    hub.PublishResult();
    EXPECT_EQ(calls, "pvtptt");
}

// The values several windows hand to the analysis and the tone: each entry point stores the
// value where the analysis or the tone reads it, and tells the listeners once per change only.
TEST_F(TunerHubTest, LockedNoteToneNoteAndPythagoreanAreToldOncePerChange) {
    CTunerHub hub;
    g_lockedNote = -1;
    g_toneNote = 48;
    g_doreme.m_bPythagorean = 0;
    const struct {
        const char* name;
        Setting setting;
        std::function<void(int)> set;
        std::function<int()> fromHub;
        std::function<int()> stored;
        std::vector<int> values;  // the first is the value already there
    } cases[] = {
        {"locked note",
         Setting::LockedNote,
         [&](int v) { hub.SetLockedNote(v); },
         [&] { return hub.LockedNote(); },
         [] { return int(g_lockedNote); },
         {-1, 57, 58, -1}},
        {"tone note",
         Setting::ToneNote,
         [&](int v) { hub.SetToneNote(v); },
         [&] { return hub.ToneNote(); },
         [] { return int(g_toneNote); },
         {48, 30, 87, 0}},
        {"Pythagorean",
         Setting::Pythagorean,
         [&](int v) { hub.SetPythagorean(v != 0); },
         [&] { return int(hub.IsPythagorean()); },
         [] { return int(g_doreme.m_bPythagorean); },
         {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Setting> heard;
        const int listener = hub.AddSettingListener([&](Setting s) { heard.push_back(s); });
        c.set(c.values[0]);
        EXPECT_TRUE(heard.empty());
        for (size_t i = 1; i < c.values.size(); ++i) {
            c.set(c.values[i]);
            EXPECT_EQ(c.stored(), c.values[i]);
            EXPECT_EQ(c.fromHub(), c.values[i]);
            c.set(c.values[i]);  // the same again changes nothing
        }
        EXPECT_EQ(heard, std::vector<Setting>(c.values.size() - 1, c.setting));
        hub.Remove(listener);
    }
}

// The graph and the lock window set the notes through the hub, so every listener hears what
// the pointer and the lock window's buttons do.
TEST_F(TunerHubTest, TheGraphAndTheLockWindowSetTheirNotesThroughTheHub) {
    fakeaudio::FakeWaveOutFactory output;
    fakeaudio::MessageLog messages;
    g_lockedNote = -1;
    g_toneNote = 5;
    g_doreme.m_bPythagorean = 1;
    CTunerHub hub;
    CGraphView view(hub);
    view.resize(kGraphWidth, kGraphHeight);
    view.show();
    QCoreApplication::sendPostedEvents();
    view.openNoteLockDialog = [](CGraphView* v) { OpenNoteLockDialog(v); };
    std::vector<Setting> heard;
    hub.AddSettingListener([&](Setting s) {
        if (s == Setting::LockedNote || s == Setting::ToneNote || s == Setting::Pythagorean)
            heard.push_back(s);
    });
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &e);
    };
    // A press on the A4 line sounds A4 in equal temperament; dragging moves the tone.
    send(QEvent::MouseButtonPress, QPoint(NoteX(48), 100), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(NoteX(50), 100), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(NoteX(50), 100), Qt::NoButton);
    EXPECT_EQ(hub.ToneNote(), 50);
    EXPECT_FALSE(hub.IsPythagorean());
    EXPECT_EQ(heard,
              (std::vector<Setting>{Setting::Pythagorean, Setting::ToneNote, Setting::ToneNote}));
    heard.clear();

    // A release on a note name locks it and opens the lock window, whose ">" moves the lock
    // and whose closing ends it.
    send(QEvent::MouseMove, QPoint(NoteX(57), 280), Qt::NoButton);
    send(QEvent::MouseButtonPress, QPoint(NoteX(57), 280), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(NoteX(57), 280), Qt::NoButton);
    EXPECT_EQ(hub.LockedNote(), 57);
    ASSERT_NE(g_pNoteLockDlg, nullptr);
    auto* up = g_pNoteLockDlg->findChild<QPushButton*>(QLatin1String(CDlgNoteLock::kUpId));
    ASSERT_NE(up, nullptr);
    up->click();
    EXPECT_EQ(hub.LockedNote(), 58);
    g_pNoteLockDlg->close();
    EXPECT_EQ(hub.LockedNote(), -1);
    EXPECT_EQ(heard, std::vector<Setting>(3, Setting::LockedNote));
    StopTone();
}

}  // namespace
