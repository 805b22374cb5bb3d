/*
 * Reads and writes the program's settings through short-lived QSettings objects and brings what is
 * stored into the form callers expect. The load and store functions join section and key into a
 * path and go through a UserProfile, which looks in the open batch's map first and in QSettings
 * otherwise. Outside a batch, a UserProfile that has written saves when it is destroyed; inside
 * one, writes gather in the map until the outermost ProfileBatch ends. Both ways of saving end in
 * SaveAndReport. The map pointer is a plain global without a lock, so all calls must come from one
 * thread.
 */
#include "platform/Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "audio/MetronomeEngine.h"
#include "music/CDoreme.h"
#include "music/PitchRange.h"
#include "music/TemperamentArgument.h"
#include "music/Transposition.h"

namespace {

// QSettings takes the slash as a group separator, so "Setting/FreqOfA4" is the key FreqOfA4 in the
// group Setting.
QString PathOf(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}

// While a ProfileBatch exists, writes wait here and reads look here first. (A QSettings
// object kept for the batch would save itself from the event loop whenever it changed.)
std::map<QString, QVariant>* s_pending = nullptr;
// Never set back to false, so a later failure stays silent even if a save succeeded in between.
std::atomic<bool> s_unsavedReported{false};

// QSettings objects of one process on the same file share their unsaved changes, so a value set
// through one object is visible at once through another.
std::unique_ptr<QSettings> OpenSettings() {
    auto settings = std::make_unique<QSettings>(QString::fromLatin1(kProfileOrganization),
                                                QString::fromLatin1(kProfileApplication));
    // Settings are per user: defaults a system-wide file might hold must not leak in.
    settings->setFallbacksEnabled(false);
    return settings;
}

void ReportUnsaved(const QString& problem) {
    // exchange returns the old value and sets the flag in one step, so just the first caller
    // prints.
    if (!s_unsavedReported.exchange(true)) {
        std::cerr << "tuner-melvane: settings cannot be saved to " << problem.toStdString() << "\n";
    }
}

// Saves what `settings` holds now; says once per run on standard error when it cannot.
void SaveAndReport(QSettings& settings) {
    // The QSettings destructor would write too, but leaves no status to look at afterwards; sync
    // writes now, so the next line can tell whether it worked.
    settings.sync();
    if (settings.status() != QSettings::AccessError) return;
    QString problem;
    // The probe fills `problem` when the folder is at fault. When it succeeds although the save
    // failed, `problem` is still empty and gets a general text.
    if (ProfileIsWritable(&problem)) {
        problem = settings.fileName() + QStringLiteral(": the file could not be written");
    }
    ReportUnsaved(problem);
}

// Access to the profile for the length of one function. Several writes through the same object are
// saved together when it goes out of scope.
class UserProfile {
public:
    UserProfile() : m_settings(OpenSettings()) {}
    ~UserProfile() {
        // m_written stays false for pure reads and for writes that went to a batch, so neither
        // causes a save here.
        if (m_written) SaveAndReport(*m_settings);
    }
    QVariant value(const QString& key) const {
        if (s_pending) {
            const auto it = s_pending->find(key);
            // A waiting value hides the one in the file, so code inside a batch reads back what it
            // has just stored.
            if (it != s_pending->end()) return it->second;
        }
        return m_settings->value(key);
    }
    bool contains(const QString& key) const {
        // Has to look in the same two places as value(), or a key written for the first time in a
        // batch would seem missing.
        return (s_pending && s_pending->count(key)) || m_settings->contains(key);
    }
    void setValue(const QString& key, const QVariant& value) {
        if (s_pending) {
            (*s_pending)[key] = value;
        } else {
            m_settings->setValue(key, value);
            m_written = true;
        }
    }

private:
    std::unique_ptr<QSettings> m_settings;
    bool m_written = false;
};

// A missing key gives an invalid QVariant and text such as "abc" clears `ok`; both read as the
// default. For kFreqOfA4, "4415" gives 4415 and "abc" gives 4400.
int ReadInt(const UserProfile& profile, const ProfileInt& entry) {
    const QVariant value = profile.value(PathOf(entry.section, entry.key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? number : entry.defaultValue;
}

// A stored value outside [low, high] reads as the default.
int ReadIntInRange(const UserProfile& profile, const ProfileInt& entry, int low, int high) {
    const int value = ReadInt(profile, entry);
    // With kHarmonics limited to 0..87, a stored 88 reads as 39, not as 87. The default itself is
    // not checked, so it must lie within the range.
    return value < low || value > high ? entry.defaultValue : value;
}

// Stores the number as given; ranges are applied when it is read.
void WriteInt(UserProfile& profile, const ProfileInt& entry, int value) {
    profile.setValue(PathOf(entry.section, entry.key), value);
}

}  // namespace

// Keyed by full path, so a key stored twice in a batch keeps its last value and is written once.
struct ProfileBatch::Pending {
    std::map<QString, QVariant> values;
};

ProfileBatch::ProfileBatch() {
    // Just the outermost batch creates a map. A nested one keeps m_pending null, and its
    // destructor uses that to leave the saving to the outer batch.
    if (!s_pending) {
        m_pending = std::make_unique<Pending>();
        s_pending = &m_pending->values;
    }
}

ProfileBatch::~ProfileBatch() {
    if (!m_pending) return;
    // The map dies with this object, so the global must stop pointing at it; from here on, other
    // profile calls go straight to QSettings.
    s_pending = nullptr;
    // A batch that was used just for reading does not touch the file.
    if (m_pending->values.empty()) return;
    const auto settings = OpenSettings();
    for (const auto& [key, value] : m_pending->values) settings->setValue(key, value);
    SaveAndReport(*settings);
}

QString ProfileFilePath() { return OpenSettings()->fileName(); }

bool ProfileIsWritable(QString* problem) {
    const QString file = ProfileFilePath();
    const std::filesystem::path folder = QFileInfo(file).absolutePath().toStdString();
    std::error_code error;
    // An existing folder is not an error here, and the error_code overload reports a failure
    // through `error` instead of throwing.
    std::filesystem::create_directories(folder, error);
    if (!error) {
        // Saving writes a new file beside the old one and renames it over: the folder itself
        // must take a new file.
        QTemporaryFile probe(QDir(QString::fromStdString(folder.string()))
                                 .filePath(QStringLiteral(".TunerMelvane-XXXXXX")));
        // open() really creates the file, under a unique name in place of the X's; QTemporaryFile
        // removes it again when `probe` is destroyed.
        if (probe.open()) return true;
        if (problem) *problem = file + QStringLiteral(": ") + probe.errorString();
        return false;
    }
    if (problem) *problem = file + QStringLiteral(": ") + QString::fromStdString(error.message());
    return false;
}

bool ProfileCanBeSaved() {
    QString problem;
    if (ProfileIsWritable(&problem)) return true;
    // Uses the same flag as a failed save, so a warning given here also silences the later one.
    ReportUnsaved(problem);
    return false;
}

QUrl HomePageUrl(const QString& address, QString* why) {
    const auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return QUrl();
    };
    // A plain path has no scheme and would be refused below, so an absolute one is turned into a
    // file URL first. A relative path such as "guide.html" stays without a scheme and is refused.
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
    // suffix() is the text after the last dot, so "guide.v2.HTML" counts as html.
    const QString suffix = page.suffix().toLower();
    if (suffix != QLatin1String("html") && suffix != QLatin1String("htm")) {
        return refuse("only http, https and local .html pages are opened");
    }
    // Also refuses a folder whose name ends in .html.
    if (!page.isFile()) return refuse("no such page");
    return url;
}

int ReadProfileInt(const ProfileInt& entry) {
    UserProfile profile;
    return ReadInt(profile, entry);
}

void WriteProfileInt(const ProfileInt& entry, int value) {
    UserProfile profile;
    WriteInt(profile, entry, value);
}

QString ReadProfileString(const ProfileString& entry) {
    UserProfile profile;
    const QString path = PathOf(entry.section, entry.key);
    // Asks contains() rather than testing for empty text, so a stored empty string is returned as
    // it is and not replaced by the default.
    return profile.contains(path) ? profile.value(path).toString()
                                  : QString::fromUtf8(entry.defaultValue);
}

void WriteProfileString(const ProfileString& entry, const QString& value) {
    UserProfile profile;
    profile.setValue(PathOf(entry.section, entry.key), value);
}

void LoadMusicSettings(CDoreme& doreme) {
    UserProfile profile;
    // Division by ten gives exactly the A4 the settings bar sets for the same tenths.
    double freqA4 = ReadInt(profile, profile::kFreqOfA4) / 10.0;
    // Limits A4 instead of resetting it: a stored 3000 means 300.0 Hz and becomes the minimum,
    // whereas the harmonics values below fall back to their defaults.
    if (!(freqA4 > music::kMinFreqA4)) {
        freqA4 = music::kMinFreqA4;
    } else if (!(freqA4 < music::kMaxFreqA4)) {
        freqA4 = music::kMaxFreqA4;
    }
    doreme.m_dFreqA4 = freqA4;
    doreme.m_nInstrument = ReadInt(profile, profile::kInstrument);
    // A note off the keyboard has no "H" marker to click, which is the only way to change it.
    doreme.m_nHarmonicsNote = ReadIntInRange(
        profile, profile::kHarmonics, profile::kMinHarmonicsNote, profile::kMaxHarmonicsNote);
    doreme.m_nHarmonicsKind = ReadIntInRange(
        profile, profile::kHarmonicsKind, profile::kMinHarmonicsKind, profile::kMaxHarmonicsKind);
    doreme.m_bPreciseDetection = LoadPreciseDetection() ? 1 : 0;
}

void StoreMusicSettings(const CDoreme& doreme) {
    UserProfile profile;
    const double freqA4 = doreme.m_dFreqA4;
    // The half makes the cast round instead of cut, so a product that floating point leaves just
    // below a whole number of tenths is not stored one too low.
    WriteInt(profile, profile::kFreqOfA4, static_cast<int>(freqA4 * 10.0 + 0.5));
    WriteInt(profile, profile::kInstrument, doreme.m_nInstrument);
    WriteInt(profile, profile::kHarmonics, doreme.m_nHarmonicsNote);
    WriteInt(profile, profile::kHarmonicsKind, doreme.m_nHarmonicsKind);
}

void StoreFreqA4(double freqA4) {
    WriteProfileInt(profile::kFreqOfA4, static_cast<int>(freqA4 * 10.0 + 0.5));
}

StoredTuning LoadTuningSettings() {
    UserProfile profile;
    StoredTuning stored;
    // Kept aside until a temperament has been loaded; on the other paths stored.root keeps its 0.
    const int root = ReadIntInRange(profile, profile::kTemperamentRoot, 0, kPitchClasses - 1);
    stored.transposition =
        ReadIntInRange(profile, profile::kTransposition, kMinTransposition, kMaxTransposition);
    const QString idPath = PathOf(profile::kTemperament.section, profile::kTemperament.key);
    // Read without the table's default: a missing key gives an empty id, and an id that BuiltIn
    // does not return a temperament for leaves `stored` with its default one.
    const std::string id = profile.value(idPath).toString().toStdString();
    if (id == "scala") {
        const std::string path =
            profile.value(PathOf(profile::kScalaFile.section, profile::kScalaFile.key))
                .toString()
                .toStdString();
        TemperamentArgument read = ParseTemperamentArgument(path);
        if (read.temperament) {
            stored.temperament = std::move(*read.temperament);
            stored.root = root;
            stored.scalaPath = path;
            return stored;
        }
        stored.warning = read.error;
        // Resets the three temperament keys; the transposition read above stays stored and is
        // still returned.
        StoreTemperament("equal", {}, 0);
        return stored;
    }
    if (auto builtIn = Temperament::BuiltIn(id)) {
        stored.temperament = std::move(*builtIn);
        stored.root = root;
    }
    return stored;
}

// The three keys describe one choice, so they go through one UserProfile and are saved together.
void StoreTemperament(const std::string& id, const std::string& scalaPath, int root) {
    UserProfile profile;
    profile.setValue(PathOf(profile::kTemperament.section, profile::kTemperament.key),
                     QString::fromStdString(id));
    profile.setValue(PathOf(profile::kScalaFile.section, profile::kScalaFile.key),
                     QString::fromStdString(scalaPath));
    WriteInt(profile, profile::kTemperamentRoot, root);
}

void StoreTransposition(int semitones) { WriteProfileInt(profile::kTransposition, semitones); }

bool LoadPreciseDetection() { return ReadProfileInt(profile::kPreciseDetection) == 1; }

void StorePreciseDetection(bool precise) {
    WriteProfileInt(profile::kPreciseDetection, precise ? 1 : 0);
}

QRect LoadWindowRect(const QRect& systemDefault) {
    UserProfile profile;
    const int left = ReadInt(profile, profile::kWindowLeft);
    const int top = ReadInt(profile, profile::kWindowTop);
    const int right = ReadInt(profile, profile::kWindowRight);
    const int bottom = ReadInt(profile, profile::kWindowBottom);
    // In 64 bits: the file may hold any two ints, and their difference must not overflow.
    const qint64 width = qint64(right) - left;
    const qint64 height = qint64(bottom) - top;
    // With nothing stored all four edges read as 0, so the width is 0 and the default rectangle is
    // used.
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) {
        return QRect(systemDefault.topLeft(),
                     QSize(systemDefault.width(), profile::kDefaultWindowHeight));
    }
    // Built from point and size because QRect's two-point constructor counts the second corner as
    // inside: left 100 and right 900 must give a width of 800, not 801.
    return QRect(QPoint(left, top), QSize(int(width), int(height)));
}

