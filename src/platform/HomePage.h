#pragma once

#include <QDate>
#include <QString>
#include <QUrl>

// The product's web page, opened at the day's first exit: which address is opened, and the
// once-per-calendar-day rule. Both keep what they need in the profile ("User/HomePage",
// "User/Today").

// The address to open for a stored "HomePage": http and https addresses with a host, and
// existing local .html/.htm pages (as file:// addresses or absolute paths). Anything else
// (other schemes, other files, options) gives an empty QUrl and `why` says why.
QUrl HomePageUrl(const QString& address, QString* why = nullptr);

// The stored web page address, or `defaultAddress` when none is stored. Empty: do not open.
QString LoadHomePage(const QString& defaultAddress);
void StoreHomePage(const QString& address);
// A file:// address for a local page such as the installed user guide; empty for an
// empty path.
QString LocalPageAddress(const QString& filePath);

// The once-per-calendar-day rule: "Today" holds the local date of the last opening as
// "%04d/%02d/%02d"; a different text (exact comparison) means today has not had one yet.
QString ProfileDateText(QDate date);
bool ShouldOpenHomePageToday(QDate today);
void MarkHomePageOpened(QDate today);
// Both steps at once: true and the date stored when today differs from "Today".
bool IsFirstRunToday(QDate today);
