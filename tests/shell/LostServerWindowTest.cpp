// The tuner window on a sound server of the test's own that is killed and restarted: the
// loss is shown once (one box, though the input and the reference tone both lose their
// streams), the note name stops showing the last note, and the window hears the microphone
// again once the server is back.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/ToneGenerator.h"
#include "audio/WaveDevice.h"
#include "common/ShowMessage.h"
#include "displays/CMelvaneDlg.h"
#include "displays/UiTexts.h"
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

// Runs a private sound server, kills it while the window is capturing and a reference tone plays,
// then starts it again in the same directory. Messages go to a vector instead of a box, so their
// exact number and text can be compared after the loss and again after the recovery. The note
// label shows the state of the input: A4, then the placeholder, then A4 again. Waiting pumps Qt
// events, which lets the window react in between.
TEST(LostServerWindow, LossIsShownOnceAndTheWindowHearsAgainWhenTheServerIsBack) {
    testsupport::TempDir dir;
    testsupport::UseTemporaryProfile(dir.path());
    const auto server = dir / "server";
    const std::string script = "bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' ";
    auto start = [&] {
        return std::system((script + "start '" + server.string() + "' >/dev/null 2>&1").c_str()) ==
               0;
    };
    ASSERT_TRUE(start());
    ::setenv("PULSE_SERVER", ("unix:" + (server / "native").string()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (server / "client.conf").c_str(), 1);
    // The handler below refers to this vector, so the previous handler has to be back before the
    // vector goes out of scope.
    std::vector<std::string> messages;
    const MessageHandler previous =
        SetMessageHandler([&](const std::string& text, MessageIcon) { messages.push_back(text); });
    // Comes after the server is up and the environment names its socket, so that the audio client
    // connects to this server.
    InstallPlatformAudioDevices();
    ResetAnalysisState();

    // Twenty seconds of sound, longer than the 15 second wait for the note name.
    const auto a4 = dir / "a4.wav";
    testsupport::WriteWav16(
        a4, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5, 0.3}, 9000, 20 * 44100)));
    auto feed = [&] {
        return testsupport::ChildProcess({"env",
                                          "PULSE_SERVER=unix:" + (server / "native").string(),
                                          "paplay", "-d", "melvane_mic_feed", a4.string()});
    };
    const std::string lost = WaveErrorMessage(kWaveServerLost);
    {
        CTunerHub hub;
        CMainFrame frame(
            hub, [] {}, QString());
        frame.show();
        CMelvaneDlg* panel = frame.NotePanel();
        ASSERT_TRUE(testsupport::PumpUntil([] { return bool(g_capturing); }, 10s));
        {
            auto player = feed();
            ASSERT_TRUE(
                testsupport::PumpUntil([&] { return panel->NoteText()->text() == "A4"; }, 15s));
            // Gives the server a second stream to lose besides the capture.
            StartTone();
            ASSERT_TRUE(IsTonePlaying());

            pid_t pid = 0;
            std::ifstream(server / "pid") >> pid;
            ASSERT_GT(pid, 0);
            ::kill(pid, SIGKILL);
            // Both effects are awaited together, as the message and the cleared note need not
            // arrive in the same pass.
            EXPECT_TRUE(testsupport::PumpUntil(
                [&] {
                    return !messages.empty() &&
                           panel->NoteText()->text() == UiText(TextId::kNotePlaceholder);
                },
                15s))
                << panel->NoteText()->text().toStdString();
            // Time for the tone to notice as well.
            testsupport::PumpFor(4s);
            ASSERT_EQ(messages, std::vector<std::string>{lost});
        }
        // The same directory gives the same socket path, so PULSE_SERVER still holds.
        ASSERT_TRUE(start());
        // The first player was connected to the killed server, so the recovered microphone needs a
        // new one.
        auto player = feed();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return panel->NoteText()->text() == "A4"; }, 20s))
            << "capture did not resume";
        // Still the single entry from the loss: the recovery itself reports nothing.
        EXPECT_EQ(messages, std::vector<std::string>{lost});
        player.Stop();
        StopTone();
        frame.close();
    }
    StopAnalysisThread();
    ShutdownPlatformAudio();
    SetMessageHandler(previous);
    std::system((script + "stop '" + server.string() + "' >/dev/null 2>&1").c_str());
}

}  // namespace
