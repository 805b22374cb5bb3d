#pragma once

#include <QPointer>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/CToolDialog.h"
#include "platform/CMicVolume.h"

class CaptureLevelMonitor;
class CGraphView;
class CTunerHub;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

// The recording level and input ("Set"): a list of the capture sources by description (the
// default first, marked), the chosen source's volume on a slider from 0 to full scale, for a
// source with several channels a choice of one of them (or all mixed), the "3D" switch of the
// spectrum graph and the "Precise detection" choice of the pitch detector.
//
// The slider follows the server every 200 ms, so a change made elsewhere shows; while the
// user holds it the refresh pauses, and its value is written when it is let go. Keys and
// the wheel write each step at once, having no letting go. The same refresh brings the
// list up to date when sources come, go or arrive late, showing the chosen one while it
// exists. Choosing a source or a channel records it at once, through the hub, which stores
// it by the source's name; the default entry stores no name, so it follows the server's
// default. Everything is read from a CaptureLevelMonitor, so neither opening nor the refresh
// ever waits for the server; failures are silent. "3D" goes through the hub and repaints the
// view. "Precise detection" goes through the hub, which applies and stores it at once; so
// does "Response", which only the precise detector's display uses and which is therefore
// greyed while the classic detector is chosen. It
// exists at most once (g_pMicVolumeDlg), opened through OpenMicVolumeDialog; closing it
// destroys it.
//
// Controls are children named by their ids: "32789" the group, "1042" the list, "1043" the
// slider, "1045" "3D", "1046" "Precise detection", "1047" the channel, "1048" "Response"
// (Fast, Normal, Steady) with its label "1049", "1060" "History" (through the hub, which
// shows or hides the History view and stores it at once). Enter and Escape do nothing.
//
// A row at the bottom holds "Strobe" ("1074"), which puts the strobe in the note panel's
// meter place, and the partials it shows, 1..8 ("1075", label "1078"), both through the
// hub, which stores them at once; under them the "Partials" line ("1077") shows the newest
// inharmonicity B measured and how many partials it came from (measured while the strobe is
// shown), kept between notes.
class CDlgMicVolume : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kGroupId[] = "32789";
    static constexpr char kMixerListId[] = "1042";
    static constexpr char kLevelSliderId[] = "1043";
    static constexpr char kDisplay3DId[] = "1045";
    static constexpr char kPreciseId[] = "1046";
    static constexpr char kChannelListId[] = "1047";
    static constexpr char kResponseListId[] = "1048";
    static constexpr char kResponseLabelId[] = "1049";
    static constexpr char kHistoryId[] = "1060";
    static constexpr char kStrobeId[] = "1074";
    static constexpr char kStrobePartialsId[] = "1075";
    static constexpr char kStrobePartialsLabelId[] = "1078";
    static constexpr char kPartialsLineId[] = "1077";

    // A null monitor means a new one on the environment's sound server. Opening waits a
    // moment at most for the monitor's first list, so a normal server fills the list at
    // once. The "3D" box starts from the view's m_b3D, "Precise detection" from the detector
    // in use.
    CDlgMicVolume(CGraphView* view, CTunerHub& hub,
                  std::shared_ptr<CaptureLevelMonitor> monitor = nullptr);
    ~CDlgMicVolume() override;

    // Brings the list up to date and shows the chosen source's volume; the timer's work.
    void Refresh();
    // Whether the slider is held with the pointer, which pauses the refresh.
    bool SliderHeld() const;
    const CMicVolume& Mixer() const { return m_mixer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateList();
    void ShowVolume();
    void UpdateChannels();
    void OnInputChosen();
    void OnChannelChosen();
    void WriteSlider(int value);
    void On3DClicked();
    void OnPreciseClicked();
    void OnResponseChosen();
    void OnHistoryClicked();
    void ShowPartialsLine();

    CMicVolume m_mixer;
    QPointer<CGraphView> m_pGraphView;
    CTunerHub& m_hub;
    QGroupBox* m_group;
    QComboBox* m_comboMixer;
    QSlider* m_slider;
    QCheckBox* m_check3D;
    QCheckBox* m_checkPrecise;
    QComboBox* m_comboChannel;
    QLabel* m_labelResponse;
    QComboBox* m_comboResponse;
    QCheckBox* m_checkHistory;
    QCheckBox* m_checkStrobe;
    QLabel* m_labelStrobePartials;
    QComboBox* m_comboStrobePartials;
    QLabel* m_partialsLine;
    int m_resultListener = 0;
    // Beside m_mixer's lists, in the same order: each source's server name and channels.
    std::vector<std::string> m_inputNames;
    std::vector<int> m_inputChannels;
    std::string m_listedDefault;
    QTimer m_timer;
    int m_b3DCheck = 0;
    // The left button went down on the slider and has not come up yet.
    bool m_bPointerOnSlider = false;
};

// The one open recording-level window, null while none is open.
extern CDlgMicVolume* g_pMicVolumeDlg;

// Creates the window owned by view on first use; in every case shows it. Returns it.
CDlgMicVolume* OpenMicVolumeDialog(CGraphView* view, CTunerHub& hub);
