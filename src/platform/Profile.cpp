/*
 * Reads and writes settings through short-lived UserProfile objects, each of which opens the
 * settings file and saves on destruction if it wrote to it. An open ProfileBatch diverts writes
 * into a shared map that reads consult first, and its destructor puts them into the file with one
 * save. When the file cannot be opened, values go to a map in memory instead. These maps are
 * globals without a lock, which is why calls must stay on one thread.
 */
#include "platform/Profile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "music/CDoreme.h"
#include "music/TemperamentArgument.h"
#include "platform/ProfileFile.h"

namespace {

QString PathOf(const char* section, const char* key) {
    return QString::fromLatin1(section) + QLatin1Char('/') + QString::fromLatin1(key);
}

// While a ProfileBatch exists, writes wait here and reads look here first. (A QSettings
// object kept for the batch would save itself from the event loop whenever it changed.)
std::map<QString, QVariant>* s_pending = nullptr;
// The settings file already said to be unsaveable: once per run, as a run has one file.
QString s_unsavedReportedFor;

// What this run stored while the settings file must not be touched: read back for the rest
// of the run, never saved. Kept per file, so another profile starts empty.
struct Unsaved {
    QString file;
    std::map<QString, QVariant> values;
};
Unsaved s_unsaved;

std::map<QString, QVariant>& UnsavedValues() {
    const QString file = ProfileFilePath();
    // A changed path discards the old values for good: going back to the first file later starts
    // empty again.
    if (s_unsaved.file != file) s_unsaved = {file, {}};
    return s_unsaved.values;
}

void ReportUnsaved(const QString& problem) {
    const QString file = ProfileFilePath();
    if (s_unsavedReportedFor == file) return;
    s_unsavedReportedFor = file;
    std::cerr << "tuner-melvane: settings cannot be saved to " << problem.toStdString() << "\n";
}

// The settings file, or nullptr when it must not be touched; then standard error says once
// that the settings cannot be saved.
std::unique_ptr<QSettings> OpenSettings() {
    auto settings = OpenProfileFile();
    if (!settings) {
        const QString problem = ProfileFileProblem();
        // An opening can fail without a stated problem; the message then names at least the file.
        ReportUnsaved(problem.isEmpty() ? ProfileFilePath() : problem);
    }
    return settings;
}

// Saves what `settings` holds now; says once per run on standard error when it cannot.
void SaveAndReport(QSettings& settings) {
    settings.sync();
    // Only a failed access is reported here. The sync has to come first, since it does the writing
    // that sets this status.
    if (settings.status() != QSettings::AccessError) return;
    QString problem;
    // QSettings gives no reason for the failure, so the folder is probed for one. If the probe
    // succeeds, the general wording is all that can be said.
    if (ProfileIsWritable(&problem)) {
        problem = settings.fileName() + QStringLiteral(": the file could not be written");
    }
    ReportUnsaved(problem);
}

// One access to the settings. A read looks in the open batch, then in the file, or in the unsaved
// values when there is no file to use. A write goes to the first of these that is available.
class UserProfile {
public:
    UserProfile() : m_settings(OpenSettings()) {}
    ~UserProfile() {
        // Writes made during a batch leave m_written false, so this object saves nothing and the
        // batch's destructor does it.
        if (m_written && m_settings) SaveAndReport(*m_settings);
    }
    QVariant value(const QString& key) const {
        if (s_pending) {
            const auto it = s_pending->find(key);
            if (it != s_pending->end()) return it->second;
        }
        if (m_settings) return m_settings->value(key);
        const auto& unsaved = UnsavedValues();
        const auto it = unsaved.find(key);
        return it == unsaved.end() ? QVariant() : it->second;
    }
    bool contains(const QString& key) const {
        // A key waiting in the batch counts as stored although the file may not have it yet, which
        // keeps this in step with value().
        if (s_pending && s_pending->count(key)) return true;
        return m_settings ? m_settings->contains(key) : UnsavedValues().count(key) > 0;
    }
    void setValue(const QString& key, const QVariant& value) {
        if (s_pending) {
            (*s_pending)[key] = value;
        } else if (m_settings) {
            m_settings->setValue(key, value);
            m_written = true;
        } else {
            UnsavedValues()[key] = value;
        }
    }

private:
    std::unique_ptr<QSettings> m_settings;
    bool m_written = false;
};

// The one reading of an integer entry: missing or not a number is the default, and a value
// outside the range is what the entry says.
int ReadInt(const UserProfile& profile, const ProfileInt& entry) {
    const QVariant value = profile.value(PathOf(entry.section, entry.key));
    bool ok = false;
    // Wider than an int first: Qt would wrap 4294967296 round to 0.
    const qlonglong wide = value.toLongLong(&ok);
    if (!value.isValid() || !ok || wide < INT_MIN || wide > INT_MAX) return entry.defaultValue;
    const int number = static_cast<int>(wide);
    if (number >= entry.low && number <= entry.high) return number;
    // A stored music key of 15 is clamped to 12, while a harmonics note of 90 is reset to its
    // default of 39.
    if (entry.outOfRange == OutOfRange::kClamp) return std::clamp(number, entry.low, entry.high);
    return entry.defaultValue;
}

// Stores the number unchecked: the entry's range is applied on reading, so an out-of-range value
// stays in the file as written.
void WriteInt(UserProfile& profile, const ProfileInt& entry, int value) {
    profile.setValue(PathOf(entry.section, entry.key), value);
}

QString ReadString(const UserProfile& profile, const ProfileString& entry,
                   const QString& fallback) {
    const QString path = PathOf(entry.section, entry.key);
    // Tests for presence rather than for an empty text, so that a stored empty text is returned as
    // it is and does not turn into the fallback.
    return profile.contains(path) ? profile.value(path).toString() : fallback;
}

QString ReadString(const UserProfile& profile, const ProfileString& entry) {
    return ReadString(profile, entry, QString::fromUtf8(entry.defaultValue));
}

void WriteString(UserProfile& profile, const ProfileString& entry, const QString& value) {
    profile.setValue(PathOf(entry.section, entry.key), value);
}

}  // namespace

