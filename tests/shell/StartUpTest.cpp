// The program as a user starts it: the language switches, one copy at a time, and the
// settings a closed window leaves behind.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSettings>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "shell/Application.h"
#include "support/ProgramHome.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

using namespace std::chrono_literals;

namespace {

TEST(LanguageSwitches, SearchedAsSubstringsInOrder) {
    const struct {
        const char* tail;
        int language;
    } cases[] = {{"", -1},     {"/e", 9},  {"/j", 17},    {"/c", 4},     {"/j /c", 4},
                 {"x/jy", 17}, {"/J", -1}, {"/C /E", -1}, {"/e /j", 17}, {"--help", -1}};
    for (const auto& c : cases) EXPECT_EQ(LanguageFromSwitches(c.tail), c.language) << c.tail;
}

// Runs the real program offscreen with its own profile and runtime folders.
class ProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> Command(const std::string& extra = {}) const {
        const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" +
                                (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" +
                                (m_dir / "run").string() + "' TMPDIR='" + (m_dir / "run").string() +
                                "' ";
        return {"sh", "-c", "exec env " + env + "'" MELVANE_EXECUTABLE "' " + extra};
    }
    void SetUp() override {
        const auto profile = testsupport::MakeProgramHome(m_dir.path());
        // No web page may open from a test.
        std::ofstream(profile)
            << "[User]\nHomePage=\n[Setting]\nFreqOfA4=4423\nInstrument=1\nPreciseDetection=1\n";
    }
    std::string Profile() const {
        std::ifstream in(m_dir / "config" / "Vexalo" / "TunerMelvane.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    testsupport::TempDir m_dir;
};

TEST_F(ProgramTest, SecondStartRaisesTheFirstAndChangesNothing) {
    testsupport::ChildProcess first(Command());
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(first.WaitFor(0), -1) << "the first copy ended by itself";
    const std::string before = Profile();

    testsupport::ChildProcess second(Command("/j"));
    const int status = second.WaitFor(15000);
    ASSERT_NE(status, -1) << "the second copy keeps running";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Profile(), before);  // no settings written, no date moved on

    // SIGTERM closes the window the normal way: the settings are stored.
    ::kill(first.pid(), SIGTERM);
    const int firstStatus = first.WaitFor(15000);
    ASSERT_NE(firstStatus, -1);
    EXPECT_TRUE(WIFEXITED(firstStatus)) << firstStatus;
    const std::string after = Profile();
    EXPECT_NE(after.find("FreqOfA4=4423"), std::string::npos) << after;
    EXPECT_NE(after.find("Instrument=1"), std::string::npos) << after;
    // Stored when chosen, never by the exit.
    EXPECT_NE(after.find("PreciseDetection=1"), std::string::npos) << after;
    EXPECT_NE(after.find("materpanewidth="), std::string::npos) << after;
    EXPECT_NE(after.find("ScrollPos="), std::string::npos) << after;
    EXPECT_NE(after.find("Today="), std::string::npos) << after;

    // The lock went with the first copy: a new start is the running copy again.
    testsupport::ChildProcess third(Command());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(third.WaitFor(0), -1);
}

// Every way a desktop ends a program: a logout or `kill` (SIGTERM), a closed terminal or an
// ended session (SIGHUP), Ctrl-C. Each closes the window the normal way: status 0, the exit's
// settings stored.
TEST_F(ProgramTest, QuitSignalsCloseTheWindowAndStoreTheSettings) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        SetUp();  // the same settings file for each
        testsupport::ChildProcess program(Command());
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(program.WaitFor(0), -1) << "ended by itself";
        ::kill(program.pid(), signal);
        const int status = program.WaitFor(15000);
        ASSERT_NE(status, -1) << "the signal did not end it";
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string stored = Profile();
        for (const char* key : {"FreqOfA4=4423", "Instrument=1",
                                "Harmonics=", "materpanewidth=", "ScrollPos=", "Today="}) {
            EXPECT_NE(stored.find(key), std::string::npos) << key << "\n" << stored;
        }
    }
}

