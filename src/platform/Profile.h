#pragma once

#include <QDate>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <Qt>

#include <memory>
#include <string>

#include "music/Temperament.h"

class CDoreme;

// The application profile: every persistent setting of the program lives under
// QSettings(kProfileOrganization, kProfileApplication), on Linux
// ~/.config/Vexalo/TunerMelvane.conf. Each key is declared once in the table below; the
// typed functions apply the defaults and the ranges, so no caller reads a raw value.
// Integers that are missing or not a 32-bit number read as their default. Each write is
// saved at once, unless a ProfileBatch is open; when the file cannot be saved, standard
// error says so once per run. Use from the interface thread only.
inline constexpr char kProfileOrganization[] = "Vexalo";
inline constexpr char kProfileApplication[] = "TunerMelvane";

struct ProfileInt {
    const char* section;
    const char* key;
    int defaultValue;
};

struct ProfileString {
    const char* section;
    const char* key;
    const char* defaultValue;
};

namespace profile {

inline constexpr char kSetting[] = "Setting";
inline constexpr char kWindow[] = "Window";
inline constexpr char kMetronome[] = "Metronome";
inline constexpr char kUser[] = "User";
inline constexpr char kGraphView[] = "GraphView";
inline constexpr char kDlgViolin[] = "DlgViolin";

inline constexpr ProfileInt kFreqOfA4{kSetting, "FreqOfA4", 4400};  // tenths of a Hz
inline constexpr ProfileInt kInstrument{kSetting, "Instrument", -1};
inline constexpr ProfileInt kHarmonics{kSetting, "Harmonics", 39};
inline constexpr ProfileInt kHarmonicsKind{kSetting, "HarmonicsKind", 0};
inline constexpr ProfileInt kMusicKey{kSetting, "MusicKey", 0};
inline constexpr ProfileInt kVerticalRatioKey{kSetting, "VerticalRatioKey", 3};
// 0 the classic pitch detector, 1 the precise one.
inline constexpr ProfileInt kPreciseDetection{kSetting, "PreciseDetection", 0};
// A built-in temperament's id, or "scala" for the file in "ScalaFile".
inline constexpr ProfileString kTemperament{kSetting, "Temperament", "equal"};
inline constexpr ProfileString kScalaFile{kSetting, "ScalaFile", ""};
inline constexpr ProfileInt kTemperamentRoot{kSetting, "TemperamentRoot", 0};  // C = 0
// Semitones from concert pitch to the written note.
inline constexpr ProfileInt kTransposition{kSetting, "Transposition", 0};

inline constexpr ProfileInt kWindowLeft{kWindow, "left", 0};
inline constexpr ProfileInt kWindowTop{kWindow, "top", 0};
inline constexpr ProfileInt kWindowRight{kWindow, "right", 0};
inline constexpr ProfileInt kWindowBottom{kWindow, "bottom", 0};
// Written for the record only: the window always opens in its normal state.
inline constexpr ProfileInt kWindowShow{kWindow, "show", 0};
inline constexpr ProfileInt kMasterPaneWidth{kWindow, "materpanewidth", 223};

inline constexpr ProfileInt kTempo{kMetronome, "Tempo", 120};
inline constexpr ProfileInt kRhythm{kMetronome, "Rhythm", 0};

inline constexpr ProfileString kToday{kUser, "Today", "----/--/--"};
// The product's web page; an empty stored value turns the opening off. Its default is
// supplied by the caller (the installed user guide).
inline constexpr ProfileString kHomePage{kUser, "HomePage", ""};

inline constexpr ProfileInt kScrollPos{kGraphView, "ScrollPos", 1160};

inline constexpr ProfileInt kViolinWidth{kDlgViolin, "Width", 246};
inline constexpr ProfileInt kViolinHeight{kDlgViolin, "Height", 360};

inline constexpr int kMinHarmonicsNote = 0;   // A0
inline constexpr int kMaxHarmonicsNote = 87;  // C8
inline constexpr int kMinHarmonicsKind = 0;
inline constexpr int kMaxHarmonicsKind = 1;
// The note panel's meter and note name both end 219 pixels from its left edge (8 + 211): a
// narrower pane hides the note name. A pane wider than 500 (half the default window) would
// leave the spectrum too little room.
inline constexpr int kMinMasterPaneWidth = 219;
inline constexpr int kMaxMasterPaneWidth = 500;
inline constexpr int kMinMusicKey = 0;
inline constexpr int kMaxMusicKey = 12;
inline constexpr int kMinVerticalRatio = 0;
inline constexpr int kMaxVerticalRatio = 6;  // last index of kAmplitudeRatios
inline constexpr int kMinRhythm = 0;
inline constexpr int kMaxRhythm = 6;
inline constexpr int kDefaultWindowHeight = 400;

// Values of "show", as the frame's show state is recorded.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;

}  // namespace profile

