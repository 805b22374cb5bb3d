/*
 * Takes a setting from a window to the places that use it. A setter typically limits the value or
 * compares it with the current one, puts it in a member or in shared globals such as g_doreme and
 * g_tuning, writes it to the profile if it is kept there, and calls the setting listeners last.
 * The constructor runs the other way, from profile to members and globals, and calls no listener.
 * Getters for values held in globals read them directly, so there is no second copy to keep in
 * step.
 */
#include "platform/CTunerHub.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/Capture.h"
#include "audio/ToneGenerator.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "music/PitchRange.h"
#include "music/Transposition.h"
#include "music/TuningHolder.h"
#include "platform/Profile.h"

namespace {

// Calls each listener that is still there when its turn comes.
template <class Listener, class... Args>
void CallAll(const std::map<int, Listener>& listeners, Args... args) {
    // The ids are copied first because a listener may add or remove entries, which could
    // invalidate an iterator over the map. One added during the round is not called until the
    // next.
    std::vector<int> ids;
    for (const auto& entry : listeners) ids.push_back(entry.first);
    for (int id : ids) {
        const auto it = listeners.find(id);
        if (it == listeners.end()) continue;
        const Listener listener = it->second;  // a copy: the listener may remove itself
        listener(args...);
    }
}

}  // namespace

CTunerHub::CTunerHub()
    : m_musicKey(LoadMusicKey()),
      m_verticalRatio(LoadVerticalRatio()),
      m_response(ReadProfileInt(profile::kResponse)),
      m_history(ReadProfileInt(profile::kHistory) == 1),
      m_inputName(ReadProfileString(profile::kInputSource).toStdString()),
      m_inputChannel(ReadProfileInt(profile::kInputChannel)),
      m_strobe(ReadProfileInt(profile::kStrobe) == 1),
      m_strobePartials(ReadProfileInt(profile::kStrobePartials)) {
    ::SetCaptureInput(m_inputName, m_inputChannel);
    StoredTuning stored = LoadTuningSettings();
    m_temperament = std::move(stored.temperament);
    m_root = stored.root;
    m_scalaPath = std::move(stored.scalaPath);
    m_startupWarning = std::move(stored.warning);
    m_startupFallback = stored.fallback;
    g_tuning.SetTemperament(m_temperament, m_root);
    g_doreme.m_nTransposition = stored.transposition;
}

void CTunerHub::SetFreqA4(double hz) {
    // NaN goes to the low end rather than through the clamp.
    const double limited =
        hz >= music::kMinFreqA4 ? std::min(hz, music::kMaxFreqA4) : music::kMinFreqA4;
    // Rounding goes through tenths: 441.26 becomes 4412.6, then 4413, then 441.3.
    ApplyFreqA4(g_doreme, std::round(limited * 10.0) / 10.0);
    StoreFreqA4(g_doreme.m_dFreqA4);
    Changed(Setting::FreqA4);
}

void CTunerHub::SetTemperament(const ::Temperament& temperament, int root,
                               const std::string& scalaPath) {
    m_temperament = temperament;
    // The root is limited before the tuning and the profile receive it, so all three hold the same
    // value.
    m_root = std::clamp(root, 0, kPitchClasses - 1);
    m_scalaPath = scalaPath;
    g_tuning.SetTemperament(m_temperament, m_root);
    StoreTemperament(m_temperament.Id(), m_scalaPath, m_root);
    Changed(Setting::Temperament);
}

void CTunerHub::SetTransposition(int semitones) {
    g_doreme.m_nTransposition = std::clamp(semitones, kMinTransposition, kMaxTransposition);
    StoreTransposition(g_doreme.m_nTransposition);
    Changed(Setting::Transposition);
}

int CTunerHub::Transposition() const { return g_doreme.m_nTransposition; }

void CTunerHub::SetMusicKey(int key) {
    m_musicKey = std::clamp(key, profile::kMinMusicKey, profile::kMaxMusicKey);
    StoreMusicKey(m_musicKey);
    Changed(Setting::MusicKey);
}

void CTunerHub::SetVerticalRatio(int ratio) {
    m_verticalRatio = std::clamp(ratio, profile::kMinVerticalRatio, profile::kMaxVerticalRatio);
    StoreVerticalRatio(m_verticalRatio);
    Changed(Setting::VerticalRatio);
}

void CTunerHub::SetInstrument(int index) {
    g_doreme.m_nInstrument = index;
    Changed(Setting::Instrument);
}

