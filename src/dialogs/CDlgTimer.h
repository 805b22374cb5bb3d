#pragma once

#include <QString>
#include <QTimer>

#include "dialogs/CToolDialog.h"

class CTimerIndicator;
class CTunerHub;
class QComboBox;
class QPushButton;

// The alarm: the reference tone of A5.
inline constexpr int kAlarmNote = 60;

// The count-down timer window. The user picks hours, minutes and seconds and presses Start;
// the indicator counts the time down once a second and at zero the alarm sounds (the
// reference tone of kAlarmNote) until the indicator is clicked or the window closes. Pause
// stops the count and, showing "Restart", resumes it. A count never goes below zero: a
// Start with nothing chosen is ignored, and a finished count has nothing to pause.
// It exists at most once (g_pTimerDlg), opened through OpenTimerDialog; closing it
// destroys it.
//
// Controls are children named by their ids: "1050" the indicator, "1051" hours (0..11),
// "1052" minutes, "1053" seconds (0..59), "1055".."1057" their labels, "1001" Start,
// "1002" Pause/Restart. Enter and Escape do nothing here.
class CDlgTimer : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kIndicatorId[] = "1050";
    static constexpr char kHoursId[] = "1051";
    static constexpr char kMinutesId[] = "1052";
    static constexpr char kSecondsId[] = "1053";
    static constexpr char kHoursLabelId[] = "1055";
    static constexpr char kMinutesLabelId[] = "1056";
    static constexpr char kSecondsLabelId[] = "1057";
    static constexpr char kStartId[] = "1001";
    static constexpr char kPauseId[] = "1002";

    // Ready to count one hour; the alarm's note goes through the hub, which outlives the
    // window.
    CDlgTimer(QWidget* parent, CTunerHub& hub);
    ~CDlgTimer() override;

    // What the buttons and the indicator do.
    void OnStart();
    void OnPause();
    void OnIndicatorClicked();
    // One timeout of the tick timer; nothing while that timer is off.
    void OnTick();

    int Total() const { return m_nTotal; }
    int Remaining() const { return m_nRemaining; }
    bool IsPaused() const { return m_bPaused != 0; }
    // The 1000 ms timer whose timeouts are the ticks; it runs only while counting.
    const QTimer& TickTimer() const { return m_tickTimer; }
    CTimerIndicator* Indicator() const { return m_indicator; }

private:
    // Stops the count and silences the tone; the first call does it.
    void Finish();

    int m_nTotal = 3600;
    int m_nRemaining = 3600;
    int m_bPaused = 0;
    QString m_strPause;
    QString m_strRestart;
    CTimerIndicator* m_indicator;
    QComboBox* m_comboHours;
    QComboBox* m_comboMinutes;
    QComboBox* m_comboSeconds;
    QPushButton* m_buttonPause = nullptr;
    QTimer m_tickTimer;
    bool m_bFinished = false;
    CTunerHub& m_hub;
};

// The one open timer window, null while none is open.
extern CDlgTimer* g_pTimerDlg;

// Creates the window owned by parent on first use; in every case shows it. Returns it.
CDlgTimer* OpenTimerDialog(QWidget* parent, CTunerHub& hub);