int ShowStateValue(Qt::WindowStates state) {
    // A window can carry both flags, minimized from the maximized state; it is then recorded as
    // minimized.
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
    WriteInt(profile, profile::kWindowLeft, normalRect.x());
    WriteInt(profile, profile::kWindowTop, normalRect.y());
    // QRect::right() is x + width - 1, so the edge is added up here: x 100 and width 800 store
    // 900.
    WriteInt(profile, profile::kWindowRight, normalRect.x() + normalRect.width());
    WriteInt(profile, profile::kWindowBottom, normalRect.y() + normalRect.height());
    WriteInt(profile, profile::kWindowShow, ShowStateValue(state));
}

// A stored 150 gives 219 and a stored 700 gives 500.
int LoadMasterPaneWidth() {
    // Clamped rather than reset: a pane made a little too narrow or wide stays close to it.
    return std::clamp(ReadProfileInt(profile::kMasterPaneWidth), profile::kMinMasterPaneWidth,
                      profile::kMaxMasterPaneWidth);
}

void StoreMasterPaneWidth(int width) { WriteProfileInt(profile::kMasterPaneWidth, width); }

int LoadScrollPos() { return ReadProfileInt(profile::kScrollPos); }

void StoreScrollPos(int position) { WriteProfileInt(profile::kScrollPos, position); }