void CTunerHub::Set3D(bool on) {
    m_3d = on;
    Changed(Setting::Display3D);
}

// Both fields are set before the single notice, so no listener sees a new note with the old kind.
void CTunerHub::SetHarmonics(int note, int kind) {
    g_doreme.m_nHarmonicsNote = note;
    g_doreme.m_nHarmonicsKind = kind;
    Changed(Setting::Harmonics);
}

void CTunerHub::SetPreciseDetection(bool precise) {
    g_doreme.m_bPreciseDetection = precise ? 1 : 0;
    StorePreciseDetection(precise);
    Changed(Setting::Detector);
}

void CTunerHub::SetResponse(int response) {
    // An out-of-range value becomes the default, not the nearest limit. No listener is told;
    // readers get the new value from Response().
    m_response = response >= profile::kResponse.low && response <= profile::kResponse.high
                     ? response
                     : profile::kResponse.defaultValue;
    WriteProfileInt(profile::kResponse, m_response);
}

void CTunerHub::SetHistory(bool on) {
    // Written even when the value is unchanged; only the notice is skipped then.
    WriteProfileInt(profile::kHistory, on ? 1 : 0);
    if (on == m_history) return;
    m_history = on;
    Changed(Setting::History);
}

// The global function needs its leading "::". Unqualified, the name would mean this method, which
// would find the values already equal and return without reaching the capture.
void CTunerHub::SetCaptureInput(const std::string& name, int channel) {
    if (name == m_inputName && channel == m_inputChannel) return;
    m_inputName = name;
    m_inputChannel = channel;
    {
        ProfileBatch batch;
        WriteProfileString(profile::kInputSource, QString::fromStdString(name));
        WriteProfileInt(profile::kInputChannel, channel);
    }
    ::SetCaptureInput(name, channel);
}

bool CTunerHub::IsPreciseDetection() const { return g_doreme.m_bPreciseDetection != 0; }

void CTunerHub::SetLockedNote(int note) {
    // Ignoring an equal value also ends the echo when a listener answers the notice by setting the
    // same note again.
    if (note == g_lockedNote) return;
    g_lockedNote = note;
    Changed(Setting::LockedNote);
}

int CTunerHub::LockedNote() const { return g_lockedNote; }

void CTunerHub::SetToneNote(int note) {
    if (note == g_toneNote) return;
    g_toneNote = note;
    Changed(Setting::ToneNote);
}

int CTunerHub::ToneNote() const { return g_toneNote; }

void CTunerHub::SetPythagorean(bool on) {
    if (on == IsPythagorean()) return;
    g_doreme.m_bPythagorean = on ? 1 : 0;
    Changed(Setting::Pythagorean);
}

void CTunerHub::SetStrobe(bool on) {
    if (on == m_strobe) return;
    m_strobe = on;
    WriteProfileInt(profile::kStrobe, on ? 1 : 0);
    Changed(Setting::Strobe);
}

void CTunerHub::SetStrobePartials(int partials) {
    const int limited =
        partials >= profile::kStrobePartials.low && partials <= profile::kStrobePartials.high
            ? partials
            : profile::kStrobePartials.defaultValue;
    // Compared after limiting, so an out-of-range request while the default is in force counts as
    // no change.
    if (limited == m_strobePartials) return;
    m_strobePartials = limited;
    WriteProfileInt(profile::kStrobePartials, limited);
    Changed(Setting::Strobe);
}

bool CTunerHub::IsPythagorean() const { return g_doreme.m_bPythagorean != 0; }

int CTunerHub::AddSettingListener(SettingListener listener) {
    // Both maps draw on one counter, so an id belongs to one listener only and Remove can try both
    // maps. Ids only grow, which makes the map's order the order of adding.
    m_settingListeners.emplace(m_nextId, std::move(listener));
    return m_nextId++;
}

int CTunerHub::AddResultListener(ResultListener listener) {
    m_resultListeners.emplace(m_nextId, std::move(listener));
    return m_nextId++;
}

void CTunerHub::Remove(int id) {
    m_settingListeners.erase(id);
    m_resultListeners.erase(id);
}

void CTunerHub::PublishResult() { CallAll(m_resultListeners); }

// Runs synchronously. If a listener calls another setter, that inner round finishes first, so
// later listeners hear the newer change before this one.
void CTunerHub::Changed(Setting setting) { CallAll(m_settingListeners, setting); }
