#pragma once

#include <QSettings>
#include <QString>

#include <filesystem>

namespace testsupport {

// Points every settings scope and format at a folder of the test's own, so neither the
// user's profile nor a system-wide one can be read or written.
inline void UseTemporaryProfile(const std::filesystem::path& folder) {
    const QString root = QString::fromStdString(folder.string());
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, root + QStringLiteral("/user"));
        QSettings::setPath(format, QSettings::SystemScope, root + QStringLiteral("/system"));
    }
}

}  // namespace testsupport