int LoadMusicKey() {
    return std::clamp(ReadProfileInt(profile::kMusicKey), profile::kMinMusicKey,
                      profile::kMaxMusicKey);
}

void StoreMusicKey(int key) { WriteProfileInt(profile::kMusicKey, key); }

int LoadVerticalRatio() {
    return std::clamp(ReadProfileInt(profile::kVerticalRatioKey), profile::kMinVerticalRatio,
                      profile::kMaxVerticalRatio);
}

void StoreVerticalRatio(int ratio) { WriteProfileInt(profile::kVerticalRatioKey, ratio); }

QSize LoadViolinDialogSize() {
    UserProfile profile;
    // Each side falls back by itself: with just a width of 300 stored, the result is 300 by 360.
    return QSize(ReadInt(profile, profile::kViolinWidth), ReadInt(profile, profile::kViolinHeight));
}

void StoreViolinDialogSize(const QSize& size) {
    UserProfile profile;
    WriteInt(profile, profile::kViolinWidth, size.width());
    WriteInt(profile, profile::kViolinHeight, size.height());
}

// Each value is limited by itself, so a tempo out of range moves to the nearest limit and leaves
// the rhythm alone.
MetronomeSettings LoadMetronomeSettings() {
    UserProfile profile;
    return {
        std::clamp(ReadInt(profile, profile::kTempo), kMetronomeMinTempo, kMetronomeMaxTempo),
        std::clamp(ReadInt(profile, profile::kRhythm), profile::kMinRhythm, profile::kMaxRhythm)};
}

