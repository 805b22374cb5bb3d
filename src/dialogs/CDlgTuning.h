#pragma once

#include <QString>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "dialogs/CToolDialog.h"
#include "music/Temperament.h"

class CTunerHub;
class QComboBox;
class QDoubleSpinBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QPushButton;
class QSpinBox;

// The tuning window: temperament and its root key, a Scala file of one's own, the
// transposition of the instrument's part, A4, and a calibration of A4 from a note played
// into the microphone. Every change goes through the hub at once, which stores it and tells
// the displays; the window follows changes made elsewhere (A4 from the settings bar). A
// .scl file dropped on the window loads as from the file chooser. It exists at most once
// (g_pTuningDlg), opened through OpenTuningDialog; closing it destroys it.
class CDlgTuning : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kTemperamentLabelId[] = "1061";
    static constexpr char kTemperamentListId[] = "1062";
    static constexpr char kRootLabelId[] = "1063";
    static constexpr char kRootListId[] = "1064";
    static constexpr char kLoadScalaId[] = "1065";
    static constexpr char kTranspositionLabelId[] = "1066";
    static constexpr char kTranspositionListId[] = "1067";
    static constexpr char kShiftLabelId[] = "1068";
    static constexpr char kShiftSpinId[] = "1069";
    static constexpr char kFreqA4LabelId[] = "1070";
    static constexpr char kFreqA4SpinId[] = "1071";
    static constexpr char kCalibrateId[] = "1072";
    static constexpr char kStatusId[] = "1073";

    // How long calibration listens, and how far (cents) each heard pitch may lie from their
    // median for the note to count as steady.
    static constexpr int kCalibrationMs = 2000;
    static constexpr double kSteadyCents = 5.0;

    CDlgTuning(QWidget* parent, CTunerHub& hub);
    ~CDlgTuning() override;

    // Reads a .scl file and, when it is good, makes it the temperament; a broken one shows
    // the reader's message and changes nothing. True when it was taken.
    bool LoadScalaFile(const QString& path);

    // Calibration: listens to the precise detector's readings that the analysis publishes
    // for it (whichever detector names the notes) until FinishCalibration (the timer calls
    // it after kCalibrationMs), then sets A4 so that the steady note heard reads 0 cents.
    // Silence and noise hold no note and change nothing. True when A4 was set.
    void StartCalibration();
    bool FinishCalibration();
    bool IsCalibrating() const { return m_calibrating; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FillTemperaments();
    void SyncFromHub();
    void OnTemperamentChosen(int index);
    void OnResult();
    void OnChooseScalaFile();

    CTunerHub& m_hub;
    int m_settingListener = 0;
    int m_resultListener = 0;
    // The last Scala file loaded, kept so the list can switch back to it.
    std::optional<Temperament> m_scala;
    std::string m_scalaPath;
    QComboBox* m_temperaments;
    QComboBox* m_roots;
    QComboBox* m_transpositions;
    QSpinBox* m_shift;
    QDoubleSpinBox* m_freqA4;
    QLabel* m_status;
    QTimer m_calibrationTimer;
    bool m_calibrating = false;
    std::vector<double> m_heard;  // reserved once; no allocation per result
    int m_results = 0;
};

// The one open tuning window, null while none is open.
extern CDlgTuning* g_pTuningDlg;

// Creates the window owned by parent on first use; in every case shows it. Returns it.
CDlgTuning* OpenTuningDialog(QWidget* parent, CTunerHub& hub);

// The frequency the heard pitches agree on (their median), or nothing when fewer than four
// were heard, fewer than three quarters of the results held a note, or any lies more than
// steadyCents from the median.
std::optional<double> SteadyFrequency(std::vector<double> heard, int results, double steadyCents);
