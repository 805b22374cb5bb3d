#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>

class CMeter;
class CStrobe;
class PublicationWatch;
class CTunerHub;

// The note panel, the main window's left pane: the tuning meter, the detected note in a
// colour that tells how well it is in tune, the product title and the version line that
// opens the product's web page. It owns the audio input: the first panel shown in the
// process starts capture and watches the analysis, and every new publication (and every
// change of the input's state) goes out through the hub, which refreshes this panel and every
// other display of it (the violin dialog, the scale training, the spectrum).
//
// With the hub's strobe setting on, the strobe takes the meter's place (the needle returns
// when it is off), and the live passes run its tracks, with the precise detector whichever
// is chosen: the first time in a run that this overrides the classic detector, a line in the
// strobe says so until the strobe is hidden or the precise detector chosen.
//
// Controls are children named by their ids: "1000" meter, "1076" strobe, "1035" note name,
// "1005" title, "1036" version line. A key press of Enter or Space on the panel or its controls is
// swallowed, so it never presses the meter.
class CMelvaneDlg : public QWidget {
public:
    // Control ids (object names).
    static constexpr char kMeterId[] = "1000";
    static constexpr char kStrobeId[] = "1076";
    static constexpr char kNoteNameId[] = "1035";
    static constexpr char kTitleId[] = "1005";
    static constexpr char kVersionId[] = "1036";

    explicit CMelvaneDlg(QWidget* parent = nullptr);
    ~CMelvaneDlg() override;

    QSize sizeHint() const override;

    // The hub that fans each result out; the panel listens to it too. Without one the panel
    // refreshes only itself.
    void SetHub(CTunerHub* hub);

    // Opens the product's web page; the main frame sets it. Called when the version line is
    // clicked; empty = nothing happens.
    std::function<void()> openHomePage;
    // Opens the violin tuning dialog; the main frame sets it. Called when the meter is
    // clicked while the violin is the instrument.
    std::function<void()> openViolinDialog;

    CMeter* Meter() const { return m_meter; }
    CStrobe* Strobe() const { return m_strobe; }
    QLabel* NoteText() const { return m_noteText; }

    // The capture notification (the input lost or back): OnCaptureData, then the displays.
    void OnCaptureNotification();
    // A new publication: out through the hub, or to this panel alone without one.
    void OnPublication();
    // The display half of the notification alone. While the input is lost the note name
    // shows its placeholder text.
    void RefreshDisplays();

    // Capture is started by the first panel shown in the process; tests make the next
    // shown panel the first again.
    static void ResetFirstShowForTesting();
    // The strobe's notice is given once a run; tests give it again.
    static void ResetStrobeNoticeForTesting();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnMeterClicked();
    void UpdateMeterCursor();
    void ApplyStrobe();

    std::unique_ptr<PublicationWatch> m_publicationWatch;
    CTunerHub* m_hub = nullptr;
    int m_resultListener = 0;
    int m_settingListener = 0;
    CMeter* m_meter;
    CStrobe* m_strobe;
    QLabel* m_noteText;
    QLabel* m_title;
    QLabel* m_version;
};

// The note name the displays show for the published result: the placeholder while the input
// is lost, empty while the newest pass named no note.
QString DisplayedNoteName();
// The same, named as the transposing instrument's part writes it (concert note + the
// transposition); the note panel shows this one.
QString DisplayedWrittenNoteName();

// Colour of the note name for a deviation in cents: green below 15 cents either way,
// orange below 30, red from 30 and for a value that is not a number.
QColor NoteTextColour(double cents);

// Arial bold for a font described by its cell height in pixels (ascent plus descent, as
// the window layouts give most of their fonts).
QFont ArialBoldForCellHeight(int cellHeight);
