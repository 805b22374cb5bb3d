#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running copy per user. The first copy holds a lock file and listens on a local
// socket; a later copy finds the lock taken, asks the running copy over the socket to raise
// its window and ends. Nothing depends on window titles, so it works in every language.
// A lock left behind by a copy that crashed is recognised as stale (its process is gone)
// and taken over; so is a lock whose holder does not answer on the socket.
//
// Lock and socket live in a folder that only this user can enter (PrivateRuntimeFolder),
// so another user can neither block the start with a planted lock nor listen in.
//
// Create it and call TryBecomePrimary on the interface thread: onActivate runs there.
class SingleInstance {
public:
    // `name` names the lock file and the socket (together with the user), `folder` holds
    // both; an empty folder means PrivateRuntimeFolder(). Tests pass their own name and
    // folder so they never meet a real copy.
    explicit SingleInstance(QString name = QStringLiteral("TunerMelvane"), QString folder = {});
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock and starts listening for activation requests. False only when another
    // running copy holds the lock; a folder where no lock can be made lets the program run
    // (true) without protection.
    bool TryBecomePrimary();
    // Second start: asks the running copy to call its onActivate and waits for its answer.
    // True when the running copy answered within timeoutMs. Blocks; call it from a copy
    // that is not itself the primary, or from another thread than the primary's.
    bool ActivatePrimary(int timeoutMs = 3000);
    // After ActivatePrimary went unanswered: the lock's holder is hung, gone or was never a
    // copy of this program (a lock with garbage in it); remove the lock and take it.
    bool TakeOverUnansweredLock();
    // Stops listening and releases the lock (also done by the destructor).
    void Release();

    bool IsPrimary() const { return m_bPrimary; }
    // True when lock and socket could be made: false means the program runs without
    // protection (no private folder, or one where nothing can be written).
    bool IsProtected() const { return m_lock != nullptr; }
    QString LockFilePath() const { return m_strLockPath; }
    QString ServerName() const { return m_strServerName; }
    // Clients connected to the socket now, and the request bytes held for them.
    int OpenClients() const { return static_cast<int>(m_clients.size()); }
    qint64 BufferedRequestBytes() const;

    // Called on the interface thread each time a later start asks to be raised.
    std::function<void()> onActivate;

    // The first usable folder that belongs to this user alone (a directory, not a link,
    // owned by the user, with no access for group or others): $XDG_RUNTIME_DIR, else
    // tuner-melvane-<uid> in the temporary folder, else tuner-melvane in the user's cache
    // folder; the last two are created with mode 0700 when missing. Empty when none is.
    static QString PrivateRuntimeFolder();
    // Whether `path` is such a folder; creates it (mode 0700) first when `create` is set and
    // nothing is there. `why` receives the reason when it is not.
    static bool IsPrivateFolder(const QString& path, bool create, QString* why = nullptr);

private:
    bool TakeLock();
    void StartListening();
    void Serve(QLocalSocket* socket);
    void Drop(QLocalSocket* socket);

    QString m_strLockPath;
    QString m_strServerName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    // Oldest first.
    std::vector<QLocalSocket*> m_clients;
    bool m_bPrimary = false;
};
