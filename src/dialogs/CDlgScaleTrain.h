#pragma once

#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

#include "dialogs/CToolDialog.h"

class CNoteListBox;
class CTunerHub;
class CViolinStrings;
class QComboBox;
class QLabel;
class QPushButton;

// The violin scale training: a major or pentatonic scale in one of twelve keys, listed in
// numbered notation beside a fingerboard picture of the key's degrees. Start counts down
// 3, 2, 1; then every note sounds as the reference tone for a second, a second of silence
// follows, and a second later the last analysis result judges it: the right note shows its
// deviation in cents, another "(NG)". The end shows the average deviation, or "NG" after a
// miss. A 1000 ms clock drives it all. It exists at most once (g_pScaleTrainDlg), opened
// through OpenScaleTrainDialog; closing it silences the tone and destroys it.
//
// Controls are children named by their ids: "1034" the picture, "1047" the list, "1048" the
// countdown and final text, "1039" and "1045" the labels of "1038" the key list and "1040"
// the scale list, "1001" Start, "1008" Stop. Enter and Escape do nothing here.
class CDlgScaleTrain : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kPictureId[] = "1034";
    static constexpr char kListId[] = "1047";
    static constexpr char kStatusId[] = "1048";
    static constexpr char kKeyLabelId[] = "1039";
    static constexpr char kKeyListId[] = "1038";
    static constexpr char kScaleLabelId[] = "1045";
    static constexpr char kScaleListId[] = "1040";
    static constexpr char kStartId[] = "1001";
    static constexpr char kStopId[] = "1008";

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Opens on C major. The hub tells it when each analysis result arrives.
    CDlgScaleTrain(QWidget* parent, CTunerHub& hub);
    ~CDlgScaleTrain() override;

    // Refills the list and the picture's key shift for key 0..11 and kind 0 (major) or 1
    // (pentatonic); every result reads "-". Anything else changes nothing.
    void FillScaleList(int key, int kind);

    // One second of the exercise, as the clock delivers it; nothing while none runs.
    void OnTick();

    // -3 at Start, counting ticks; a note n is sounded at step 3n and judged at 3n + 2.
    int Step() const { return m_nStep; }
    // The sum of the judged notes' |cents| so far; -1 after a miss.
    int CentsSum() const { return m_nCentsSum; }
    bool IsRunning() const { return m_timer.isActive(); }
    const QTimer& Timer() const { return m_timer; }

    // What "now" is for the timing below; the steady clock unless a test or benchmark
    // supplies another.
    void SetClock(Clock clock);
    // How old the analysis result was at the last judgement, in milliseconds, from its
    // arrival through the hub to the judging tick; -1 before the first judgement or when
    // no result had arrived by then.
    double LastJudgedPassAgeMs() const { return m_dLastJudgedAgeMs; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnSelectionChanged();
    void OnStart();
    void OnStop();
    void Judge(int n, int note);
    void SetStatus(const QString& text);

    CTunerHub& m_hub;
    int m_resultListener = 0;
    Clock m_clock;
    bool m_bResultSeen = false;
    std::chrono::steady_clock::time_point m_lastResult{};
    double m_dLastJudgedAgeMs = -1.0;

    CViolinStrings* m_picture;
    CNoteListBox* m_list;
    QLabel* m_status;
    QComboBox* m_comboKey;
    QComboBox* m_comboScale;
    QPushButton* m_start;
    QPushButton* m_stop;
    QTimer m_timer;

    int m_nStep = -3;
    int m_nCentsSum = 0;
    QString m_strAverageFormat;
    QString m_strCentSuffix;
};

// The one open scale training window, null while none is open.
extern CDlgScaleTrain* g_pScaleTrainDlg;

// Creates the window owned by parent on first use; in every case shows it. Returns it.
CDlgScaleTrain* OpenScaleTrainDialog(QWidget* parent, CTunerHub& hub);
