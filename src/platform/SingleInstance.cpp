#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

// A fixed request, so a stray client on the socket cannot raise the window by accident.
constexpr char kActivateRequest[] = "TunerMelvane activate\n";
constexpr char kActivateAnswer[] = "raised\n";
// How long an unanswered connection attempt waits before trying again: the running copy
// may have taken the lock but not yet be listening.
constexpr unsigned long kRetryPauseMs = 50;
// Any program of this user can connect, so what one client may cost is bounded: the request
// is a short line, a real later start sends it at once, and only a few start at a time.
constexpr qint64 kMaxRequestBytes = 4096;
constexpr int kSilentClientMs = 2000;
constexpr size_t kMaxClients = 16;

QString UserTag() {
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    QString user = qEnvironmentVariable("USERNAME");
    for (QChar& c : user) {
        if (!c.isLetterOrNumber()) {
            c = QLatin1Char('_');
        }
    }
    return user;
#endif
}

}  // namespace

bool SingleInstance::IsPrivateFolder(const QString& path, bool create, QString* why) {
    QString reason;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    int status = ::lstat(native.constData(), &info);
    if (status != 0 && errno == ENOENT && create) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Checked again after creating: someone else may have made it in between.
        if (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST) {
            status = ::lstat(native.constData(), &info);
        }
    }
    if (status != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISDIR(info.st_mode)) {
        reason = QStringLiteral("not a folder");
    } else if (info.st_uid != ::getuid()) {
        reason = QStringLiteral("owned by another user");
    } else if ((info.st_mode & 077) != 0) {
        reason = QStringLiteral("open to other users");
    }
#else
    if (create) QDir().mkpath(path);
    if (!QFileInfo(path).isDir()) reason = QStringLiteral("not a folder");
#endif
    if (why) *why = reason;
    return reason.isEmpty();
}

QString SingleInstance::PrivateRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime, false)) {
        return runtime;
    }
    const QString temporary =
        QDir(QDir::tempPath()).filePath(QStringLiteral("tuner-melvane-") + UserTag());
    if (IsPrivateFolder(temporary, true)) {
        return temporary;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        const QString folder = QDir(cache).filePath(QStringLiteral("tuner-melvane"));
        if (IsPrivateFolder(folder, true)) {
            return folder;
        }
    }
    return {};
}

SingleInstance::SingleInstance(QString name, QString folder) {
    if (folder.isEmpty()) {
        folder = PrivateRuntimeFolder();
        if (folder.isEmpty()) {
            // Nowhere safe to put them: the program runs without protection.
            return;
        }
    }
    const QString base = name + QLatin1Char('-') + UserTag();
    const QDir dir(folder);
    m_strLockPath = dir.filePath(base + QStringLiteral(".lock"));
#ifdef Q_OS_UNIX
    // A full path keeps the socket beside the lock instead of in the shared temporary folder.
    m_strServerName = dir.filePath(base + QStringLiteral(".socket"));
#else
    m_strServerName = base;
#endif
}

SingleInstance::~SingleInstance() { Release(); }

bool SingleInstance::TryBecomePrimary() {
    if (m_bPrimary) {
        return true;
    }
    if (m_strLockPath.isEmpty()) {
        m_bPrimary = true;
        return true;
    }
    QDir().mkpath(QFileInfo(m_strLockPath).absolutePath());
    return TakeLock();
}

bool SingleInstance::TakeLock() {
    auto lock = std::make_unique<QLockFile>(m_strLockPath);
    // The lock is held for the whole run, so its age says nothing; only a lock whose
    // process is gone counts as stale.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_bPrimary = true;
        StartListening();
        return true;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        return false;
    }
    // No lock can be made here (a read-only or missing folder): a failed optional step
    // must not stop the program, so it runs, unprotected and without the socket.
    m_bPrimary = true;
    return true;
}

bool SingleInstance::TakeOverUnansweredLock() {
    if (m_bPrimary) {
        return true;
    }
    QLockFile stale(m_strLockPath);
    if (!stale.removeStaleLockFile() && QFileInfo::exists(m_strLockPath)) {
        return false;
    }
    return TakeLock();
}

void SingleInstance::StartListening() {
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file still there belongs to a copy that crashed.
    QLocalServer::removeServer(m_strServerName);
    if (!server->listen(m_strServerName)) {
        return;
    }
    QLocalServer* raw = server.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [this, raw] {
        while (QLocalSocket* socket = raw->nextPendingConnection()) {
            if (m_clients.size() >= kMaxClients) {
                // The oldest has had the longest to speak; a new one is more likely a real
                // start, which must not be shut out by idle connections.
                Drop(m_clients.front());
            }
            m_clients.push_back(socket);
            // Qt reads no more than this ahead, so a long request is never held whole.
            socket->setReadBufferSize(kMaxRequestBytes);
            QTimer::singleShot(kSilentClientMs, socket, [this, socket] { Drop(socket); });
            QObject::connect(socket, &QObject::destroyed, raw,
                             [this, socket] { std::erase(m_clients, socket); });
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket,
                             [this, socket] { Serve(socket); });
            // The request may have arrived before the connection was taken.
            Serve(socket);
        }
    });
    m_server = std::move(server);
}

void SingleInstance::Drop(QLocalSocket* socket) {
    std::erase(m_clients, socket);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::Serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxRequestBytes) {
            Drop(socket);
        }
        return;
    }
    const bool asked = socket->readLine() == kActivateRequest;
    if (asked) {
        socket->write(kActivateAnswer);
        socket->flush();
    }
    socket->disconnectFromServer();
    if (asked) {
        // Queued, so the callback never runs inside the socket's own signal and may even
        // release this object.
        QMetaObject::invokeMethod(
            m_server.get(),
            [this] {
                if (onActivate) {
                    onActivate();
                }
            },
            Qt::QueuedConnection);
    }
}

qint64 SingleInstance::BufferedRequestBytes() const {
    qint64 total = 0;
    for (const QLocalSocket* socket : m_clients) {
        total += socket->bytesAvailable();
    }
    return total;
}

bool SingleInstance::ActivatePrimary(int timeoutMs) {
    if (m_strServerName.isEmpty()) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(m_strServerName);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(kActivateRequest);
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
                return false;
            }
            while (!socket.canReadLine()) {
                if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
                    return false;
                }
            }
            return socket.readLine() == kActivateAnswer;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(kRetryPauseMs);
    }
}

void SingleInstance::Release() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
    m_bPrimary = false;
}
