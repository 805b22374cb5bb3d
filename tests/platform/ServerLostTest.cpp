// A sound server of the test's own that is killed, frozen (SIGSTOP) and restarted under the
// running program, as desktop servers are on updates and device changes: the loss is said
// once, the program keeps running, capture and the tone come back by themselves, and
// Ctrl-C ends a console mode even while the server is frozen.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/ProgramHome.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const std::string kLost = "Error = 0x00000005, : The connection to the sound server was lost.";

class ServerLostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartServer()); }
    void TearDown() override {
        if (m_frozen) ::kill(ServerPid(), SIGCONT);
        Script("stop");
    }

    int Script(const std::string& command) const {
        return std::system(("bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' " + command +
                            " '" + m_server.string() + "' >/dev/null 2>&1")
                               .c_str());
    }
    bool StartServer() const { return Script("start") == 0; }
    pid_t ServerPid() const {
        pid_t pid = 0;
        std::ifstream(m_server / "pid") >> pid;
        return pid;
    }
    void KillServer() const {
        const pid_t pid = ServerPid();
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return ::kill(pid, 0) != 0 || Script("status") != 0; }));
    }
    void Freeze(bool frozen) {
        ::kill(ServerPid(), frozen ? SIGSTOP : SIGCONT);
        m_frozen = frozen;
    }

    // The program in a console mode against this server; stdout and stderr go to files.
    std::unique_ptr<testsupport::ChildProcess> Run(const std::string& args,
                                                   const std::string& name) const {
        const std::string env = "PULSE_SERVER='unix:" + (m_server / "native").string() +
                                "' PULSE_CLIENTCONFIG='" + (m_server / "client.conf").string() +
                                "' ";
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{"sh", "-c",
                                     "exec env " + env + "'" MELVANE_EXECUTABLE "' " + args +
                                         " >'" + (m_dir / (name + ".out")).string() + "' 2>'" +
                                         (m_dir / (name + ".err")).string() + "'"});
    }
    // How many playback ("sink-inputs") or recording ("source-outputs") streams clients have
    // on the server; the server's own modules' streams have no client ("-").
    size_t Streams(const std::string& kind) const {
        const std::string command = "env PULSE_SERVER='unix:" + (m_server / "native").string() +
                                    "' pactl list short " + kind +
                                    " 2>/dev/null | awk '$3 != \"-\"'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return 0;
        size_t lines = 0;
        for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
        ::pclose(pipe);
        return lines;
    }
    std::string Out(const std::string& name) const { return Slurp(m_dir / (name + ".out")); }
    std::string Err(const std::string& name) const { return Slurp(m_dir / (name + ".err")); }

    // Plays A4 into this server's microphone / records its speaker.
    testsupport::ChildProcess FeedMicrophone(const std::filesystem::path& wav) const {
        return testsupport::ChildProcess({"env",
                                          "PULSE_SERVER=unix:" + (m_server / "native").string(),
                                          "paplay", "-d", "melvane_mic_feed", wav.string()});
    }
    testsupport::ChildProcess RecordSpeaker(const std::filesystem::path& wav) const {
        return testsupport::ChildProcess(
            {"env", "PULSE_SERVER=unix:" + (m_server / "native").string(), "parecord", "-d",
             "melvane_speaker_capture", "--rate=44100", "--channels=1", "--format=s16le",
             "--file-format=wav", wav.string()});
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_server = m_dir / "server";
    bool m_frozen = false;
};

TEST_F(ServerLostTest, ListenAndToneSayItOnceAndResumeWhenTheServerIsBack) {
    auto listen = Run("--listen --format csv --seconds 40", "listen");
    auto tone = Run("--tone A4 --seconds 40", "tone");
    std::this_thread::sleep_for(1500ms);
    KillServer();
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return Err("listen").find(kLost) != std::string::npos; }, 15s))
        << Err("listen");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return Err("tone").find(kLost) != std::string::npos; }, 15s))
        << Err("tone");
    const size_t rowsWhileLost = Count(Out("listen"), "\n");
    ASSERT_TRUE(StartServer());

    // Capture resumes: what the microphone hears is printed again.
    const auto a4 = m_dir / "a4.wav";
    testsupport::WriteWav16(
        a4, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5, 0.3}, 9000, 20 * 44100)));
    auto feed = FeedMicrophone(a4);
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            const std::string out = Out("listen");
            return Count(out, ",48,A4,") >= 3 && Count(out, "\n") > rowsWhileLost + 3;
        },
        20s))
        << "capture did not resume";
    feed.Stop();

    // The tone resumes: the speaker sounds A4's octave, its strongest partial.
    const auto speaker = m_dir / "speaker.wav";
    auto recorder = RecordSpeaker(speaker);
    bool heard = false;
    for (int tries = 0; tries < 20 && !heard; ++tries) {
        std::this_thread::sleep_for(1000ms);
        const auto x = testsupport::ReadWavSamples(speaker);
        if (x.size() < 8192) continue;
        double peak = 0;
        for (size_t n = x.size() - 8192; n < x.size(); ++n)
            peak = std::max(peak, std::abs(double(x[n])));
        heard = peak > 5000;
    }
    recorder.Stop();
    EXPECT_TRUE(heard) << "the tone did not resume";

    // Both still running, and the loss was said once each.
    EXPECT_EQ(listen->WaitFor(0), -1);
    EXPECT_EQ(tone->WaitFor(0), -1);
    for (auto* child : {listen.get(), tone.get()}) {
        const int status = child->Stop();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Count(Err("listen"), kLost), 1u) << Err("listen");
    EXPECT_EQ(Count(Err("tone"), kLost), 1u) << Err("tone");
}

