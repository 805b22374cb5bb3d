#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <functional>

class CMeter;

// The note panel, the main window's left pane: the tuning meter, the detected note in a
// colour that tells how well it is in tune, the product title and the version line that
// opens the product's web page. It owns the audio input: the first panel shown in the
// process starts capture, and every capture notification refreshes its displays and those
// of the violin tuning dialog while that is open.
//
// Controls are children named by their ids: "1000" meter, "1035" note name, "1005" title,
// "1036" version line. A key press of Enter or Space on the panel or its controls is
// swallowed, so it never presses the meter.
class CMelvaneDlg : public QWidget {
public:
    explicit CMelvaneDlg(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // Opens the product's web page; the main frame sets it. Called when the version line is
    // clicked; empty = nothing happens.
    std::function<void()> openHomePage;

    CMeter* Meter() const { return m_meter; }
    QLabel* NoteText() const { return m_noteText; }

    // The capture notification: hands the finished buffers over (OnCaptureData), then
    // shows the most recently published result here and in the violin tuning dialog.
    void OnCaptureNotification();
    // The display half of the notification alone. While the input is lost the note name
    // shows its placeholder text.
    void RefreshDisplays();

    // Capture is started by the first panel shown in the process; tests make the next
    // shown panel the first again.
    static void ResetFirstShowForTesting();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnMeterClicked();
    void UpdateMeterCursor();

    CMeter* m_meter;
    QLabel* m_noteText;
    QLabel* m_title;
    QLabel* m_version;
};

// Colour of the note name for a deviation in cents: green below 15 cents either way,
// orange below 30, red from 30 and for a value that is not a number.
QColor NoteTextColour(double cents);

// Arial bold for a font described by its cell height in pixels (ascent plus descent, as
// the window layouts give most of their fonts).
QFont ArialBoldForCellHeight(int cellHeight);