// The console modes end on the same signals as they do on Ctrl-C: status 0.
TEST_F(ProgramTest, QuitSignalsEndEveryConsoleMode) {
    const auto wav = m_dir / "tone.wav";
    testsupport::WriteWav16(
        wav, testsupport::ToPcm16(testsupport::HarmonicTone(440, {1, 0.5}, 8000, 30 * 44100)));
    const std::string modes[] = {"--listen", "--tone A4", "--play '" + wav.string() + "'"};
    for (const std::string& mode : modes) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(mode + " " + strsignal(signal));
            testsupport::ChildProcess program({"sh", "-c",
                                               "exec '" MELVANE_EXECUTABLE "' " + mode +
                                                   " --seconds 60 >/dev/null 2>'" +
                                                   (m_dir / "err").string() + "'"});
            std::this_thread::sleep_for(1000ms);
            ASSERT_EQ(program.WaitFor(0), -1) << "ended by itself";
            ::kill(program.pid(), signal);
            const int status = program.WaitFor(15000);
            ASSERT_NE(status, -1) << "the signal did not end it";
            std::ifstream in(m_dir / "err");
            const std::string said((std::istreambuf_iterator<char>(in)), {});
            ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << said;
            EXPECT_EQ(WEXITSTATUS(status), 0) << said;
        }
    }
}

// Settings a hostile or unlucky user may have: each run starts the program with its own
// settings and folders, lets it run, closes it with SIGTERM and reads what it said.
class HostileSettingsTest : public ::testing::Test {
protected:
    struct Outcome {
        bool ranUntilClosed = false;
        int status = -1;
        std::string said;  // standard error
    };