// Ctrl-C at every stage of the way back: before the first retry, while the watch asks the
// server and opens the new devices, just after they were handed over, and once sound flows
// again. Each moment has its own listen and tone, all losing the same server, so the threads
// that report data, watch and reopen are caught at different points when the program ends.
TEST_F(ServerLostTest, CtrlCAroundTheReconnectEndsEveryConsoleModeCleanly) {
    using Ms = std::chrono::milliseconds;
    // Before the first retry, around the reopen (about 2.3 s after a restart here) and after it.
    const Ms afterRestart[] = {Ms(0), Ms(2200), Ms(3200)};
    struct Child {
        std::string name;
        Ms when;
        std::unique_ptr<testsupport::ChildProcess> process;
    };
    auto start = [&](const std::string& name) {
        return Run(name.starts_with("listen") ? "--listen --seconds 60" : "--tone A4 --seconds 60",
                   name);
    };
    std::vector<Child> children;
    for (size_t i = 0; i < std::size(afterRestart); ++i) {
        for (const std::string mode : {"listen", "tone"}) {
            const std::string name = mode + std::to_string(i);
            children.push_back({name, afterRestart[i], start(name)});
        }
    }
    // A loaded machine starts this many programs slowly: each must have its stream first.
    // One whose server did not answer its opening in time has said so ("cannot be reached",
    // "no such audio device") and ended, as it should; that is the load, not what this test
    // is about, so it is started again.
    int restarts = 0;
    auto ready = [&] {
        bool running = true;
        for (Child& c : children) {
            if (c.process->WaitFor(0) == -1) continue;
            running = false;
            if (restarts < 12) {
                ++restarts;
                c.process = start(c.name);
            }
        }
        return running && Streams("source-outputs") >= std::size(afterRestart) &&
               Streams("sink-inputs") >= std::size(afterRestart);
    };
    // The server lists a stream before its program has the answer; an opening still under
    // way has ended, one way or the other, within the program's 2.5 s limit, so all must
    // still be there 3 s later.
    bool settled = false;
    for (int round = 0; round < 4 && !settled; ++round) {
        if (!testsupport::WaitUntil(ready, 30s)) break;
        std::this_thread::sleep_for(3000ms);
        settled = ready();
    }
    ASSERT_TRUE(settled) << [&] {
        std::string said;
        for (const Child& c : children) said += c.name + ": " + Err(c.name);
        return said;
    }();
    KillServer();
    for (const Child& c : children) {
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return Err(c.name).find(kLost) != std::string::npos; }, 15s))
            << c.name << ": " << Err(c.name);
    }
    ASSERT_TRUE(StartServer());
    const auto restarted = std::chrono::steady_clock::now();
    for (const Child& c : children) {
        std::this_thread::sleep_until(restarted + c.when);
        ASSERT_EQ(c.process->WaitFor(0), -1) << c.name << " ended by itself: " << Err(c.name);
        ::kill(c.process->pid(), SIGINT);
    }
    for (const Child& c : children) {
        SCOPED_TRACE(c.name);
        const int status = c.process->WaitFor(15000);
        ASSERT_NE(status, -1) << "Ctrl-C did not end it";
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << Err(c.name);
        EXPECT_EQ(WEXITSTATUS(status), 0) << Err(c.name);
        EXPECT_EQ(Count(Err(c.name), kLost), 1u) << Err(c.name);
    }
}

TEST_F(ServerLostTest, PlayThatLosesTheServerSaysSoAndFails) {
    const auto wav = m_dir / "long.wav";
    testsupport::WriteWav16(
        wav, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5}, 8000, 30 * 44100)));
    auto play = Run("--play '" + wav.string() + "' --seconds 40", "play");
    std::this_thread::sleep_for(2000ms);
    KillServer();
    const int status = play->WaitFor(20000);
    ASSERT_NE(status, -1) << "--play did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Capture and playback both lose their streams: one loss, one line.
    EXPECT_EQ(Count(Err("play"), kLost), 1u) << Err("play");
}

