#pragma once

#include <functional>
#include <map>
#include <string>

#include "music/Temperament.h"
#include "music/TuningFallback.h"

// The interface thread's meeting point. Settings that several windows change (A4, key,
// vertical ratio, instrument, 3D display, harmonics, pitch detector, temperament,
// transposition) go through one entry point each, which
// updates the music settings and the note table, stores what is stored at once, and then
// tells every listener (the spectrum view rebuilds its grid when it is told). So do the
// values several windows hand to the analysis and the tone (the locked note, the tone's
// note, the Pythagorean strings): each entry point tells the listeners only of a change. Each
// analysis result reaches every display that shows it through the same object, so windows never
// call each other.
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
        Detector,
        Temperament,
        Transposition,
        LockedNote,
        ToneNote,
        Pythagorean,
        History,
        Strobe
    };
    using SettingListener = std::function<void(Setting)>;
    using ResultListener = std::function<void()>;

    // Key, vertical ratio, temperament, root and transposition come from the profile
    // (limited to their ranges) and the tuning is applied. A stored Scala file that cannot be
    // read any more gives equal temperament, the stored choice is reset, and
    // StartupWarning() says why.
    CTunerHub();

    // A4 in Hz, limited to 400.0..480.0 and rounded to 0.1: the note table and the tuning are
    // rebuilt. Stored at once, and again at exit with the other music settings.
    void SetFreqA4(double hz);
    // A built-in temperament, or a Scala file's (with the path it came from), on a root key
    // 0..11 (C = 0): the tuning is rebuilt with A4 kept. Stored at once.
    void SetTemperament(const ::Temperament& temperament, int root,
                        const std::string& scalaPath = {});
    // Written note = concert note + semitones, limited to -24..24. Stored at once.
    void SetTransposition(int semitones);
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
    // How much the window smooths the precise detector's readings: 0 Fast, 1 Normal, 2
    // Steady (anything else is Normal). The window takes it with its next result; stored as
    // "Response" at once, and read back by the constructor.
    void SetResponse(int response);
    // Whether the window shows the pitch of the last seconds under the spectrum. Stored as
    // "History" at once, and read back by the constructor.
    void SetHistory(bool on);
    // The input recorded, by the server's name for it (empty: the server's default), and one
    // of its channels (1-based; 0: all mixed). The capture takes it at once; stored at once.
    // The constructor hands the stored choice to the capture.
    void SetCaptureInput(const std::string& name, int channel);
    // The note the analysis is locked to, or -1 for none; the analysis takes it from its next
    // pass. Not stored.
    void SetLockedNote(int note);
    // The note the reference tone sounds; a playing tone takes it from its next buffer.
    void SetToneNote(int note);
    // Whether the violin's open strings G3, D4 and E5 sound and read in Pythagorean tuning.
    void SetPythagorean(bool on);
    // The strobe in the note panel's meter place, and how many partials it shows (1..8;
    // anything else is 4). Both stored at once and read back by the constructor; the
    // listeners hear Setting::Strobe for either.
    void SetStrobe(bool on);
    void SetStrobePartials(int partials);

    int MusicKey() const { return m_musicKey; }
    int VerticalRatio() const { return m_verticalRatio; }
    bool Is3D() const { return m_3d; }
    bool IsPreciseDetection() const;
    int Response() const { return m_response; }
    bool IsHistory() const { return m_history; }
    const ::Temperament& CurrentTemperament() const { return m_temperament; }
    int Root() const { return m_root; }
    // The file a Scala temperament was read from; empty for a built-in one.
    const std::string& ScalaPath() const { return m_scalaPath; }
    int Transposition() const;
    const std::string& CaptureInputName() const { return m_inputName; }
    int CaptureInputChannel() const { return m_inputChannel; }
    int LockedNote() const;
    int ToneNote() const;
    bool IsPythagorean() const;
    bool IsStrobe() const { return m_strobe; }
    int StrobePartials() const { return m_strobePartials; }
    // Why the stored temperament could not be used at construction; empty when it could.
    const std::string& StartupWarning() const { return m_startupWarning; }
    TuningFallback StartupFallback() const { return m_startupFallback; }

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
    int m_response = 1;
    bool m_history = false;
    std::string m_inputName;
    int m_inputChannel = 0;
    bool m_strobe = false;
    int m_strobePartials = 4;
    ::Temperament m_temperament;
    int m_root = 0;
    std::string m_scalaPath;
    std::string m_startupWarning;
    TuningFallback m_startupFallback = TuningFallback::kNone;
    int m_nextId = 1;
    std::map<int, SettingListener> m_settingListeners;
    std::map<int, ResultListener> m_resultListeners;
};