// Everything read and written while it exists goes through one copy of the profile, saved
// once when it goes away: the exit's many stores make one write of the file. Nested
// batches join the outer one.
class ProfileBatch {
public:
    ProfileBatch();
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

private:
    struct Pending;
    std::unique_ptr<Pending> m_pending;
};

QString ProfileFilePath();
// Whether the profile's folder exists or can be made and takes a new file; if not,
// `problem` says where and why ("PATH: Permission denied").
bool ProfileIsWritable(QString* problem = nullptr);
// The same, and when it is not, standard error says so (once per run, as for a failed save).
bool ProfileCanBeSaved();

// The address to open for a stored "HomePage": http and https addresses with a host, and
// existing local .html/.htm pages (as file:// addresses or absolute paths). Anything else
// (other schemes, other files, options) gives an empty QUrl and `why` says why.
QUrl HomePageUrl(const QString& address, QString* why = nullptr);

int ReadProfileInt(const ProfileInt& entry);
void WriteProfileInt(const ProfileInt& entry, int value);
QString ReadProfileString(const ProfileString& entry);
void WriteProfileString(const ProfileString& entry, const QString& value);

// Start-up: A4 (tenths of a Hz, limited to 400.0..480.0), instrument, harmonics note (0..87,
// else 39) and kind (0..1, else 0), and the detector (LoadPreciseDetection) into `doreme`.
// The caller rebuilds the note table.
void LoadMusicSettings(CDoreme& doreme);
// Exit: "FreqOfA4" (A4 x 10 + 0.5, truncated), "Instrument", "Harmonics", "HarmonicsKind".
// The detector is not among them: it is stored when it is chosen.
void StoreMusicSettings(const CDoreme& doreme);

// "FreqOfA4" alone, when A4 is chosen (A4 x 10 rounded).
void StoreFreqA4(double freqA4);

// The stored tuning: the temperament (equal for an unknown id), its root (0..11, else C),
// the Scala file it was read from (empty for a built-in one) and the transposition
// (-24..24, else 0). A Scala file that is gone or broken gives equal temperament, the stored
// keys are reset to it so the next start does not say so again, and `warning` says why.
struct StoredTuning {
    Temperament temperament;
    int root = 0;
    std::string scalaPath;
    int transposition = 0;
    std::string warning;
};
StoredTuning LoadTuningSettings();
// "Temperament" (the id), "ScalaFile" (the path, empty for a built-in one), "TemperamentRoot".
void StoreTemperament(const std::string& id, const std::string& scalaPath, int root);
void StoreTransposition(int semitones);

// "PreciseDetection": 1 is the precise detector; 0 and every other stored value the classic.
bool LoadPreciseDetection();
void StorePreciseDetection(bool precise);

// The main window's normal rectangle. A stored rectangle without area (or wider than an
// int) means none was stored: the result is then `systemDefault` with its height set to
// 400. The caller fits it to the screens (FitWindowToScreens).
QRect LoadWindowRect(const QRect& systemDefault);
// Main window destruction: "left", "top", "right", "bottom" of the normal (restored)
// rectangle, right and bottom exclusive, then "show".
void StoreWindowPlacement(const QRect& normalRect, Qt::WindowStates state);
int ShowStateValue(Qt::WindowStates state);
// The note panel's width, limited to kMinMasterPaneWidth..kMaxMasterPaneWidth.
int LoadMasterPaneWidth();
void StoreMasterPaneWidth(int width);

int LoadScrollPos();
void StoreScrollPos(int position);
int LoadMusicKey();  // 0..12
void StoreMusicKey(int key);
// 0..6, so it can index kAmplitudeRatios directly.
int LoadVerticalRatio();
void StoreVerticalRatio(int ratio);

QSize LoadViolinDialogSize();
void StoreViolinDialogSize(const QSize& size);

struct MetronomeSettings {
    int tempo;   // 30..300 beats per minute
    int rhythm;  // meter index 0..6
};
MetronomeSettings LoadMetronomeSettings();
void StoreMetronomeSettings(const MetronomeSettings& settings);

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
