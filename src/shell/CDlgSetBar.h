#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class CGraphView;
class CTunerHub;
class QComboBox;
class QLabel;
class QPushButton;

// The settings bar: a strip over the top of the spectrum view with the four everyday
// settings (key, amplitude, A4, instrument) and the buttons of the tool windows. The view
// shows it when the pointer touches its top edge; it paints no background, so the spectrum
// stays visible beneath it. It hides itself on the eleventh one-second tick the pointer
// spends outside it. Every choice goes through the hub, which stores what is stored at once
// and tells the windows that show it.
//
// Controls are children named by their ids: labels "1039" "1040" "1009" "1010", lists
// "1038" (key), "1041" (amplitude), "1043" (A4), "1044" (instrument), buttons "1011"
// metronome, "1012" microphone volume ("Set"), "1034" MP3 player, "1037" violin scale
// training, "1042" timer, "1047" tuning, "1048" the notes of the session. The A4 list holds
// 435.0..445.0; an A4 chosen elsewhere outside them shows as one more item for as long as it is
// chosen.
class CDlgSetBar : public QWidget {
public:
    static constexpr int kHeight = 80;
    static constexpr int kHideAfterTicks = 10;  // hidden on the tick after the tenth outside

    // Control ids (object names).
    static constexpr char kBarId[] = "177";
    static constexpr char kKeyLabelId[] = "1039";
    static constexpr char kAmplitudeLabelId[] = "1040";
    static constexpr char kFreqA4LabelId[] = "1009";
    static constexpr char kInstrumentLabelId[] = "1010";
    static constexpr char kKeyListId[] = "1038";
    static constexpr char kAmplitudeListId[] = "1041";
    static constexpr char kFreqA4ListId[] = "1043";
    static constexpr char kInstrumentListId[] = "1044";
    static constexpr char kMetronomeButtonId[] = "1011";
    static constexpr char kMicVolumeButtonId[] = "1012";
    static constexpr char kPlayerButtonId[] = "1034";
    static constexpr char kScaleTrainingButtonId[] = "1037";
    static constexpr char kTimerButtonId[] = "1042";
    static constexpr char kTuningButtonId[] = "1047";
    static constexpr char kNotesButtonId[] = "1048";

    CDlgSetBar(CGraphView* view, CTunerHub& hub);
    ~CDlgSetBar() override;

    // Selects the view's key and amplitude, which may have changed since the last showing.
    void SyncWithView();
    // What the view does before each showing: sync, cover its top 80 pixels, show.
    void ShowOverView();

    // The tool buttons; an empty one does nothing.
    std::function<void()> openMetronome;
    std::function<void()> openMicVolume;
    std::function<void()> openPlayer;
    std::function<void()> openScaleTraining;
    std::function<void()> openTimer;
    std::function<void()> openTuning;
    std::function<void()> openNotes;

    int HideCount() const { return m_nHideCount; }
    // The one-second tick, callable by tests.
    void OnTick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QLabel* AddLabel(const char* id, int x, int y, int w, int h);
    QComboBox* AddList(const char* id, QLabel* label, int x, int y, int w, int h);
    // Selects the current A4, adding or dropping the extra item it may need.
    void SyncFreqA4();
    QPushButton* AddButton(const char* id, const QString& text, int x, int y, int w, int h,
                           std::function<void()>* action);

    CGraphView* m_view;
    CTunerHub& m_hub;
    QComboBox* m_key = nullptr;
    QComboBox* m_amplitude = nullptr;
    QComboBox* m_freqA4 = nullptr;
    QComboBox* m_instrument = nullptr;
    QTimer m_timer;
    int m_nHideCount = 0;
    int m_hubListener = 0;
    // Followed from enter and leave rather than read from the global pointer position,
    // which some desktops (Wayland) do not give out.
    bool m_pointerInside = false;
};
