// One running copy: the lock, the activation request and stale locks, with lock and socket
// in a private folder under a test name, so a real running copy is never touched.
#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SingleInstance.h"
#include "support/QtWait.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
protected:
    QString Folder() const { return QString::fromStdString(m_dir.path().string()); }
    static QString Name() { return QStringLiteral("melvane-test"); }

    // A second start on another thread, as a second process would be: it blocks while the
    // interface thread (this one) keeps serving the primary.
    struct SecondStart {
        bool becamePrimary = true;
        bool reached = false;
    };
    SecondStart StartSecondCopy() {
        SecondStart result;
        std::atomic<bool> done{false};
        std::thread second([&] {
            SingleInstance copy(Name(), Folder());
            result.becamePrimary = copy.TryBecomePrimary();
            if (!result.becamePrimary) {
                result.reached = copy.ActivatePrimary(10000);
            }
            done = true;
        });
        testsupport::PumpUntil([&] { return done.load(); });
        second.join();
        return result;
    }

    testsupport::TempDir m_dir;
};

// A raw client on the primary's socket, as any program of the same user can open one.
class RawClient {
public:
    explicit RawClient(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(),
                    std::min<size_t>(native.size(), sizeof(address.sun_path) - 1));
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    // Writes until done or the peer closed; returns the bytes it took.
    size_t Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        return sent;
    }
    // Whether the primary has closed its end (a read sees the end of the stream or a reset).
    bool ClosedByPeer() {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

TEST_F(SingleInstanceTest, FirstCopyBecomesPrimaryAndASecondDoesNot) {
    SingleInstance first(Name(), Folder());
    SingleInstance second(Name(), Folder());
    ASSERT_TRUE(first.TryBecomePrimary());
    EXPECT_TRUE(first.IsPrimary());
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_FALSE(second.IsPrimary());

    EXPECT_TRUE(first.LockFilePath().startsWith(Folder()));
    EXPECT_TRUE(first.ServerName().startsWith(Folder()));
    EXPECT_TRUE(QFileInfo::exists(first.LockFilePath()));
    // A failed attempt must leave the primary's lock and socket in place.
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(QFileInfo::exists(first.LockFilePath()));
    EXPECT_TRUE(QFileInfo::exists(first.ServerName()));
}

TEST_F(SingleInstanceTest, OtherNamesDoNotMeet) {
    SingleInstance first(Name(), Folder());
    SingleInstance other(QStringLiteral("melvane-other"), Folder());
    EXPECT_TRUE(first.TryBecomePrimary());
    EXPECT_TRUE(other.TryBecomePrimary());
}

TEST_F(SingleInstanceTest, SecondStartRaisesThePrimaryOnceOnTheInterfaceThread) {
    SingleInstance primary(Name(), Folder());
    ASSERT_TRUE(primary.TryBecomePrimary());
    int calls = 0;
    bool onInterfaceThread = false;
    primary.onActivate = [&] {
        ++calls;
        onInterfaceThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };

    const SecondStart second = StartSecondCopy();
    EXPECT_FALSE(second.becamePrimary);
    EXPECT_TRUE(second.reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls >= 1; }));
    testsupport::PumpFor(100ms);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onInterfaceThread);

    // Each later start raises it again.
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls >= 2; }));
    testsupport::PumpFor(100ms);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(primary.IsPrimary());
}

