#include "platform/ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <utility>

namespace {

QString s_setAside;
bool s_tooLargeReported = false;

std::string SystemWords(int error) { return std::generic_category().message(error); }

// Renames `path` to the first free "PATH.too-large-DATE-TIME[-N]": an existing file is
// never replaced. Returns the new name, or empty with `why` set.
QString SetAside(const QString& path, std::string& why) {
    const QString stem = path + QStringLiteral(".too-large-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(name);
        int renamed =
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // A file system that cannot rename without replacing: a second link, which fails
        // rather than replace too, then the old name goes.
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            renamed = ::link(from.constData(), to.constData());
            if (renamed == 0) ::unlink(from.constData());
        }
        if (renamed == 0) return name;
        if (errno == EEXIST) continue;
        why = SystemWords(errno);
        return {};
    }
    why = "every name for it is taken";
    return {};
}

}  // namespace

QString ProfileFilePath() {
    // QSettings reads its file as soon as it is made: the path is taken from one made for a
    // name beside it, so the settings file itself is not touched before it is checked.
    const QSettings beside(QString::fromLatin1(kProfileOrganization),
                           QString::fromLatin1(kProfileApplication) + QStringLiteral(".path"));
    return QFileInfo(beside.fileName()).absolutePath() + QLatin1Char('/') +
           QString::fromLatin1(kProfileApplication) + QStringLiteral(".conf");
}

QString ProfileFileProblem() {
    const QString path = ProfileFilePath();
    struct stat info {};
    // Through links: a link to a regular file is a normal dotfiles setup, saved as before.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) return path + QStringLiteral(": not a regular file");
    // Left only where setting it aside failed.
    if (info.st_size > kMaxProfileFileBytes) {
        return path + QStringLiteral(": far larger than this program writes");
    }
    return {};
}

std::unique_ptr<QSettings> OpenProfileFile() {
    const QString path = ProfileFilePath();
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return nullptr;
        if (info.st_size > kMaxProfileFileBytes) {
            std::string why;
            const QString aside = SetAside(path, why);
            if (aside.isEmpty()) {
                if (std::exchange(s_tooLargeReported, true)) return nullptr;
                std::cerr << "tuner-melvane: the settings file " << path.toStdString()
                          << " is far larger than this program writes and cannot be set aside ("
                          << why << "); the settings start from their defaults\n";
                return nullptr;
            }
            std::cerr << "tuner-melvane: the settings file " << path.toStdString()
                      << " is far larger than this program writes; it was set aside as "
                      << aside.toStdString() << " and the settings start from their defaults\n";
            s_setAside = aside;
        }
    }
    auto settings = std::make_unique<QSettings>(QString::fromLatin1(kProfileOrganization),
                                                QString::fromLatin1(kProfileApplication));
    settings->setFallbacksEnabled(false);
    return settings;
}

QString TakeSetAsideProfileFile() {
    QString aside;
    aside.swap(s_setAside);
    return aside;
}