struct ProfileBatch::Pending {
    std::map<QString, QVariant> values;
};

ProfileBatch::ProfileBatch() {
    // Only the outermost batch owns a map. A nested one keeps m_pending null, and its destructor
    // then does nothing, leaving the values to the outer batch.
    if (!s_pending) {
        m_pending = std::make_unique<Pending>();
        s_pending = &m_pending->values;
    }
}

ProfileBatch::~ProfileBatch() {
    if (!m_pending) return;
    // Cleared before anything else, since the map dies with this object and later reads and writes
    // must not reach it.
    s_pending = nullptr;
    if (m_pending->values.empty()) return;
    const auto settings = OpenSettings();
    if (!settings) {
        // Without a usable file the batch's values join the unsaved ones, so the rest of the run
        // still reads them back.
        for (auto& [key, value] : m_pending->values) UnsavedValues()[key] = std::move(value);
        return;
    }
    for (const auto& [key, value] : m_pending->values) settings->setValue(key, value);
    SaveAndReport(*settings);
}

// Finds out by trying, which has a side effect: a missing folder is created and stays. The probe
// file is removed again when `probe` goes out of scope.
bool ProfileIsWritable(QString* problem) {
    const QString file = ProfileFilePath();
    if (const QString refused = ProfileFileProblem(); !refused.isEmpty()) {
        if (problem) *problem = refused;
        return false;
    }
    const std::filesystem::path folder = QFileInfo(file).absolutePath().toStdString();
    std::error_code error;
    // The overload taking an error code reports a failure through `error` instead of throwing; a
    // folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (!error) {
        // Saving writes a new file beside the old one and renames it over: the folder itself
        // must take a new file.
        QTemporaryFile probe(QDir(QString::fromStdString(folder.string()))
                                 .filePath(QStringLiteral(".TunerMelvane-XXXXXX")));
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
    // Shares the once-per-run mark with failed saves, so whichever comes first prints and the
    // other stays silent.
    ReportUnsaved(problem);
    return false;
}

int ReadProfileInt(const ProfileInt& entry) {
    UserProfile profile;
    return ReadInt(profile, entry);
}

