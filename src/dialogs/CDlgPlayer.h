#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

#include "dialogs/CToolDialog.h"

class CFilePlayThread;
class QAbstractButton;
class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLabel;
class QSlider;
class QTimer;
class PlayerWindowTarget;

// The time a play position (in bytes of PCM data) stands for, as "mm:ss.hh": minutes may
// grow past two digits, hundredths are cut, not rounded. "--:--.--" while no file is
// loaded; "00:00.00" for a format without a block alignment or a rate, which a malformed
// file can declare.
QString FormatPlayTime(uint64_t bytes, bool loaded, uint16_t blockAlign, uint32_t samplesPerSec);

// The file player window: OPEN, PLAY, PAUSE and STOP picture buttons, a position slider and
// the play time. It owns a playback thread from its creation until it closes, talks to it
// only by posting requests, and shows what the thread reports. While a file plays, the
// analysis hears the file instead of the microphone. Files come from the file chooser or
// are dropped from a file manager.
//
// Controls are children named by their ids: "1027" OPEN, "1028" PLAY, "1029" PAUSE,
// "1030" STOP (pictures, named for screen readers by those words), "1031" the slider (a
// position in bytes of the decoded file), "1033" the time text. PLAY, PAUSE and STOP are
// enabled exactly while the thread holds a file. Enter and Escape do nothing.
class CDlgPlayer : public CToolDialog {
public:
    // Control ids (object names).
    static constexpr char kOpenId[] = "1027";
    static constexpr char kPlayId[] = "1028";
    static constexpr char kPauseId[] = "1029";
    static constexpr char kStopId[] = "1030";
    static constexpr char kPositionId[] = "1031";
    static constexpr char kTimeId[] = "1033";

    explicit CDlgPlayer(QWidget* parent);
    ~CDlgPlayer() override;

    // Asks for the file OPEN opens; an empty answer opens nothing. By default the desktop's
    // file chooser, modal and without a parent window.
    std::function<QString()> chooseFile;

    // Has the thread load path (and answer this window); nothing once the thread has ended.
    // PLAY, PAUSE and STOP are off until the thread says what it loaded.
    void OpenPlayerFile(const QString& path);
    // FormatPlayTime for the thread's current file.
    QString FormatPlayTime(uint64_t bytes) const;

    // What the playback thread tells the window, on the interface thread.
    void OnFileOpened(int kind, uint64_t length);
    void OnPlayPosition(uint64_t position, uint64_t length);
    void OnPlayEnded(uint64_t length);

    // The playback thread, null once the window has closed.
    const std::shared_ptr<CFilePlayThread>& Thread() const { return m_thread; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnOpen();
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnTimer();
    void OnSliderPressed();
    void OnSliderReleased();
    void EndThread();
    void SetTimeText(const QString& text);
    void SetSliderRange(uint64_t length);
    void SetSliderBytes(uint64_t bytes);
    uint64_t SliderBytes() const;

    std::shared_ptr<CFilePlayThread> m_thread;
    std::shared_ptr<PlayerWindowTarget> m_target;
    QAbstractButton* m_buttonOpen;
    QAbstractButton* m_buttonPlay;
    QAbstractButton* m_buttonPause;
    QAbstractButton* m_buttonStop;
    QSlider* m_slider;
    QLabel* m_labelTime;
    QTimer* m_timer;
    QString m_strTime;
    // The file length the slider's range was last set for, and how many bytes one slider
    // step covers (a power of two, so the range fits a slider's int even for long files).
    uint64_t m_nSliderLength = 0;
    int m_nSliderShift = 0;
    // The files of the drag over the window, as they were when it entered.
    QList<QUrl> m_dragUrls;
    bool m_bSliderHeld = false;
    bool m_bClosing = false;
};

// The one open player window, null while none is open.
extern CDlgPlayer* g_pPlayerDlg;
// The playback thread of the open player window, null while none is open.
extern std::shared_ptr<CFilePlayThread> g_playerThread;

// Creates the window (and its playback thread) owned by parent on first use; in every case
// shows it. Returns it.
CDlgPlayer* OpenPlayerDialog(QWidget* parent);

// The default of CDlgPlayer::chooseFile: an open dialog for MP3 and WAV files.
QString ChoosePlayerFile();
