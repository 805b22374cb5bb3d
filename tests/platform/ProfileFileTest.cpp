// The settings file's one opening, against files a user may have by mishap: a FIFO or a
// device where the file should be (directly or through a link), a link to a regular file,
// and a file far larger than the program writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

#include "music/CDoreme.h"
#include "platform/Profile.h"
#include "platform/ProfileFile.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `work` and fails, instead of hanging the suite, when it waits on `node` for ever: a
// writer that comes and goes ends a reader's wait on a FIFO, and a reader that comes and goes
// a writer's.
void WithoutWaitingOn(const fs::path& node, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return done.get();
    ADD_FAILURE() << "the profile waits on " << node;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        ::close(::open(node.c_str(), O_WRONLY | O_NONBLOCK));
        const int reader = ::open(node.c_str(), O_RDONLY | O_NONBLOCK);
        char sink[4096];
        while (reader >= 0 && ::read(reader, sink, sizeof sink) > 0) {
        }
        if (reader >= 0) ::close(reader);
    }
}

class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override { UseProfileIn(m_dir.path()); }
    // Another profile: what a run holds in memory belongs to its own file.
    void UseProfileIn(const fs::path& root) {
        m_root = root;
        testsupport::UseTemporaryProfile(root);
        fs::create_directories(Folder());
    }
    fs::path Folder() const { return m_root / "user" / "Vexalo"; }
    fs::path File() const { return Folder() / "TunerMelvane.conf"; }

    testsupport::TempDir m_dir;
    fs::path m_root;
};

// Reading a FIFO waits for a writer, and saving replaces the node (as root, even a shared
// device) with a plain file. Such a file is never opened: the run goes on with its settings
// in memory, and says once that they cannot be saved.
TEST_F(ProfileFileTest, FifoOrDeviceWhereTheFileShouldBeIsNeverReadNorWritten) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = m_dir / "null";
    // The null device's numbers, on a node of the test's own; only the superuser may make it.
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    const struct {
        const char* what;
        fs::path node;
        bool linked;
        bool (*kind)(const fs::path&);
    } cases[] = {
        {"a FIFO", fifo, false, fs::is_fifo},
        {"a link to a FIFO", fifo, true, fs::is_fifo},
        {"a link to a device", device, true, fs::is_character_file},
    };
    testing::internal::CaptureStderr();
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.node == device && !haveDevice) continue;
        UseProfileIn(m_dir / c.what);
        // Once for each file however often it is read and written.
        expected += "tuner-melvane: settings cannot be saved to " + File().string() +
                    ": not a regular file\n";
        if (c.linked) {
            fs::create_symlink(c.node, File());
        } else {
            fs::rename(c.node, File());
        }
        WithoutWaitingOn(File(), [] {
            EXPECT_EQ(LoadMusicKey(), 0);
            StoreMusicKey(7);
            {
                ProfileBatch batch;
                StoreScrollPos(300);
            }
            CDoreme doreme;
            StoreMusicSettings(doreme);
            // Held for the rest of the run.
            EXPECT_EQ(LoadMusicKey(), 7);
            EXPECT_EQ(LoadScrollPos(), 300);
            EXPECT_FALSE(ProfileCanBeSaved());
        });
        QString problem;
        EXPECT_FALSE(ProfileIsWritable(&problem));
        EXPECT_EQ(problem,
                  QString::fromStdString(File().string()) + QStringLiteral(": not a regular file"));
        const fs::path node = c.linked ? c.node : File();
        EXPECT_TRUE(c.kind(node)) << node << " was replaced";
        EXPECT_EQ(fs::is_symlink(File()), c.linked);
        if (!c.linked) fs::rename(File(), c.node);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// A settings file kept elsewhere and linked in (a dotfiles folder) is read and saved as
// before: the link stays, the file it names takes the settings.
TEST_F(ProfileFileTest, LinkToARegularFileIsReadAndSavedThroughTheLink) {
    const fs::path kept = m_dir / "dotfiles" / "tuner.conf";
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << "[Setting]\nMusicKey=4\n";
    fs::create_symlink(kept, File());
    EXPECT_EQ(LoadMusicKey(), 4);
    StoreMusicKey(9);
    EXPECT_TRUE(fs::is_symlink(File()));
    EXPECT_NE(Contents(kept).find("MusicKey=9"), std::string::npos) << Contents(kept);
    EXPECT_TRUE(ProfileCanBeSaved());
}

std::string SettingsOfSize(std::size_t size) {
    std::string text = "[Setting]\nMusicKey=7\n[Junk]\n";
    for (int n = 0; text.size() + 40 < size; ++n) text += "key" + std::to_string(n) + "=junk\n";
    text += "last=";
    text.append(size - text.size() - 1, 'x');
    text += '\n';
    return text;
}

// A file far larger than the program writes is set aside with its bytes under a name that
// replaces nothing, the run starts from the defaults and writes a small new file, and the
// window is told once. One just at the limit is read as usual.
TEST_F(ProfileFileTest, FileFarLargerThanTheProgramWritesIsSetAside) {
    const std::size_t limit = kMaxProfileFileBytes;
    {
        std::ofstream(File(), std::ios::binary) << SettingsOfSize(limit);
        ASSERT_EQ(fs::file_size(File()), limit);
        EXPECT_EQ(LoadMusicKey(), 7);
        EXPECT_EQ(TakeSetAsideProfileFile(), QString());
    }
    const std::string big = SettingsOfSize(limit + 1);
    std::ofstream(File(), std::ios::binary) << big;
    // Whatever second the program picks for the new name, that name is already taken.
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<fs::path> taken;
    for (int s = 0; s < 3; ++s) {
        const std::string name =
            "TunerMelvane.conf.too-large-" +
            now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
        taken.push_back(Folder() / name);
        std::ofstream(taken.back()) << "someone else's";
    }

    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadMusicKey(), 0);
    const std::string said = testing::internal::GetCapturedStderr();

    const QString aside = TakeSetAsideProfileFile();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(TakeSetAsideProfileFile(), QString());  // once
    const fs::path asidePath = aside.toStdString();
    EXPECT_EQ(asidePath.parent_path(), Folder());
    EXPECT_EQ(asidePath.filename().string().rfind("TunerMelvane.conf.too-large-", 0), 0u);
    EXPECT_EQ(Contents(asidePath), big);
    for (const fs::path& other : taken) EXPECT_EQ(Contents(other), "someone else's") << other;
    EXPECT_NE(said.find("set aside as " + asidePath.string()), std::string::npos) << said;

    StoreMusicKey(3);
    EXPECT_LT(fs::file_size(File()), 1000u);
    EXPECT_EQ(LoadMusicKey(), 3);
    EXPECT_EQ(TakeSetAsideProfileFile(), QString());
}

}  // namespace
