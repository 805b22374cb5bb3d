#pragma once

#include <functional>
#include <map>

// The interface thread's meeting point. Settings that several windows change (A4, key,
// vertical ratio, instrument, 3D display, harmonics, pitch detector) go through one entry
// point each, which
// updates the music settings and the note table, marks the grid for a rebuild, stores what
// is stored at once, and then tells every listener. Each analysis result reaches every
// display that shows it through the same object, so windows never call each other.
//
// The shell owns the one hub and hands it to the displays and tool windows it creates. Use
// it from the interface thread only.
class CTunerHub {
public:
    enum class Setting {
        FreqA4,
        MusicKey,
        VerticalRatio,
        Instrument,
        Display3D,
        Harmonics,
        Detector
    };
    using SettingListener = std::function<void(Setting)>;
    using ResultListener = std::function<void()>;

    // Key and vertical ratio come from the profile (limited to their ranges).
    CTunerHub();

    // A4 in Hz: the note table is rebuilt. Stored at exit with the other music settings.
    void SetFreqA4(double hz);
    // Degree 1 of the numbered notation, 0..12; stored as "MusicKey" at once.
    void SetMusicKey(int key);
    // Index into the amplitude ratios, 0..6; stored as "VerticalRatioKey" at once.
    void SetVerticalRatio(int ratio);
    // Row of the instrument table, -1 for none. Stored at exit.
    void SetInstrument(int index);
    void Set3D(bool on);
    // Fundamental 0..87 whose harmonics are marked, and 0 by order / 1 by interval. Stored
    // at exit.
    void SetHarmonics(int note, int kind);
    // The precise pitch detector (true) or the classic one; the analysis takes it from its
    // next pass. Stored as "PreciseDetection" at once; start-up loads it with the other
    // music settings.
    void SetPreciseDetection(bool precise);

    int MusicKey() const { return m_musicKey; }
    int VerticalRatio() const { return m_verticalRatio; }
    bool Is3D() const { return m_3d; }
    bool IsPreciseDetection() const;

    // Listeners are called in the order they were added; the id removes one again. A
    // listener may remove itself (or another) while it is called.
    int AddSettingListener(SettingListener listener);
    int AddResultListener(ResultListener listener);
    void Remove(int id);

    // A new analysis result was published: every result listener shows it.
    void PublishResult();

private:
    void Changed(Setting setting);

    int m_musicKey = 0;
    int m_verticalRatio = 3;
    bool m_3d = false;
    int m_nextId = 1;
    std::map<int, SettingListener> m_settingListeners;
    std::map<int, ResultListener> m_resultListeners;
};