void StoreMetronomeSettings(const MetronomeSettings& settings) {
    UserProfile profile;
    WriteInt(profile, profile::kTempo, settings.tempo);
    WriteInt(profile, profile::kRhythm, settings.rhythm);
}

QString LoadHomePage(const QString& defaultAddress) {
    UserProfile profile;
    const QString path = PathOf(profile::kHomePage.section, profile::kHomePage.key);
    // The caller's default applies just when the key is absent; a stored empty address stays empty
    // and keeps the page from opening.
    return profile.contains(path) ? profile.value(path).toString() : defaultAddress;
}

void StoreHomePage(const QString& address) { WriteProfileString(profile::kHomePage, address); }

QString LocalPageAddress(const QString& filePath) {
    return filePath.isEmpty() ? QString()
                              : QString::fromUtf8(QUrl::fromLocalFile(filePath).toEncoded());
}

// Padded with zeros to a fixed width, so a given day always has the same text and can be compared
// as a string.
QString ProfileDateText(QDate date) {
    return QString::asprintf("%04d/%02d/%02d", date.year(), date.month(), date.day());
}

bool ShouldOpenHomePageToday(QDate today) {
    // The default "----/--/--" matches no real date, so a new profile counts as not opened yet. A
    // stored date later than today differs as well and gives true.
    return today.isValid() && ReadProfileString(profile::kToday) != ProfileDateText(today);
}

void MarkHomePageOpened(QDate today) {
    if (today.isValid()) {
        WriteProfileString(profile::kToday, ProfileDateText(today));
    }
}

bool IsFirstRunToday(QDate today) {
    // Also false for an invalid date, in which case nothing is stored.
    if (!ShouldOpenHomePageToday(today)) {
        return false;
    }
    // Stored before returning, so a second call on the same day gives false.
    MarkHomePageOpened(today);
    return true;
}
