// The tuner window with the precise detector on the real sound server: a steady tone 20
// cents sharp into the virtual microphone reads 20 on the meter's number within a few results
// after the note panel names it, and the needle comes to rest on it.
#include <gtest/gtest.h>

#include <QLabel>

#include <cmath>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "shell/CMainFrame.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;

namespace {

// The number as the meter last drew it, from what a screen reader hears.
double DrawnNumber(const CMeter& meter) {
    QString text = meter.accessibleDescription();
    text.chop(QStringLiteral(" cents").size());
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : NAN;
}

TEST(PreciseMeterLive, ToneTwentyCentsSharpReadsOnTheNumberSoonAfterItsName) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    const double hz = 440.0 * std::exp2(20.0 / 1200.0);
    const auto wav = dir / "sharp.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(testsupport::Sine(hz, 12000, 20 * 44100)));
    {
        CTunerHub hub;
        hub.SetPreciseDetection(true);
        ASSERT_EQ(hub.Response(), 1);
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        CMelvaneDlg* panel = frame.NotePanel();
        int results = 0;
        hub.AddResultListener([&results] { ++results; });
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));
        auto player = testsupport::PlayIntoMicrophone(wav);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return panel->NoteText()->text() == "A4"; }, 10s))
            << panel->NoteText()->text().toStdString();
        // Counted in results rather than time: the eased number the window once showed
        // needed about ten of them.
        const int named = results;
        CMeter* meter = panel->Meter();
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] { return std::abs(DrawnNumber(*meter) - 20.0) <= 1.0 || results - named > 4; },
            10s));
        EXPECT_LE(std::abs(DrawnNumber(*meter) - 20.0), 1.0)
            << meter->accessibleDescription().toStdString();
        EXPECT_LE(results - named, 4);
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] { return !meter->Gliding() && std::abs(meter->m_dNeedle - 20.0) <= 1.0; }, 5s))
            << meter->m_dNeedle;
        player.Stop();
        frame.close();
    }
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

}  // namespace
