// The tuner window on the real sound server: a tone fed into the virtual microphone shows
// up in the note panel with the right name and colour, and in the meter.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>

#include <cmath>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "common/ShowMessage.h"
#include "dialogs/CDlgMicVolume.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "music/Language.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "shell/CMainFrame.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;

namespace {

// Passes as soon as one pixel equals the colour exactly. Blended pixels at the edges of
// antialiased letters do not match, so the text needs at least one pixel of pure colour.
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
        // The frame takes the hub by reference, so the hub is declared first and destroyed last.
        CTunerHub hub;
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        CMelvaneDlg* panel = frame.NotePanel();
        // No tone is played until capture runs; otherwise its start could go unheard.
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));

        // The offsets are 0, about 46.6 and about 23.4 cents. All are under 50, half a semitone,
        // so the nearest note stays A4 and only the colour should change.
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
                    // All three conditions must hold in the same poll. The name is A4 for every
                    // tone, so text left from the previous one would pass alone; the frequency
                    // within 1 Hz tells 440, 446 and 452 apart, and the colour shows the label has
                    // caught up.
                    return std::abs(g_detectedFrequency - tone.hz) < 1.0 &&
                           panel->NoteText()->text() == "A4" && Shows(panel->NoteText(), expected);
                },
                10s))
                << panel->NoteText()->text().toStdString() << " " << g_centsDeviation;
            if (tone.hz == 440.0) {
                // The needle settles on 0 within a few paints.
                EXPECT_TRUE(testsupport::PumpUntil(
                    [&] {
                        panel->Meter()->repaint();
                        // Truncation goes towards zero, so a needle anywhere strictly between -1
                        // and 1 counts as settled.
                        return std::trunc(panel->Meter()->m_dNeedle) == 0.0;
                    },
                    5s));
            }
            // Stopped before the next tone starts, so two pitches never mix in the microphone.
            player.Stop();
        }
        frame.close();
    }
    // Capture must have ended with the window, before the explicit stops below.
    EXPECT_FALSE(g_capturing);
    StopAnalysisThread();
    ShutdownPlatformAudio();
}

// The input stored from an earlier run is gone: the window says so once, in its language,
// and hears the default input. Choosing an input in the Set window records it at once, and
// the default's entry goes back to the default.
TEST(LiveWindow, AMissingStoredInputIsSaidOnceAndTheSetWindowsChoiceIsRecordedAtOnce) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    // Stored before the frame exists, so the frame's first start of capture already meets the
    // missing name.
    WriteProfileString(profile::kInputSource, QStringLiteral("melvane_gone_input"));
    std::vector<std::string> messages;
    // The handler collects messages in the local vector by reference, so the previous one is put
    // back before the test returns.
    const MessageHandler previous =
        SetMessageHandler([&](const std::string& text, MessageIcon) { messages.push_back(text); });
    const int16_t language = g_language;
    g_language = kLangJapanese;
    InstallPlatformAudioDevices();
    ResetAnalysisState();

    // Each tone lasts 40 s because both must still sound at the last check: the waits below add up
    // to at most 5 + 10 + 10 + 10 = 35 s.
    const auto micWav = dir / "mic.wav", speakerWav = dir / "speaker.wav";
    testsupport::WriteWav16(micWav,
                            testsupport::ToPcm16(testsupport::Sine(330.0, 10000, 40 * 44100)));
    testsupport::WriteWav16(speakerWav,
                            testsupport::ToPcm16(testsupport::Sine(880.0, 10000, 40 * 44100)));
    auto mic = testsupport::PlayIntoMicrophone(micWav);
    testsupport::ChildProcess speaker(
        {"paplay", "-d", testsupport::SoundServerName("SPEAKER_SINK"), speakerWav.string()});
    // The two tones are 550 Hz apart, so a reading within 2 Hz of one identifies which input is
    // being recorded.
    const auto hears = [](double hz) { return std::abs(g_detectedFrequency - hz) < 2.0; };
    {
        CTunerHub hub;
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 5s));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return hears(330.0); }, 10s))
            << g_detectedFrequency;
        // Asserted rather than expected, because the next check indexes the first message.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0],
                  "入力 melvane_gone_input が見つかりません。戻るまで既定の入力を録音します。");

        CDlgMicVolume* set = OpenMicVolumeDialog(frame.GraphView(), hub);
        auto* list = set->findChild<QComboBox*>(CDlgMicVolume::kMixerListId);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->itemText(0), QStringLiteral("Virtual Microphone (既定)"));
        // Setting the index from code emits the index change but not the list's activated signal,
        // so the change alone has to switch the input. If the entry were missing, findText would
        // give -1, clear the selection and let the wait for 880 Hz fail.
        list->setCurrentIndex(list->findText(QStringLiteral("Speaker capture")));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return hears(880.0); }, 10s))
            << g_detectedFrequency;
        // The profile keeps the sound server's name for the source, not the text shown in the
        // list.
        EXPECT_EQ(ReadProfileString(profile::kInputSource).toStdString(),
                  testsupport::SoundServerName("SPEAKER_CAPTURE_SOURCE"));
        list->setCurrentIndex(0);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return hears(330.0); }, 10s))
            << g_detectedFrequency;
        EXPECT_EQ(ReadProfileString(profile::kInputSource), QString());
        // Neither switching away nor returning to the default may repeat the message.
        EXPECT_EQ(messages.size(), 1u);
        frame.close();
    }
    StopAnalysisThread();
    ShutdownPlatformAudio();
    g_language = language;
    SetMessageHandler(previous);
}

}  // namespace
