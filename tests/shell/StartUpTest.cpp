// The program as a user starts it: the language switches, one copy at a time, and the
// settings a closed window leaves behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <QSettings>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "shell/Application.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

TEST(LanguageSwitches, SearchedAsSubstringsInOrder) {
    const struct {
        const char* tail;
        int language;
    } cases[] = {{"", -1},          {"/e", 9},        {"/j", 17},   {"/c", 4},
                 {"/j /c", 4},      {"x/jy", 17},     {"/J", -1},   {"/C /E", -1},
                 {"/e /j", 17},     {"--help", -1}};
    for (const auto& c : cases) EXPECT_EQ(LanguageFromSwitches(c.tail), c.language) << c.tail;
}

// Runs the real program offscreen with its own profile and runtime folders.
class ProgramTest : public ::testing::Test {
protected:
    std::vector<std::string> Command(const std::string& extra = {}) const {
        const std::string env = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + (m_dir / "config").string() +
                                "' XDG_RUNTIME_DIR='" + (m_dir / "run").string() + "' TMPDIR='" +
                                (m_dir / "run").string() + "' ";
        return {"sh", "-c", "exec env " + env + "'" MELVANE_EXECUTABLE "' " + extra};
    }
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "config" / "Vexalo");
        std::filesystem::create_directories(m_dir / "run");
        std::filesystem::permissions(m_dir / "run", std::filesystem::perms::owner_all);
        // No web page may open from a test.
        std::ofstream(m_dir / "config" / "Vexalo" / "TunerMelvane.conf")
            << "[User]\nHomePage=\n[Setting]\nFreqOfA4=4423\nInstrument=1\n";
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
    EXPECT_NE(after.find("materpanewidth="), std::string::npos) << after;
    EXPECT_NE(after.find("ScrollPos="), std::string::npos) << after;
    EXPECT_NE(after.find("Today="), std::string::npos) << after;

    // The lock went with the first copy: a new start is the running copy again.
    testsupport::ChildProcess third(Command());
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(third.WaitFor(0), -1);
}

TEST(NoDisplay, SaysSoAndPointsToTheConsoleModes) {
    testsupport::TempDir dir;
    const std::string err = (dir / "err").string();
    const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" MELVANE_EXECUTABLE
                            "' 2>'" + err + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("--listen"), std::string::npos) << text;
}

}  // namespace
