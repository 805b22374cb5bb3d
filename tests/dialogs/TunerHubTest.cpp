// The interface hub: each shared setting updates the music settings, the note table and the
// profile as its windows expect, then tells every listener; results reach every display.
#include <gtest/gtest.h>

#include <QSettings>

#include <string>
#include <vector>

#include "displays/CGraphView.h"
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

}  // namespace