    void SetUp() override { testsupport::MakeProgramHome(m_dir.path()); }
    void WriteProfile(const std::string& text) const {
        std::ofstream(m_dir / "config" / "Vexalo" / "TunerMelvane.conf") << text;
    }
    std::string Profile() const {
        std::ifstream in(m_dir / "config" / "Vexalo" / "TunerMelvane.conf");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int ProfileInt(const std::string& key) const {
        const std::string text = Profile();
        const size_t at = text.find("\n" + key + "=");
        return at == std::string::npos ? INT_MIN : std::atoi(text.c_str() + at + key.size() + 2);
    }

    // `env`: more VAR=value words for env(1), taking precedence over the test's own;
    // `unset`: a variable to drop instead of the test's runtime folder.
    Outcome Run(const std::string& env, std::chrono::milliseconds alive,
                const std::function<void()>& whileRunning = {},
                const std::string& unset = {}) const {
        const std::string err = (m_dir / "stderr").string();
        std::string base =
            "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + (m_dir / "config").string() + "' ";
        base = unset.empty() ? base + "XDG_RUNTIME_DIR='" + (m_dir / "run").string() + "' "
                             : "-u " + unset + " " + base;
        testsupport::ChildProcess program(
            {"sh", "-c",
             "exec env " + base + env + " '" MELVANE_EXECUTABLE "' /e 2>'" + err + "'"});
        Outcome outcome;
        std::this_thread::sleep_for(alive);
        outcome.ranUntilClosed = program.WaitFor(0) == -1;
        if (outcome.ranUntilClosed) {
            if (whileRunning) whileRunning();
            // Only while it runs: the pid of an ended child is -1, which would mean everyone.
            ::kill(program.pid(), SIGTERM);
        }
        outcome.status = program.WaitFor(15000);
        if (outcome.status == -1 && program.pid() > 0) ::kill(program.pid(), SIGKILL);
        std::ifstream in(err);
        outcome.said.assign(std::istreambuf_iterator<char>(in), {});
        return outcome;
    }
    static bool EndedNormally(const Outcome& o) {
        return o.status != -1 && WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0;
    }

    testsupport::TempDir m_dir;
};

// The offscreen platform's screen is 800 x 800: whatever the file says, the window and the
// violin dialog open on it and no larger, and that is what is stored again. (A window put
// in the screen's corner moves in by the 2-pixel frame that platform draws.)
TEST_F(HostileSettingsTest, WindowAndDialogGeometryIsFittedToTheScreen) {
    const struct {
        const char* window;
        int left, top, maxWidth, maxHeight;
    } cases[] = {
        {"left=0\ntop=0\nright=100000\nbottom=100000", 2, 2, 800, 800},
        {"left=3000\ntop=100\nright=3800\nbottom=500", 80, 60, 800, 800},    // right of the screen
        {"left=-5000\ntop=100\nright=-4200\nbottom=500", 80, 60, 800, 800},  // left of it
        {"left=-2147483648\ntop=0\nright=2147483647\nbottom=500", 80, 60, 800, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        WriteProfile(std::string("[User]\nHomePage=\n[Setting]\nInstrument=2\n[DlgViolin]\n"
                                 "Width=2147483647\nHeight=2147483647\n[Window]\n") +
                     c.window + "\n");
        // Long enough for the violin check to open the dialog.
        const Outcome o = Run("", 3500ms);
        ASSERT_TRUE(o.ranUntilClosed) << o.said;
        ASSERT_TRUE(EndedNormally(o)) << o.said;
        EXPECT_EQ(ProfileInt("left"), c.left) << Profile();
        EXPECT_EQ(ProfileInt("top"), c.top) << Profile();
        EXPECT_LE(ProfileInt("right") - ProfileInt("left"), c.maxWidth) << Profile();
        EXPECT_LE(ProfileInt("bottom") - ProfileInt("top"), c.maxHeight) << Profile();
        EXPECT_GT(ProfileInt("right") - ProfileInt("left"), 0) << Profile();
        EXPECT_LE(ProfileInt("Width"), 800) << Profile();
        EXPECT_LE(ProfileInt("Height"), 800) << Profile();
    }
}

// Without a runtime folder, another user's planted folders and locks in the shared temporary
// folder must neither keep the tuner from starting nor receive its requests.
TEST_F(HostileSettingsTest, PlantedLocksInTheSharedTemporaryFolderDoNotStopTheStart) {
    WriteProfile("[User]\nHomePage=\n");
    const std::string uid = std::to_string(::getuid());
    const std::filesystem::path tmp = m_dir / "tmp";
    for (const std::string& folder :
         {"tuner-melvane-" + uid,
          "runtime-" + std::string(::getenv("USER") ? ::getenv("USER") : "root")}) {
        std::filesystem::create_directories(tmp / folder);
        std::ofstream(tmp / folder / ("TunerMelvane-" + uid + ".lock")) << "garbage";
        std::filesystem::permissions(tmp / folder, std::filesystem::perms::all);
        if (::getuid() == 0) {
            ASSERT_EQ(::chown((tmp / folder).c_str(), 65534, 65534), 0);
        }
    }
    std::ofstream(tmp / ("TunerMelvane-" + uid + ".lock")) << "garbage";
    const std::filesystem::path cache = m_dir / "cache";
    bool socketInCache = false;
    const Outcome o = Run(
        "TMPDIR='" + tmp.string() + "' XDG_CACHE_HOME='" + cache.string() + "'", 2000ms,
        [&] {
            socketInCache = std::filesystem::exists(cache / "tuner-melvane" /
                                                    ("TunerMelvane-" + uid + ".socket"));
        },
        "XDG_RUNTIME_DIR");
    EXPECT_TRUE(o.ranUntilClosed) << o.said;
    EXPECT_TRUE(EndedNormally(o)) << o.said;
    EXPECT_TRUE(socketInCache);
    EXPECT_EQ(std::filesystem::status(cache / "tuner-melvane").permissions(),
              std::filesystem::perms::owner_all);
}

// A lock of our own that nobody answers for (garbage written by a crash, a copied home
// folder) is taken over after the usual wait for an answer.
TEST_F(HostileSettingsTest, UnansweredLockInThePrivateFolderIsTakenOver) {
    WriteProfile("[User]\nHomePage=\n");
    std::ofstream(m_dir / "run" / ("TunerMelvane-" + std::to_string(::getuid()) + ".lock"))
        << "garbage";
    const Outcome o = Run("", 5000ms);
    EXPECT_TRUE(o.ranUntilClosed) << o.said;
    EXPECT_TRUE(EndedNormally(o)) << o.said;
}

// The web page of the day's first exit comes from the settings file: only web and local
// pages go to the desktop's opener. (The offscreen platform names each address it is asked
// to open on standard error, which is what the test reads.)
TEST_F(HostileSettingsTest, HomePageOtherThanAWebOrLocalPageIsNotOpened) {
    std::ofstream(m_dir / "launcher.desktop") << "[Desktop Entry]\nExec=false\n";
    for (const std::string& address :
         {std::string("javascript:alert(1)"), std::string("smb://host/share"),
          std::string("--help"), (m_dir / "launcher.desktop").string()}) {
        SCOPED_TRACE(address);
        WriteProfile("[User]\nHomePage=" + address + "\n");
        const Outcome o = Run("", 1500ms);
        EXPECT_TRUE(EndedNormally(o)) << o.said;
        EXPECT_NE(o.said.find("not opening the web page"), std::string::npos) << o.said;
        EXPECT_EQ(o.said.find("openUrl"), std::string::npos) << o.said;
    }
    WriteProfile("[User]\nHomePage=https://example.org/tuner\n");
    const Outcome o = Run("", 1500ms);
    EXPECT_NE(o.said.find("openUrl() for 'https://example.org/tuner'"), std::string::npos)
        << o.said;
}

// A settings folder that cannot be made: said once with where and why; the daily page is
// skipped, since its date could never be stored and it would open at every exit.
TEST_F(HostileSettingsTest, UnsavableSettingsAreReportedOnceAndSkipTheDailyPage) {
    std::ofstream(m_dir / "not-a-folder") << "x";
    const Outcome o = Run("XDG_CONFIG_HOME='" + (m_dir / "not-a-folder").string() + "'", 1500ms);
    EXPECT_TRUE(o.ranUntilClosed) << o.said;
    EXPECT_TRUE(EndedNormally(o)) << o.said;
    const size_t at = o.said.find("settings cannot be saved to");
    ASSERT_NE(at, std::string::npos) << o.said;
    EXPECT_EQ(o.said.rfind("settings cannot be saved"), at) << o.said;
    EXPECT_NE(o.said.find("Not a directory"), std::string::npos) << o.said;
    EXPECT_EQ(o.said.find("openUrl"), std::string::npos) << o.said;  // the guide stays closed
}

// One exit, one write of the settings file: each save writes a new file and renames it
// over the old one, so the renames count the saves.
TEST_F(HostileSettingsTest, ExitWritesTheSettingsFileOnce) {
    WriteProfile("[User]\nHomePage=\n");
    const std::filesystem::path folder = m_dir / "config" / "Vexalo";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    int writes = 0;
    const Outcome o = Run("", 1500ms, [&] {
        // The creations of the new files keep the kernel from merging successive renames.
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    });
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len && std::string(event->name) == "TunerMelvane.conf" &&
                (event->mask & IN_MOVED_TO)) {
                ++writes;
            }
            p += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_TRUE(EndedNormally(o)) << o.said;
    EXPECT_EQ(writes, 1);
    EXPECT_NE(Profile().find("Today="), std::string::npos);
}

// Without a sound server the window shows its error box; a logout or `kill` must still end
// the program the normal way instead of closing the window behind the waiting box.
TEST_F(HostileSettingsTest, SigtermEndsTheProgramWhileAMessageBoxWaits) {
    WriteProfile("[User]\nHomePage=\n");
    const Outcome o = Run("PULSE_SERVER=unix:" + (m_dir / "no-server").string(), 2000ms);
    EXPECT_TRUE(o.ranUntilClosed) << o.said;
    EXPECT_TRUE(EndedNormally(o)) << o.said;
    EXPECT_NE(Profile().find("materpanewidth="), std::string::npos) << Profile();
}

TEST(NoDisplay, SaysSoAndPointsToTheConsoleModes) {
    testsupport::TempDir dir;
    const std::string err = (dir / "err").string();
    const std::string cmd =
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" MELVANE_EXECUTABLE "' 2>'" + err +
        "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("--listen"), std::string::npos) << text;
}

}  // namespace
