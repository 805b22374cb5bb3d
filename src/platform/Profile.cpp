#include "platform/Profile.h"

#include <QSettings>
#include <QUrl>
#include <QVariant>

#include <algorithm>

#include "music/CDoreme.h"

namespace {

QString PathOf(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}

// Settings are per user: defaults a system-wide file might hold must not leak in.
class UserProfile {
public:
    UserProfile()
        : m_settings(QString::fromLatin1(kProfileOrganization),
                     QString::fromLatin1(kProfileApplication)) {
        m_settings.setFallbacksEnabled(false);
    }
    QSettings& operator*() { return m_settings; }
    QSettings* operator->() { return &m_settings; }

private:
    QSettings m_settings;
};

int ReadInt(QSettings& settings, const ProfileInt& entry) {
    const QVariant value = settings.value(PathOf(entry.section, entry.key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : entry.defaultValue;
}

void WriteInt(QSettings& settings, const ProfileInt& entry, int value) {
    settings.setValue(PathOf(entry.section, entry.key), value);
}

}  // namespace

int ReadProfileInt(const ProfileInt& entry) {
    UserProfile profile;
    return ReadInt(*profile, entry);
}

void WriteProfileInt(const ProfileInt& entry, int value) {
    UserProfile profile;
    WriteInt(*profile, entry, value);
}

QString ReadProfileString(const ProfileString& entry) {
    UserProfile profile;
    return profile->value(PathOf(entry.section, entry.key), QString::fromUtf8(entry.defaultValue))
        .toString();
}

void WriteProfileString(const ProfileString& entry, const QString& value) {
    UserProfile profile;
    profile->setValue(PathOf(entry.section, entry.key), value);
}

void LoadMusicSettings(CDoreme& doreme) {
    UserProfile profile;
    // Division by ten gives exactly the A4 the settings bar sets for the same tenths.
    double freqA4 = ReadInt(*profile, profile::kFreqOfA4) / 10.0;
    if (!(freqA4 > profile::kMinFreqA4)) {
        freqA4 = profile::kMinFreqA4;
    } else if (!(freqA4 < profile::kMaxFreqA4)) {
        freqA4 = profile::kMaxFreqA4;
    }
    doreme.m_dFreqA4 = freqA4;
    doreme.m_nInstrument = ReadInt(*profile, profile::kInstrument);
    doreme.m_nHarmonicsNote = ReadInt(*profile, profile::kHarmonics);
    // Only the upper side is limited; other values are kept as the profile holds them.
    doreme.m_nHarmonicsKind =
        std::min(ReadInt(*profile, profile::kHarmonicsKind), profile::kMaxHarmonicsKind);
}

void StoreMusicSettings(const CDoreme& doreme) {
    UserProfile profile;
    const double freqA4 = doreme.m_dFreqA4;
    WriteInt(*profile, profile::kFreqOfA4, static_cast<int>(freqA4 * 10.0 + 0.5));
    WriteInt(*profile, profile::kInstrument, doreme.m_nInstrument);
    WriteInt(*profile, profile::kHarmonics, doreme.m_nHarmonicsNote);
    WriteInt(*profile, profile::kHarmonicsKind, doreme.m_nHarmonicsKind);
}

QRect LoadWindowRect(const QRect& systemDefault) {
    UserProfile profile;
    const int left = ReadInt(*profile, profile::kWindowLeft);
    const int top = ReadInt(*profile, profile::kWindowTop);
    const int right = ReadInt(*profile, profile::kWindowRight);
    const int bottom = ReadInt(*profile, profile::kWindowBottom);
    if (right <= left || bottom <= top) {
        return QRect(systemDefault.topLeft(),
                     QSize(systemDefault.width(), profile::kDefaultWindowHeight));
    }
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

int ShowStateValue(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized) {
        return profile::kShowMinimized;
    }
    if (state & Qt::WindowMaximized) {
        return profile::kShowMaximized;
    }
    return profile::kShowNormal;
}

void StoreWindowPlacement(const QRect& normalRect, Qt::WindowStates state) {
    UserProfile profile;
    // Right and bottom one past the last pixel, so width = right - left on reading.
    WriteInt(*profile, profile::kWindowLeft, normalRect.x());
    WriteInt(*profile, profile::kWindowTop, normalRect.y());
    WriteInt(*profile, profile::kWindowRight, normalRect.x() + normalRect.width());
    WriteInt(*profile, profile::kWindowBottom, normalRect.y() + normalRect.height());
    WriteInt(*profile, profile::kWindowShow, ShowStateValue(state));
}

int LoadMasterPaneWidth() {
    return ReadProfileInt(profile::kMasterPaneWidth);
}

void StoreMasterPaneWidth(int width) {
    WriteProfileInt(profile::kMasterPaneWidth, width);
}

int LoadScrollPos() {
    return ReadProfileInt(profile::kScrollPos);
}

void StoreScrollPos(int position) {
    WriteProfileInt(profile::kScrollPos, position);
}

int LoadMusicKey() {
    return std::clamp(ReadProfileInt(profile::kMusicKey), profile::kMinMusicKey,
                      profile::kMaxMusicKey);
}

void StoreMusicKey(int key) {
    WriteProfileInt(profile::kMusicKey, key);
}

int LoadVerticalRatio() {
    return std::clamp(ReadProfileInt(profile::kVerticalRatioKey), profile::kMinVerticalRatio,
                      profile::kMaxVerticalRatio);
}

void StoreVerticalRatio(int ratio) {
    WriteProfileInt(profile::kVerticalRatioKey, ratio);
}

QSize LoadViolinDialogSize() {
    UserProfile profile;
    return QSize(ReadInt(*profile, profile::kViolinWidth),
                 ReadInt(*profile, profile::kViolinHeight));
}

void StoreViolinDialogSize(const QSize& size) {
    UserProfile profile;
    WriteInt(*profile, profile::kViolinWidth, size.width());
    WriteInt(*profile, profile::kViolinHeight, size.height());
}

MetronomeSettings LoadMetronomeSettings() {
    UserProfile profile;
    return {
        std::clamp(ReadInt(*profile, profile::kTempo), profile::kMinTempo, profile::kMaxTempo),
        std::clamp(ReadInt(*profile, profile::kRhythm), profile::kMinRhythm, profile::kMaxRhythm)};
}

void StoreMetronomeSettings(const MetronomeSettings& settings) {
    UserProfile profile;
    WriteInt(*profile, profile::kTempo, settings.tempo);
    WriteInt(*profile, profile::kRhythm, settings.rhythm);
}

QString LoadHomePage(const QString& defaultAddress) {
    UserProfile profile;
    const QString path = PathOf(profile::kHomePage.section, profile::kHomePage.key);
    return profile->contains(path) ? profile->value(path).toString() : defaultAddress;
}

void StoreHomePage(const QString& address) {
    WriteProfileString(profile::kHomePage, address);
}

QString LocalPageAddress(const QString& filePath) {
    return filePath.isEmpty() ? QString()
                              : QString::fromUtf8(QUrl::fromLocalFile(filePath).toEncoded());
}

QString ProfileDateText(QDate date) {
    return QString::asprintf("%04d/%02d/%02d", date.year(), date.month(), date.day());
}

bool ShouldOpenHomePageToday(QDate today) {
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
    MarkHomePageOpened(today);
    return true;
}
