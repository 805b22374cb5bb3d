// Calibrate in the tuning window, on the real sound server with the real window listening:
// a silent microphone changes nothing, whichever detector is chosen, and a steady tone
// still calibrates with either.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSettings>

#include <cmath>
#include <string>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "dialogs/CDlgTuning.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "shell/CMainFrame.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"
#include "support/WidgetEvents.h"

using namespace std::chrono_literals;

namespace {

std::string StoredA4() {
    return QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
        .value(QStringLiteral("Setting/FreqOfA4"))
        .toString()
        .toStdString();
}

// Presses Calibrate and waits for the two seconds of listening to end.
void Calibrate(CDlgTuning* dlg) {
    testsupport::Click(testsupport::Control<QPushButton>(dlg, CDlgTuning::kCalibrateId));
    ASSERT_TRUE(dlg->IsCalibrating());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->IsCalibrating(); }, 6s));
}

TEST(CalibrationLive, SilenceChangesNothingAndASteadyToneCalibratesWithEitherDetector) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    const auto wav = dir / "a442.wav";
    testsupport::WriteWav16(wav, testsupport::ToPcm16(testsupport::HarmonicTone(
                                     442.0, {1.0, 0.5, 0.3}, 9000, 8 * 44100)));
    {
        CTunerHub hub;
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));
        CDlgTuning* dlg = OpenTuningDialog(&frame, hub);
        auto* status = testsupport::Control<QLabel>(dlg, CDlgTuning::kStatusId);
        for (bool precise : {false, true}) {
            SCOPED_TRACE(precise ? "precise" : "classic");
            hub.SetPreciseDetection(precise);
            hub.SetFreqA4(440.0);
            const std::string stored = StoredA4();
            // Passes over the silent microphone run before the button is pressed.
            testsupport::PumpFor(1s);
            Calibrate(dlg);
            EXPECT_EQ(status->text().toStdString(),
                      UiText(TextId::kTuningNoSteadyNote).toStdString());
            EXPECT_EQ(double(g_doreme.m_dFreqA4), 440.0);
            EXPECT_EQ(StoredA4(), stored);
            {
                auto player = testsupport::PlayIntoMicrophone(wav);
                ASSERT_TRUE(testsupport::PumpUntil(
                    [] { return std::abs(g_detectedFrequency - 442.0) < 1.0; }, 10s));
                Calibrate(dlg);
                player.Stop();
            }
            EXPECT_EQ(double(g_doreme.m_dFreqA4), 442.0) << status->text().toStdString();
            EXPECT_EQ(StoredA4(), "4420");
            // The tone's end: the microphone is silent again before the next round.
            ASSERT_TRUE(testsupport::PumpUntil(
                [] { return !(std::abs(g_detectedFrequency - 442.0) < 5.0); }, 5s));
        }
        dlg->close();
        frame.close();
    }
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

}  // namespace