void WriteProfileInt(const ProfileInt& entry, int value) {
    UserProfile profile;
    WriteInt(profile, entry, value);
}

QString ReadProfileString(const ProfileString& entry, const QString& fallback) {
    UserProfile profile;
    return ReadString(profile, entry, fallback);
}

QString ReadProfileString(const ProfileString& entry) {
    UserProfile profile;
    return ReadString(profile, entry);
}

void WriteProfileString(const ProfileString& entry, const QString& value) {
    UserProfile profile;
    WriteString(profile, entry, value);
}

// One UserProfile serves all the reads, so the file is opened once. The fields are set directly
// and nothing derived from them is recalculated.
void LoadMusicSettings(CDoreme& doreme) {
    UserProfile profile;
    // Division by ten gives exactly the A4 the settings bar sets for the same tenths.
    doreme.m_dFreqA4 = ReadInt(profile, profile::kFreqOfA4) / 10.0;
    doreme.m_nInstrument = ReadInt(profile, profile::kInstrument);
    doreme.m_nHarmonicsNote = ReadInt(profile, profile::kHarmonics);
    doreme.m_nHarmonicsKind = ReadInt(profile, profile::kHarmonicsKind);
    doreme.m_bPreciseDetection = ReadInt(profile, profile::kPreciseDetection) == 1 ? 1 : 0;
}

void StoreMusicSettings(const CDoreme& doreme) {
    UserProfile profile;
    const double freqA4 = doreme.m_dFreqA4;
    // The cast truncates, so adding 0.5 makes it round: a product that lands just below 4413 would
    // otherwise be stored as 4412.
    WriteInt(profile, profile::kFreqOfA4, static_cast<int>(freqA4 * 10.0 + 0.5));
    WriteInt(profile, profile::kInstrument, doreme.m_nInstrument);
    WriteInt(profile, profile::kHarmonics, doreme.m_nHarmonicsNote);
    WriteInt(profile, profile::kHarmonicsKind, doreme.m_nHarmonicsKind);
}

void StoreFreqA4(double freqA4) {
    WriteProfileInt(profile::kFreqOfA4, static_cast<int>(freqA4 * 10.0 + 0.5));
}

// Reads the raw keys first, then turns the id into a temperament. Each path that finds none leaves
// stored.temperament as constructed and the root at 0, even if another root was stored, while the
// transposition is kept in every case.
StoredTuning LoadTuningSettings() {
    StoredTuning stored;
    int root = 0;
    std::string id;
    std::string path;
    {
        // The inner block closes this profile before StoreTemperament may open another one for the
        // same file.
        UserProfile profile;
        root = ReadInt(profile, profile::kTemperamentRoot);
        stored.transposition = ReadInt(profile, profile::kTransposition);
        id = ReadString(profile, profile::kTemperament).toStdString();
        path = ReadString(profile, profile::kScalaFile).toStdString();
    }
    if (id == "scala") {
        if (path.empty()) {
            stored.fallback = TuningFallback::kNoScalaFile;
            stored.warning = "no Scala file is named in the settings";
        } else {
            // Read as a scale whatever the file is called: the console's words for an unknown
            // temperament have no place here.
            TemperamentArgument read = ReadScalaTemperament(path);
            if (read.temperament) {
                stored.temperament = std::move(*read.temperament);
                stored.root = root;
                stored.scalaPath = path;
                return stored;
            }
            stored.fallback = TuningFallback::kScalaFileRefused;
            stored.warning = read.error;
        }
        // Overwrites all three temperament keys, so the Scala path and the stored root are lost.
        // The reason survives only in the result's fallback and warning.
        StoreTemperament("equal", {}, 0);
        return stored;
    }
    // An unknown id fails here without a warning, and unlike a refused Scala file it leaves the
    // stored keys alone.
    if (auto builtIn = Temperament::BuiltIn(id)) {
        stored.temperament = std::move(*builtIn);
        stored.root = root;
    }
    return stored;
}