// Another program of the same user on the socket must not grow the primary without bound or
// keep its descriptors: long requests, silent clients and many clients are all cut off,
// and a real later start is still answered during and after.
TEST_F(SingleInstanceTest, MisbehavingClientsAreCutOffAndActivationStillWorks) {
    SingleInstance primary(Name(), Folder());
    ASSERT_TRUE(primary.TryBecomePrimary());
    int calls = 0;
    primary.onActivate = [&] { ++calls; };

    // 1 MB without a newline: the primary stops reading early and drops the client.
    RawClient flood(primary.ServerName());
    ASSERT_TRUE(flood.Connected());
    std::atomic<size_t> taken{0};
    std::atomic<bool> floodDone{false};
    std::thread writer([&] {
        taken = flood.Send(std::string(1 << 20, 'x'));
        floodDone = true;
    });
    EXPECT_TRUE(testsupport::PumpUntil([&] { return floodDone.load(); }, 10s));
    writer.join();
    EXPECT_LT(taken.load(), size_t{1} << 20);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return flood.ClosedByPeer(); }, 5s));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return primary.OpenClients() == 0; }, 5s));
    EXPECT_LE(primary.BufferedRequestBytes(), 0);

    // A silent client is dropped after a while.
    RawClient silent(primary.ServerName());
    ASSERT_TRUE(silent.Connected());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return silent.ClosedByPeer(); }, 5s));

    // Many idle clients: only a bounded number stays open, and a later start gets through.
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(std::make_unique<RawClient>(primary.ServerName()));
        testsupport::PumpFor(1ms);
    }
    testsupport::PumpFor(200ms);
    EXPECT_GT(primary.OpenClients(), 0);
    EXPECT_LE(primary.OpenClients(), 16);
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls == 1; }));

    EXPECT_TRUE(testsupport::PumpUntil([&] { return primary.OpenClients() == 0; }, 5s));
    crowd.clear();
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls == 2; }));
}

TEST_F(SingleInstanceTest, ActivationWithoutARunningCopyReportsFailure) {
    SingleInstance lone(Name(), Folder());
    EXPECT_FALSE(lone.ActivatePrimary(300));
}

TEST_F(SingleInstanceTest, AfterThePrimaryEndsANewCopyBecomesPrimaryAndIsReached) {
    int oldCalls = 0;
    {
        SingleInstance ended(Name(), Folder());
        ASSERT_TRUE(ended.TryBecomePrimary());
        ended.onActivate = [&] { ++oldCalls; };
    }
    SingleInstance released(Name(), Folder());
    ASSERT_TRUE(released.TryBecomePrimary());
    released.Release();
    EXPECT_FALSE(released.IsPrimary());

    SingleInstance next(Name(), Folder());
    ASSERT_TRUE(next.TryBecomePrimary());
    int calls = 0;
    next.onActivate = [&] { ++calls; };
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(oldCalls, 0);
}

// The lock a copy that crashed leaves behind: the format QLockFile writes, with the id of
// a process that has ended, and its socket file still on disk.
void LeaveCrashedCopyBehind(const QString& folder, const SingleInstance& instance) {
    QLockFile probe(folder + QStringLiteral("/probe.lock"));
    ASSERT_TRUE(probe.tryLock(0));
    QFile probeFile(folder + QStringLiteral("/probe.lock"));
    ASSERT_TRUE(probeFile.open(QIODevice::ReadOnly));
    QByteArray content = probeFile.readAll();
    probeFile.close();
    probe.unlock();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    const qsizetype endOfPid = content.indexOf('\n');
    ASSERT_GT(endOfPid, 0);
    content.replace(0, endOfPid, QByteArray::number(static_cast<qint64>(child)));
    QFile lock(instance.LockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();
    QFile socket(instance.ServerName());
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
}

TEST_F(SingleInstanceTest, LockLeftByACrashedCopyDoesNotBlock) {
    SingleInstance next(Name(), Folder());
    LeaveCrashedCopyBehind(Folder(), next);
    ASSERT_TRUE(QFileInfo::exists(next.LockFilePath()));

    ASSERT_TRUE(next.TryBecomePrimary());
    int calls = 0;
    next.onActivate = [&] { ++calls; };
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls == 1; }));
}

TEST_F(SingleInstanceTest, OldLockOfARunningCopyStillBlocks) {
    SingleInstance primary(Name(), Folder());
    ASSERT_TRUE(primary.TryBecomePrimary());
    // By path: closing a descriptor of our own would drop the primary's record lock.
    const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600;
    const struct timeval times[2] = {{static_cast<time_t>(twoDaysAgo), 0},
                                     {static_cast<time_t>(twoDaysAgo), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(primary.LockFilePath()).constData(), times), 0);
    ASSERT_GT(QFileInfo(primary.LockFilePath()).lastModified().secsTo(QDateTime::currentDateTime()),
              24 * 3600);

    SingleInstance second(Name(), Folder());
    EXPECT_FALSE(second.TryBecomePrimary());
    EXPECT_TRUE(primary.IsPrimary());
}

