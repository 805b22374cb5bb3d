#pragma once

#include <QTimer>

#include "dialogs/CToolDialog.h"

class QButtonGroup;
class QLineEdit;
class QSlider;

// The metronome window: the tempo in large digits, a slider and "+"/"-" to change it, seven
// push-like radio buttons for the meter, Start and Stop for the click track of g_metronome.
// Every change goes into g_metronome at once, but the loop is rendered (and the tempo and
// meter stored in the profile) only 200 ms after the last of a series of changes, so a drag
// across the slider renders once. Closing or destroying the window stops the metronome and
// stores a change still waiting. It exists at most once (g_pTempeoDlg), opened through
// OpenTempoDialog.
//
// Controls are children named by their ids: "1012" the tempo group, "1013" the tempo,
// "1034" "+", "1035" "-", "1043" the slider, "1021" the meter group, "1014".."1020" the
// meters "1" to "6", "1001" Start, "1008" Stop. Enter and Escape do nothing here.
class CTempeoDlg : public CToolDialog {
    // A class name of its own, under which the application keeps the window's palette.
    Q_OBJECT

public:
    // Control ids (object names).
    static constexpr char kTempoGroupId[] = "1012";
    static constexpr char kTempoId[] = "1013";
    static constexpr char kUpId[] = "1034";
    static constexpr char kDownId[] = "1035";
    static constexpr char kSliderId[] = "1043";
    static constexpr char kMeterGroupId[] = "1021";
    static constexpr char kMeter1Id[] = "1014";
    static constexpr char kMeter2Id[] = "1015";
    static constexpr char kMeter3Id[] = "1016";
    static constexpr char kMeter4Id[] = "1017";
    static constexpr char kMeter32Id[] = "1018";
    static constexpr char kMeter23Id[] = "1019";
    static constexpr char kMeter6Id[] = "1020";
    static constexpr char kStartId[] = "1001";
    static constexpr char kStopId[] = "1008";
    // The meter buttons in the order of the meter table.
    static constexpr const char* kMeterIds[] = {kMeter1Id,  kMeter2Id,  kMeter3Id, kMeter4Id,
                                                kMeter32Id, kMeter23Id, kMeter6Id};

    // Shows g_metronome's tempo and meter and readies the engine for them (the loop is
    // rendered, nothing plays).
    explicit CTempeoDlg(QWidget* mainWindow);
    ~CTempeoDlg() override;

    int Tempo() const { return m_nTempo; }
    int Meter() const { return m_nMeter; }

    // Whether a change waits for its render.
    bool RenderPending() const { return m_renderTimer.isActive(); }
    // The single-shot 200 ms timer each change restarts.
    const QTimer& RenderTimer() const { return m_renderTimer; }
    // The render: the loop for the current tempo and meter, then both into the profile.
    // The timer calls it 200 ms after the last change.
    void OnRenderTimer();
    // A change still waiting is rendered and stored now, so the profile holds what the
    // window shows; without one, nothing happens.
    void StorePendingChange();

private:
    void OnSliderMoved(int position);
    void Step(int delta);
    void OnMeterClicked(int meter);
    void RestartRenderTimer();
    void ShowTempo();
    // Stores a waiting change and silences the metronome; the first call does it.
    void Finish();

    int m_nTempo = 120;
    int m_nMeter = 0;
    QLineEdit* m_editTempo;
    QSlider* m_slider;
    QButtonGroup* m_meters;
    QTimer m_renderTimer;
    bool m_bFinished = false;
};

// The one open metronome window, null while none is open.
extern CTempeoDlg* g_pTempeoDlg;

// Creates the window owned by the main window on first use (the engine starts from
// g_metronome's tempo and meter); in every case shows it. Returns it.
CTempeoDlg* OpenTempoDialog(QWidget* mainWindow);
