// The display going away under the running window (a logout, an X server or a Wayland
// compositor that ended): the program ends at once with status 1 and one line that says so,
// and what the normal exit stores is stored; no thread is left to abort the exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "support/ProgramHome.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace std::chrono_literals;

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DisplayLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto profile = testsupport::MakeProgramHome(m_dir.path());
        // Only the exit stores the pane width and the date, and the harmonics note, which
        // starts from C4 when the stored one is out of range; A4 and the instrument are
        // written back as they are held.
        std::ofstream(profile)
            << "[User]\nHomePage=\n[Setting]\nFreqOfA4=4423\nInstrument=1\nHarmonics=200\n";
    }
    void TearDown() override {
        if (m_xStarted) Display("stop");
    }

    int Display(const std::string& command) const {
        return std::system(("bash '" MELVANE_SOURCE_DIR "/scripts/virtual-display.sh' " + command +
                            " '" + m_display.string() + "' >/dev/null 2>&1")
                               .c_str());
    }
    std::string Profile() const { return Slurp(m_dir / "config" / "Vexalo" / "TunerMelvane.conf"); }
    std::string CommonEnv() const {
        return "XDG_CONFIG_HOME='" + (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" +
               (m_dir / "run").string() + "' TMPDIR='" + (m_dir / "run").string() + "' ";
    }

    // Starts the window with `env` (naming its display), lets it run, calls loseDisplay and
    // checks how the program ended and what it stored.
    void LoseDisplayUnderTheWindow(const std::string& env,
                                   const std::function<void()>& loseDisplay) {
        testsupport::ChildProcess program({"sh", "-c",
                                           "exec env -u DISPLAY -u WAYLAND_DISPLAY " + env +
                                               CommonEnv() + "'" MELVANE_EXECUTABLE "' /e 2>'" +
                                               (m_dir / "err").string() + "'"});
        std::this_thread::sleep_for(2500ms);
        if (program.WaitFor(0) != -1 &&
            Slurp(m_dir / "err").find("Could not find the Qt platform plugin") !=
                std::string::npos) {
            GTEST_SKIP() << "Qt's plugin for this display is not installed";
        }
        ASSERT_EQ(program.WaitFor(0), -1) << Slurp(m_dir / "err");
        loseDisplay();

        const int status = program.WaitFor(15000);
        const std::string said = Slurp(m_dir / "err");
        ASSERT_NE(status, -1) << "still running without its display\n" << said;
        ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << said;
        EXPECT_EQ(WEXITSTATUS(status), 1) << said;
        EXPECT_EQ(said.find("terminate"), std::string::npos) << said;
        const std::string line = "The display connection was lost; settings were stored.\n";
        ASSERT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(said.find(line), said.rfind(line)) << said;

        const std::string stored = Profile();
        for (const char* key :
             {"FreqOfA4=4423", "Instrument=1", "Harmonics=39", "materpanewidth=", "Today="}) {
            EXPECT_NE(stored.find(key), std::string::npos) << key << "\n" << stored;
        }
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_display = m_dir / "display";
    bool m_xStarted = false;
};

TEST_F(DisplayLossTest, AnEndedXServerEndsTheProgramWithItsSettingsStored) {
    ASSERT_EQ(Display("start"), 0) << Slurp(m_display / "xvfb.log");
    m_xStarted = true;
    std::string display = Slurp(m_display / "display");
    while (!display.empty() && display.back() == '\n') display.pop_back();
    ASSERT_FALSE(display.empty());
    LoseDisplayUnderTheWindow("QT_QPA_PLATFORM=xcb DISPLAY='" + display + "' XAUTHORITY='" +
                                  (m_display / "auth").string() + "' ",
                              [&] {
                                  pid_t server = 0;
                                  std::ifstream(m_display / "pid") >> server;
                                  ASSERT_GT(server, 0);
                                  ::kill(server, SIGKILL);
                              });
}

TEST_F(DisplayLossTest, AnEndedWaylandCompositorEndsTheProgramWithItsSettingsStored) {
    if (std::system("command -v weston >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "weston is not installed";
    }
    const std::string socket = "melvane-wayland";
    testsupport::ChildProcess compositor({"env", "XDG_RUNTIME_DIR=" + (m_dir / "run").string(),
                                          "weston", "--backend=headless-backend.so",
                                          "--socket=" + socket, "--idle-time=0",
                                          "--log=" + (m_dir / "weston.log").string()});
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return std::filesystem::exists(m_dir / "run" / socket); }, 10s))
        << Slurp(m_dir / "weston.log");
    LoseDisplayUnderTheWindow("QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=" + socket + " ",
                              [&] { ::kill(compositor.pid(), SIGKILL); });
}

}  // namespace