TEST_F(SingleInstanceTest, GarbageLockThatNobodyAnswersForIsTakenOver) {
    SingleInstance next(Name(), Folder());
    {
        QFile lock(next.LockFilePath());
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("garbage\n\xff\xfe");
    }
    ASSERT_FALSE(next.TryBecomePrimary());
    EXPECT_FALSE(next.ActivatePrimary(300));
    ASSERT_TRUE(next.TakeOverUnansweredLock());
    EXPECT_TRUE(next.IsPrimary());
    EXPECT_TRUE(next.IsProtected());
    int calls = 0;
    next.onActivate = [&] { ++calls; };
    EXPECT_TRUE(StartSecondCopy().reached);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return calls == 1; }));
}

TEST_F(SingleInstanceTest, OnlyAFolderOfThisUserAloneIsPrivate) {
    const std::filesystem::path root = m_dir.path();
    const auto q = [](const std::filesystem::path& p) {
        return QString::fromStdString(p.string());
    };
    std::filesystem::create_directory(root / "open");
    std::filesystem::permissions(root / "open", std::filesystem::perms::all);
    std::filesystem::create_directory(root / "mine");
    std::filesystem::permissions(root / "mine", std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(root / "mine", root / "link");
    std::ofstream(root / "file") << "x";

    QString why;
    EXPECT_TRUE(SingleInstance::IsPrivateFolder(q(root / "mine"), false, &why))
        << why.toStdString();
    EXPECT_TRUE(SingleInstance::IsPrivateFolder(q(root / "new" / "made"), true, &why))
        << why.toStdString();
    EXPECT_EQ(std::filesystem::status(root / "new" / "made").permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(SingleInstance::IsPrivateFolder(q(root / "missing"), false));
    EXPECT_FALSE(SingleInstance::IsPrivateFolder(q(root / "open"), true, &why));
    EXPECT_EQ(why, QStringLiteral("open to other users"));
    EXPECT_FALSE(SingleInstance::IsPrivateFolder(q(root / "link"), false, &why));
    EXPECT_EQ(why, QStringLiteral("not a folder"));
    EXPECT_FALSE(SingleInstance::IsPrivateFolder(q(root / "file"), true, &why));
    EXPECT_EQ(why, QStringLiteral("not a folder"));
    if (::getuid() == 0) {
        std::filesystem::create_directory(root / "theirs");
        std::filesystem::permissions(root / "theirs", std::filesystem::perms::owner_all);
        ASSERT_EQ(::chown((root / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(SingleInstance::IsPrivateFolder(q(root / "theirs"), false, &why));
        EXPECT_EQ(why, QStringLiteral("owned by another user"));
    }
}

// Without a runtime folder, a folder someone else made in the shared temporary folder under
// the predictable name is passed over for one in the user's own cache folder.
TEST_F(SingleInstanceTest, PlantedTemporaryFolderIsPassedOver) {
    const std::filesystem::path root = m_dir.path();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    const QByteArray cache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((root / "cache").string()));

    const std::filesystem::path planted =
        root / "tmp" / ("tuner-melvane-" + std::to_string(::getuid()));
    std::filesystem::create_directories(planted);
    std::filesystem::permissions(planted, std::filesystem::perms::all);
    const QString first = SingleInstance::PrivateRuntimeFolder();
    // Unplanted, the temporary folder's own is made and used.
    std::filesystem::remove(planted);
    const QString second = SingleInstance::PrivateRuntimeFolder();

    qputenv("XDG_RUNTIME_DIR", runtime);
    if (runtime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", tmp);
    if (tmp.isNull()) qunsetenv("TMPDIR");
    qputenv("XDG_CACHE_HOME", cache);
    if (cache.isNull()) qunsetenv("XDG_CACHE_HOME");

    EXPECT_EQ(first.toStdString(), (root / "cache" / "tuner-melvane").string());
    EXPECT_EQ(second.toStdString(), planted.string());
    EXPECT_EQ(std::filesystem::status(planted).permissions(), std::filesystem::perms::owner_all);
}

}  // namespace
