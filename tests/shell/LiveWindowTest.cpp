// The tuner window on the real sound server: a tone fed into the virtual microphone shows
// up in the note panel with the right name and colour, and in the meter.
#include <gtest/gtest.h>

#include <QImage>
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

// Plays generated sine tones through the virtual microphone and waits until the detected
// frequency, the note label and the label's drawn colour agree. Sound passes through the running
// capture and analysis, so the results are polled while Qt events are pumped. Shows grabs the
// label and looks for one pixel of exactly the wanted colour, which tests what is painted. The
// window is closed and destroyed before the analysis thread and the audio platform are stopped.
bool Shows(QLabel* label, const QColor& colour) {
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

TEST(LiveWindow, PlayedToneShowsAsNoteColourAndNeedle) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    {
        CTunerHub hub;
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        CMelvaneDlg* panel = frame.NotePanel();
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));

        // Cents away from A4: 452 Hz gives about 46.6 and 446 Hz about 23.4. Both stay below 50,
        // half a semitone, so the name remains A4 while the deviation changes.
        const struct {
            double hz;
            double cents;
        } tones[] = {{440.0, 0.0},
                     {452.0, 1200 * std::log2(452.0 / 440.0)},
                     {446.0, 1200 * std::log2(446.0 / 440.0)}};
        for (const auto& tone : tones) {
            SCOPED_TRACE(tone.hz);
            const auto wav = dir / ("t" + std::to_string(int(tone.hz)) + ".wav");
            testsupport::WriteWav16(
                wav, testsupport::ToPcm16(testsupport::Sine(tone.hz, 12000, 4 * 44100)));
            auto player = testsupport::PlayIntoMicrophone(wav);
            const QColor expected = NoteTextColour(tone.cents);
            EXPECT_TRUE(testsupport::PumpUntil(
                [&] {
                    // All three tones are named A4, so the name alone could be left from the
                    // previous tone; the 1 Hz limit tells them apart.
                    return std::abs(g_detectedFrequency - tone.hz) < 1.0 &&
                           panel->NoteText()->text() == "A4" && Shows(panel->NoteText(), expected);
                },
                10s))
                << panel->NoteText()->text().toStdString() << " " << g_centsDeviation;
            if (tone.hz == 440.0) {
                // The needle settles on 0 within a few paints.
                EXPECT_TRUE(testsupport::PumpUntil(
                    [&] {
                        // repaint() draws at once, so each poll gives the needle one more paint.
                        // Truncation accepts any value strictly between -1 and 1.
                        panel->Meter()->repaint();
                        return std::trunc(panel->Meter()->m_dNeedle) == 0.0;
                    },
                    5s));
            }
            player.Stop();
        }
        frame.close();
    }
    EXPECT_FALSE(g_capturing);
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

}  // namespace
