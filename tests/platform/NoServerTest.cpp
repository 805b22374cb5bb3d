// Without a sound server, and with one that dies under the program: every device reports
// its failure once, nothing crashes and nothing hangs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/ToneGenerator.h"
#include "common/ShowMessage.h"
#include "platform/AudioDevices.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;

namespace {

// Reads the whole file with its line breaks. A file that cannot be opened gives an empty string,
// so a search in the result fails instead of throwing.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NoServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A socket that does not exist, and no server may be started on the program's behalf.
        const auto conf = m_dir / "client.conf";
        // The temporary stream is closed at the end of this statement, so the line is on disk
        // before anything can read the file.
        std::ofstream(conf) << "autospawn = no\n";
        ::setenv("PULSE_SERVER", ("unix:" + (m_dir / "none").string()).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", conf.c_str(), 1);
        // Comes after both environment settings, so the devices are not installed while the
        // session's own server is still named.
        InstallPlatformAudioDevices();
        // The handler captures this fixture, so it must not stay installed after the test; the
        // previous one is kept for TearDown.
        m_previous = SetMessageHandler(
            [this](const std::string& text, MessageIcon) { m_messages.push_back(text); });
    }
    void TearDown() override {
        SetMessageHandler(m_previous);
        StopCapture();
        StopAnalysisThread();
    }

    testsupport::TempDir m_dir;
    std::vector<std::string> m_messages;
    MessageHandler m_previous;
};

TEST_F(NoServerTest, CaptureAndToneReportOnceAndTheProgramGoesOn) {
    const std::string expected = "Error = 0x00000001, : The sound server cannot be reached.";
    InitCapture({});
    // The failure has to be reported before this call returns: the count is checked next, without
    // running the event loop.
    StartCapture();
    EXPECT_FALSE(g_capturing);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], expected);
    OnCaptureData();  // a stray notification changes nothing
    StopCapture();

    InitToneGenerator({});
    g_toneNote = 48;
    StartTone();
    EXPECT_FALSE(IsTonePlaying());
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages[1], expected);
    StopTone();
    // Gives a late or repeated report time to arrive; the count must still be two, one from the
    // capture and one from the tone.
    testsupport::PumpFor(200ms);
    EXPECT_EQ(m_messages.size(), 2u);
}

TEST_F(NoServerTest, ConsoleModesSayWhyAndExitWithStatusOne) {
    for (const std::string mode : {"--listen --seconds 1", "--tone A4 --seconds 1", "--list-inputs",
                                   "--listen --input melvane_mic --seconds 1"}) {
        SCOPED_TRACE(mode);
        const auto err = m_dir / "stderr";
        // The single quotes keep paths with spaces whole. Each run truncates the stderr file, so
        // the text of an earlier mode cannot satisfy the search for a later one.
        const std::string cmd = std::string("'") + MELVANE_EXECUTABLE + "' " + mode +
                                " >/dev/null 2>'" + err.string() + "'";
        const int status = std::system(cmd.c_str());
        // system() returns a wait status, not an exit code, so the exit status may be taken only
        // after this check.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(Slurp(err).find("Error = 0x00000001, : The sound server cannot be reached."),
                  std::string::npos);
    }
}

// A server of its own, killed while the program captures and plays: the program keeps
// running to its time limit and ends normally.
TEST(ServerKilled, WhileCapturingAndPlayingTheProgramEndsCleanly) {
    testsupport::TempDir dir;
    const auto server = dir / "server";
    ASSERT_EQ(std::system(("bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' start '" +
                           server.string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    const auto wav = dir / "tone.wav";
    // 10 * 44100 samples are ten seconds at 44100 Hz, longer than the four-second limit, so the
    // file does not run out before the server is killed.
    testsupport::WriteWav16(
        wav, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5}, 8000, 10 * 44100)));
    // An assignment in front of a command applies to that command alone and replaces any
    // PULSE_SERVER inherited from the test process.
    const std::string env = "PULSE_SERVER='unix:" + (server / "native").string() + "' ";
    testsupport::ChildProcess play({"sh", "-c",
                                    env + "'" MELVANE_EXECUTABLE "' --play '" + wav.string() +
                                        "' --seconds 4 >/dev/null 2>&1"});
    testsupport::ChildProcess tone(
        {"sh", "-c", env + "'" MELVANE_EXECUTABLE "' --tone 48 --seconds 4 >/dev/null 2>&1"});
    // The kill falls about 1.5 s into runs of four seconds, which leaves both children time to go
    // on without a server.
    std::this_thread::sleep_for(1500ms);
    std::ifstream pidFile(server / "pid");
    pid_t pid = 0;
    pidFile >> pid;
    // A failed read leaves 0, and kill() with 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    for (testsupport::ChildProcess* child : {&play, &tone}) {
        const int status = child->WaitFor(20000);
        // -1 is not a wait status, so it is ruled out before WIFEXITED looks at the value.
        ASSERT_NE(status, -1) << "still running: it hangs";
        EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: " << status;
    }
    std::system(("bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' stop '" + server.string() +
                 "' >/dev/null 2>&1")
                    .c_str());
}

}  // namespace
