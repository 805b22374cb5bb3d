#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

#include <climits>
#include <memory>
#include <string>

#include "analysis/PartialMeasurement.h"
#include "audio/MetronomeEngine.h"
#include "music/PitchRange.h"
#include "music/Temperament.h"
#include "music/Transposition.h"
#include "music/TuningFallback.h"
#include "platform/ProfileFile.h"

class CDoreme;

// The application profile: every persistent setting of the program lives under
// QSettings(kProfileOrganization, kProfileApplication), on Linux
// ~/.config/Vexalo/TunerMelvane.conf, opened only through ProfileFile.h. Each setting is one
// entry of the table below: its section, key, default, range and what a stored value outside
// the range does. Every read goes through ReadProfileInt / ReadProfileString (the typed
// functions further down use them), so no caller reads a raw value; a new setting is one
// entry. Integers that are missing or not a 32-bit number read as their default. Each write
// is saved at once, unless a ProfileBatch is open; when the file cannot be saved, standard
// error says so once per run. Use from the interface thread only.

// What a stored integer outside its entry's range reads as.
enum class OutOfRange {
    kReset,  // the default
    kClamp,  // the nearer end of the range
};

struct ProfileInt {
    const char* section;
    const char* key;
    int defaultValue;
    int low = INT_MIN;
    int high = INT_MAX;
    OutOfRange outOfRange = OutOfRange::kReset;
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

// Tenths of a Hz. Files of earlier versions hold 435.0..445.0; beyond the accepted concert
// pitches a value is held at the nearer end.
inline constexpr ProfileInt kFreqOfA4{
    kSetting,          "FreqOfA4", 4400, music::kMinFreqA4Tenths, music::kMaxFreqA4Tenths,
    OutOfRange::kClamp};
inline constexpr ProfileInt kInstrument{kSetting, "Instrument", -1};
// A note off the keyboard has no "H" marker to click, which is the only way to change it.
inline constexpr ProfileInt kHarmonics{kSetting, "Harmonics", 39, 0, 87};  // A0..C8
inline constexpr ProfileInt kHarmonicsKind{kSetting, "HarmonicsKind", 0, 0, 1};
inline constexpr ProfileInt kMusicKey{kSetting, "MusicKey", 0, 0, 12, OutOfRange::kClamp};
// An index into kAmplitudeRatios.
inline constexpr ProfileInt kVerticalRatioKey{kSetting, "VerticalRatioKey", 3, 0,
                                              6,        OutOfRange::kClamp};
// 0 the classic pitch detector, 1 the precise one; anything else is the classic one.
inline constexpr ProfileInt kPreciseDetection{kSetting, "PreciseDetection", 0, 0, 1};
// How much the precise detector's needle and number are smoothed: 0 Fast, 1 Normal, 2 Steady.
inline constexpr ProfileInt kResponse{kSetting, "Response", 1, 0, 2};
// 1 shows the pitch of the last seconds under the spectrum; anything else hides it.
inline constexpr ProfileInt kHistory{kSetting, "History", 0, 0, 1};
// A built-in temperament's id (an unknown one is equal), or "scala" for the file in
// "ScalaFile".
inline constexpr ProfileString kTemperament{kSetting, "Temperament", "equal"};
inline constexpr ProfileString kScalaFile{kSetting, "ScalaFile", ""};
inline constexpr ProfileInt kTemperamentRoot{kSetting, "TemperamentRoot", 0, 0,
                                             kPitchClasses - 1};  // C = 0
// Semitones from concert pitch to the written note.
inline constexpr ProfileInt kTransposition{kSetting, "Transposition", 0, kMinTransposition,
                                           kMaxTransposition};

// The input recorded, by the sound server's name for it (empty: the server's default), and
// which of its channels (1-based; 0: all mixed).
inline constexpr ProfileString kInputSource{kSetting, "InputSource", ""};
inline constexpr ProfileInt kInputChannel{kSetting, "InputChannel", 0, 0, 32};

// The strobe in the meter's place (1) or the needle (0), and how many partials it shows.
inline constexpr ProfileInt kStrobe{kSetting, "Strobe", 0, 0, 1};
inline constexpr ProfileInt kStrobePartials{kSetting, "StrobePartials", 4, 1, kMaxPartials};

inline constexpr ProfileInt kWindowLeft{kWindow, "left", 0};
inline constexpr ProfileInt kWindowTop{kWindow, "top", 0};
inline constexpr ProfileInt kWindowRight{kWindow, "right", 0};
inline constexpr ProfileInt kWindowBottom{kWindow, "bottom", 0};
// Written for the record only: the window always opens in its normal state.
inline constexpr ProfileInt kWindowShow{kWindow, "show", 0};
// The note panel's meter and note name both end 219 pixels from its left edge (8 + 211): a
// narrower pane hides the note name. A pane wider than 500 (half the default window) would
// leave the spectrum too little room. Clamped rather than reset: a pane made a little too
// narrow or wide stays close to it.
inline constexpr ProfileInt kMasterPaneWidth{kWindow, "materpanewidth",  223, 219,
                                             500,     OutOfRange::kClamp};

inline constexpr ProfileInt kTempo{kMetronome,         "Tempo",           120, kMetronomeMinTempo,
                                   kMetronomeMaxTempo, OutOfRange::kClamp};
inline constexpr ProfileInt kRhythm{kMetronome, "Rhythm",        0,
                                    0,          kMeterCount - 1, OutOfRange::kClamp};

// The local date of the day's opening of the web page (see HomePage.h).
inline constexpr ProfileString kToday{kUser, "Today", "----/--/--"};
// The product's web page; an empty stored value turns the opening off. Its default is
// supplied by the caller (the installed user guide).
inline constexpr ProfileString kHomePage{kUser, "HomePage", ""};

// The scroll bar, not the profile, limits a position past the end.
inline constexpr ProfileInt kScrollPos{kGraphView, "ScrollPos", 1160};

// The screens limit the size (FitSizeToScreen).
inline constexpr ProfileInt kViolinWidth{kDlgViolin, "Width", 246};
inline constexpr ProfileInt kViolinHeight{kDlgViolin, "Height", 360};

// The ranges the windows also hold their controls to.
inline constexpr int kMinMasterPaneWidth = kMasterPaneWidth.low;
inline constexpr int kMaxMasterPaneWidth = kMasterPaneWidth.high;
inline constexpr int kMinMusicKey = kMusicKey.low;
inline constexpr int kMaxMusicKey = kMusicKey.high;
inline constexpr int kMinVerticalRatio = kVerticalRatioKey.low;
inline constexpr int kMaxVerticalRatio = kVerticalRatioKey.high;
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

// Whether the profile's folder exists or can be made and takes a new file, and the settings
// file, if there is one, is a regular file; if not, `problem` says where and why
// ("PATH: Permission denied", "PATH: not a regular file").
bool ProfileIsWritable(QString* problem = nullptr);
// The same, and when it is not, standard error says so (once per run, as for a failed save).
bool ProfileCanBeSaved();

// The stored value with the entry's range applied.
int ReadProfileInt(const ProfileInt& entry);
void WriteProfileInt(const ProfileInt& entry, int value);
// The stored text, or `fallback` when none is stored (an empty stored text is a text).
QString ReadProfileString(const ProfileString& entry, const QString& fallback);
// The stored text, or the entry's default.
QString ReadProfileString(const ProfileString& entry);
void WriteProfileString(const ProfileString& entry, const QString& value);

// Start-up: A4, instrument, harmonics note and kind, and the detector (LoadPreciseDetection)
// into `doreme`, each as its entry says.
// The caller rebuilds the note table.
void LoadMusicSettings(CDoreme& doreme);
// Exit: "FreqOfA4" (A4 x 10 + 0.5, truncated), "Instrument", "Harmonics", "HarmonicsKind".
// The detector is not among them: it is stored when it is chosen.
void StoreMusicSettings(const CDoreme& doreme);

// "FreqOfA4" alone, when A4 is chosen (A4 x 10 rounded).
void StoreFreqA4(double freqA4);

// The stored tuning: the temperament (equal for an unknown id), its root, the Scala file it
// was read from (empty for a built-in one) and the transposition. A Scala file that is not
// named, gone or broken gives equal temperament, the stored keys are reset to it so the next
// start does not say so again, `fallback` says which, and `warning` says why in the file's
// own words ("PATH: not a regular file").
struct StoredTuning {
    Temperament temperament;
    int root = 0;
    std::string scalaPath;
    int transposition = 0;
    TuningFallback fallback = TuningFallback::kNone;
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
int LoadMasterPaneWidth();
void StoreMasterPaneWidth(int width);

int LoadScrollPos();
void StoreScrollPos(int position);
int LoadMusicKey();
void StoreMusicKey(int key);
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