// The program itself held still (a debugger, SIGSTOP, a long stall) while the server kept
// running: when it goes on, nothing was lost, so nothing is said and everything keeps going.
TEST_F(ServerLostTest, APausedProgramGoesOnWithoutALoss) {
    const auto wav = m_dir / "long.wav";
    testsupport::WriteWav16(
        wav, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5}, 8000, 40 * 44100)));
    const struct {
        const char* name;
        std::string args;
    } modes[] = {{"listen", "--listen --format csv --seconds 40"},
                 {"tone", "--tone A4 --seconds 40"},
                 {"play", "--play '" + wav.string() + "' --seconds 40"}};
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (const auto& m : modes) children.push_back(Run(m.args, m.name));
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Streams("source-outputs") >= 2 && Streams("sink-inputs") >= 2; }, 30s));
    std::this_thread::sleep_for(1000ms);

    for (const auto& child : children) ::kill(child->pid(), SIGSTOP);
    std::this_thread::sleep_for(6000ms);
    for (const auto& child : children) ::kill(child->pid(), SIGCONT);
    const size_t rowsAfterPause = Count(Out("listen"), "\n");
    std::this_thread::sleep_for(5000ms);

    EXPECT_GT(Count(Out("listen"), "\n"), rowsAfterPause + 10) << "capture did not go on";
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(modes[i].name);
        EXPECT_EQ(children[i]->WaitFor(0), -1) << Err(modes[i].name);
        EXPECT_EQ(Count(Err(modes[i].name), kLost), 0u) << Err(modes[i].name);
    }
    for (const auto& child : children) {
        const int status = child->Stop();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A frozen server answers nothing and reports nothing: each console mode says so once it
// notices, and Ctrl-C still ends it cleanly.
TEST_F(ServerLostTest, CtrlCEndsEveryConsoleModeWhileTheServerIsFrozen) {
    const auto wav = m_dir / "long.wav";
    testsupport::WriteWav16(
        wav, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5}, 8000, 30 * 44100)));
    const struct {
        const char* name;
        std::string args;
    } modes[] = {
        {"listen", "--listen"}, {"tone", "--tone A4"}, {"play", "--play '" + wav.string() + "'"}};
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (const auto& m : modes) children.push_back(Run(m.args, m.name));
    std::this_thread::sleep_for(1500ms);
    Freeze(true);
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(modes[i].name);
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return Err(modes[i].name).find(kLost) != std::string::npos; }, 15s))
            << Err(modes[i].name);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(modes[i].name);
        if (children[i]->WaitFor(0) != -1) continue;  // --play ends by itself on the loss
        ::kill(children[i]->pid(), SIGINT);
        const int status = children[i]->WaitFor(10000);
        ASSERT_NE(status, -1) << "Ctrl-C did not end it";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(Count(Err(modes[i].name), kLost), 1u) << Err(modes[i].name);
    }
    // The same before any loss was noticed: freezing and pressing Ctrl-C at once.
    Freeze(false);
    auto tone = Run("--tone A4", "tone2");
    auto listen = Run("--listen", "listen2");
    // Both must be playing and recording first: a server just thawed may take a while to
    // take new streams on a busy machine, and one frozen while a stream opens is a loss.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Streams("source-outputs") >= 1 && Streams("sink-inputs") >= 1; }, 30s))
        << Err("tone2") << Err("listen2");
    std::this_thread::sleep_for(500ms);
    Freeze(true);
    std::this_thread::sleep_for(300ms);
    for (auto* child : {tone.get(), listen.get()}) {
        ::kill(child->pid(), SIGINT);
        const int status = child->WaitFor(10000);
        ASSERT_NE(status, -1) << "Ctrl-C did not end it";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The window's exit while the server is frozen: the settings are stored and the program
// ends the normal way, with its devices still connected to the frozen server.
TEST_F(ServerLostTest, WindowEndsNormallyWhileTheServerIsFrozen) {
    std::ofstream(testsupport::MakeProgramHome(m_dir.path())) << "[User]\nHomePage=\n";
    const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" +
                            (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" +
                            (m_dir / "run").string() +
                            "' PULSE_SERVER='unix:" + (m_server / "native").string() + "' ";
    testsupport::ChildProcess program({"sh", "-c",
                                       "exec env " + env + "'" MELVANE_EXECUTABLE "' /e 2>'" +
                                           (m_dir / "window.err").string() + "'"});
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(program.WaitFor(0), -1) << Err("window");
    Freeze(true);
    // Long enough for the loss to be noticed and its box to wait for an answer.
    std::this_thread::sleep_for(5000ms);
    ::kill(program.pid(), SIGTERM);
    const int status = program.WaitFor(15000);
    ASSERT_NE(status, -1) << "SIGTERM did not end it";
    ASSERT_TRUE(WIFEXITED(status)) << status << Err("window");
    EXPECT_EQ(WEXITSTATUS(status), 0) << Err("window");
    EXPECT_NE(Slurp(m_dir / "config" / "Vexalo" / "TunerMelvane.conf").find("materpanewidth="),
              std::string::npos);
}

}  // namespace