// The three keys describe one choice and are written through one profile, so they are saved
// together. Writing the path even when it is empty clears the one left by an earlier Scala file.
void StoreTemperament(const std::string& id, const std::string& scalaPath, int root) {
    UserProfile profile;
    WriteString(profile, profile::kTemperament, QString::fromStdString(id));
    WriteString(profile, profile::kScalaFile, QString::fromStdString(scalaPath));
    WriteInt(profile, profile::kTemperamentRoot, root);
}

void StoreTransposition(int semitones) { WriteProfileInt(profile::kTransposition, semitones); }

bool LoadPreciseDetection() { return ReadProfileInt(profile::kPreciseDetection) == 1; }

// Stores exactly 0 or 1, the entry's whole range; any other number would read back as the default
// 0.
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
    // With nothing stored all four edges read 0, so the width is 0 and the default is used. Edges
    // of -1500000000 and 1500000000 give 3000000000, more than an int holds, and are rejected too.
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) {
        return QRect(systemDefault.topLeft(),
                     QSize(systemDefault.width(), profile::kDefaultWindowHeight));
    }
    // Built from a size because the stored right and bottom are exclusive: left 100 and right 1100
    // give a width of 1000. QRect's constructor from two points takes the second as inclusive and
    // would make it 1001.
    return QRect(QPoint(left, top), QSize(int(width), int(height)));
}

int ShowStateValue(Qt::WindowStates state) {
    // The states are flags and can be set together; a window that is both minimized and maximized
    // is recorded as minimized.
    if (state & Qt::WindowMinimized) {
        return profile::kShowMinimized;
    }
    if (state & Qt::WindowMaximized) {
        return profile::kShowMaximized;
    }
    return profile::kShowNormal;
}

void StoreWindowPlacement(const QRect& normalRect, Qt::WindowStates state) {
    // One profile for all five values, so the edges of a rectangle reach the file in one save and
    // not one by one.
    UserProfile profile;
    // Right and bottom one past the last pixel, so width = right - left on reading.
    WriteInt(profile, profile::kWindowLeft, normalRect.x());
    WriteInt(profile, profile::kWindowTop, normalRect.y());
    WriteInt(profile, profile::kWindowRight, normalRect.x() + normalRect.width());
    WriteInt(profile, profile::kWindowBottom, normalRect.y() + normalRect.height());
    WriteInt(profile, profile::kWindowShow, ShowStateValue(state));
}

int LoadMasterPaneWidth() { return ReadProfileInt(profile::kMasterPaneWidth); }

// A width of 600 is stored as it is and reads back as 500, the upper end of the entry's range.
void StoreMasterPaneWidth(int width) { WriteProfileInt(profile::kMasterPaneWidth, width); }

int LoadScrollPos() { return ReadProfileInt(profile::kScrollPos); }

void StoreScrollPos(int position) { WriteProfileInt(profile::kScrollPos, position); }

int LoadMusicKey() { return ReadProfileInt(profile::kMusicKey); }

void StoreMusicKey(int key) { WriteProfileInt(profile::kMusicKey, key); }

int LoadVerticalRatio() { return ReadProfileInt(profile::kVerticalRatioKey); }

void StoreVerticalRatio(int ratio) { WriteProfileInt(profile::kVerticalRatioKey, ratio); }

QSize LoadViolinDialogSize() {
    UserProfile profile;
    // Each side falls back to its own default, so a stored width of 300 without a height gives 300
    // by 360.
    return QSize(ReadInt(profile, profile::kViolinWidth), ReadInt(profile, profile::kViolinHeight));
}

void StoreViolinDialogSize(const QSize& size) {
    UserProfile profile;
    WriteInt(profile, profile::kViolinWidth, size.width());
    WriteInt(profile, profile::kViolinHeight, size.height());
}

MetronomeSettings LoadMetronomeSettings() {
    UserProfile profile;
    // The order of the values must match the members of MetronomeSettings: both are ints, so a
    // swap would compile unnoticed.
    return {ReadInt(profile, profile::kTempo), ReadInt(profile, profile::kRhythm)};
}

void StoreMetronomeSettings(const MetronomeSettings& settings) {
    UserProfile profile;
    WriteInt(profile, profile::kTempo, settings.tempo);
    WriteInt(profile, profile::kRhythm, settings.rhythm);
}
