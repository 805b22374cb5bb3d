/*
 * Judges whether a stored address may be opened as the web page, and decides from one stored date
 * text whether today's opening is still due. The address functions only build or check a QUrl and
 * leave the opening to the caller. The daily rule compares and stores the text made by
 * ProfileDateText, so both sides must keep that one format.
 */
#include "platform/HomePage.h"

#include <QDir>
#include <QFileInfo>

#include "platform/Profile.h"

QUrl HomePageUrl(const QString& address, QString* why) {
    const auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return QUrl();
    };
    // The absolute path must be tested first: parsed as a URL, "/usr/share/a.html" has no scheme
    // and would be refused below.
    QUrl url = QDir::isAbsolutePath(address) ? QUrl::fromLocalFile(address)
                                             : QUrl(address, QUrl::StrictMode);
    if (!url.isValid()) return refuse("not a valid address");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) return refuse("a web address without a host");
        return url;
    }
    if (scheme != QLatin1String("file"))
        return refuse("only http, https and local .html pages are opened");
    if (!url.host().isEmpty()) return refuse("a file on another machine");
    const QFileInfo page(url.toLocalFile());
    const QString suffix = page.suffix().toLower();
    if (suffix != QLatin1String("html") && suffix != QLatin1String("htm")) {
        return refuse("only http, https and local .html pages are opened");
    }
    if (!page.isFile()) return refuse("no such page");
    return url;
}

QString LoadHomePage(const QString& defaultAddress) {
    return ReadProfileString(profile::kHomePage, defaultAddress);
}

void StoreHomePage(const QString& address) { WriteProfileString(profile::kHomePage, address); }

QString LocalPageAddress(const QString& filePath) {
    return filePath.isEmpty() ? QString()
                              : QString::fromUtf8(QUrl::fromLocalFile(filePath).toEncoded());
}

QString ProfileDateText(QDate date) {
    return QString::asprintf("%04d/%02d/%02d", date.year(), date.month(), date.day());
}

bool ShouldOpenHomePageToday(QDate today) {
    // With nothing stored the entry reads "----/--/--", which matches no date, so the very first
    // day counts as due.
    return today.isValid() && ReadProfileString(profile::kToday) != ProfileDateText(today);
}

void MarkHomePageOpened(QDate today) {
    if (today.isValid()) {
        WriteProfileString(profile::kToday, ProfileDateText(today));
    }
}

bool IsFirstRunToday(QDate today) {
    if (!ShouldOpenHomePageToday(today)) {
        return false;
    }
    // Stored before the caller acts on the result, so a second call on the same day gives false
    // even if the opening failed.
    MarkHomePageOpened(today);
    return true;
}
