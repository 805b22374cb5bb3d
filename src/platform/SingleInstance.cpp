#include "platform/SingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A fixed request, so a stray client on the socket cannot raise the window by accident.
constexpr char kActivateRequest[] = "TunerMelvane activate\n";
constexpr char kActivateAnswer[] = "raised\n";
// How long an unanswered connection attempt waits before trying again: the running copy
// may have taken the lock but not yet be listening.
constexpr unsigned long kRetryPauseMs = 50;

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

QString DefaultFolder() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

}  // namespace

SingleInstance::SingleInstance(QString name, QString folder) {
    if (folder.isEmpty()) {
        folder = DefaultFolder();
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

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::TryBecomePrimary() {
    if (m_bPrimary) {
        return true;
    }
    QDir().mkpath(QFileInfo(m_strLockPath).absolutePath());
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
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto serve = [this, raw, socket] {
                if (!socket->canReadLine()) {
                    return;
                }
                const bool asked = socket->readLine() == kActivateRequest;
                if (asked) {
                    socket->write(kActivateAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
                if (asked) {
                    // Queued, so the callback never runs inside the socket's own signal and
                    // may even release this object.
                    QMetaObject::invokeMethod(
                        raw,
                        [this] {
                            if (onActivate) {
                                onActivate();
                            }
                        },
                        Qt::QueuedConnection);
                }
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, serve);
            // The request may have arrived before the connection was taken.
            serve();
        }
    });
    m_server = std::move(server);
}

bool SingleInstance::ActivatePrimary(int timeoutMs) {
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
