#pragma once

#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user. The first copy holds a lock file and listens on a local
// socket; a later copy finds the lock taken, asks the running copy over the socket to raise
// its window and ends. Nothing depends on window titles, so it works in every language.
// A lock left behind by a copy that crashed is recognised as stale (its process is gone)
// and taken over.
//
// Create it and call TryBecomePrimary on the interface thread: onActivate runs there.
class SingleInstance {
public:
    // `name` names the lock file and the socket (together with the user), `folder` holds
    // both; an empty folder means the user's runtime folder, or the temporary folder when
    // there is none. Tests pass their own name and folder so they never meet a real copy.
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
    // Stops listening and releases the lock (also done by the destructor).
    void Release();

    bool IsPrimary() const { return m_bPrimary; }
    QString LockFilePath() const { return m_strLockPath; }
    QString ServerName() const { return m_strServerName; }

    // Called on the interface thread each time a later start asks to be raised.
    std::function<void()> onActivate;

private:
    void StartListening();

    QString m_strLockPath;
    QString m_strServerName;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    bool m_bPrimary = false;
};
