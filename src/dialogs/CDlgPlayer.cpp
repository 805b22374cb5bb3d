#include "dialogs/CDlgPlayer.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <array>
#include <climits>

#include "audio/CFilePlayThread.h"
#include "dialogs/PlayerArtwork.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"

CDlgPlayer* g_pPlayerDlg = nullptr;
std::shared_ptr<CFilePlayThread> g_playerThread;

// The window as the playback thread sees it. The thread may hold it after the window is
// gone; it then tells the thread so, and the thread's notices go nowhere.
class PlayerWindowTarget : public PlaybackListener {
public:
    explicit PlayerWindowTarget(CDlgPlayer* window) : m_window(window) {}
    bool IsAlive() const override { return !m_window.isNull(); }
    void OnOpened(int kind, uint64_t length) override {
        if (m_window) m_window->OnFileOpened(kind, length);
    }
    void OnPosition(uint64_t position, uint64_t length) override {
        if (m_window) m_window->OnPlayPosition(position, length);
    }
    void OnEnded(uint64_t length, bool) override {
        if (m_window) m_window->OnPlayEnded(length);
    }
    // The thread has already said why; the window stays as it is.
    void OnFailed(uint32_t) override {}

private:
    QPointer<CDlgPlayer> m_window;
};

namespace {

constexpr int kTickMs = 100;
// Each tick moves the player's feed on; the precise detector's passes come every 1024
// samples (23 ms), and a feed moved only every 100 ms would give several of them one block.
constexpr int kPreciseTickMs = 20;
const QString kZeroTime = QStringLiteral("00:00.00");

// A button that is nothing but its picture for the state it is in. It has no visible text;
// screen readers and tooltips know it by its name.
class CPictureButton : public QAbstractButton {
public:
    CPictureButton(QWidget* parent, const char* id, const char* name, PlayerButton kind,
                   const QRect& rect)
        : QAbstractButton(parent), m_kind(kind) {
        setObjectName(QString::fromLatin1(id));
        setAccessibleName(QString::fromLatin1(name));
        setToolTip(QString::fromLatin1(name));
        setGeometry(rect);
    }
    QSize sizeHint() const override { return QSize(kPlayerPictureSize, kPlayerPictureSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ButtonLook look = !isEnabled() ? ButtonLook::Disabled
                                : isDown()   ? ButtonLook::Pressed
                                             : ButtonLook::Normal;
        const qreal scale = devicePixelRatioF();
        if (scale != m_scale) {
            m_scale = scale;
            for (QImage& picture : m_pictures) picture = QImage();
        }
        QImage& picture = m_pictures[size_t(look)];
        if (picture.isNull()) picture = PlayerPicture(m_kind, look, scale);
        // At the top left, as the pictures were always placed on their buttons.
        QPainter(this).drawImage(QPoint(0, 0), picture);
    }

private:
    PlayerButton m_kind;
    qreal m_scale = 0;
    std::array<QImage, 3> m_pictures;
};

// The position slider, telling the window when the mouse takes hold of it (before the
// slider moves) and when it lets go (after the slider has its new position).
class CPositionSlider : public QSlider {
public:
    explicit CPositionSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}
    std::function<void()> onPressed;
    std::function<void()> onReleased;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onPressed) onPressed();
        QSlider::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSlider::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && onReleased) onReleased();
    }
};

}  // namespace

QString FormatPlayTime(uint64_t bytes, bool loaded, uint16_t blockAlign, uint32_t samplesPerSec) {
    if (!loaded) return QStringLiteral("--:--.--");
    if (blockAlign == 0 || samplesPerSec == 0) return kZeroTime;
    // Whole hundredths counted in integers: the same cut as taking the fraction of the
    // seconds in floating point, without that losing a hundredth to rounding (10.29 s
    // would read 10.28).
    const uint64_t hundredths = bytes * 100 / (uint64_t(blockAlign) * samplesPerSec);
    const uint64_t seconds = hundredths / 100;
    return QString::asprintf("%02llu:%02llu.%02llu", static_cast<unsigned long long>(seconds / 60),
                             static_cast<unsigned long long>(seconds % 60),
                             static_cast<unsigned long long>(hundredths % 100));
}

CDlgPlayer::CDlgPlayer(QWidget* parent)
    : CToolDialog(parent),
      m_buttonOpen(
          new CPictureButton(this, kOpenId, "OPEN", PlayerButton::Open, DluRect(2, 3, 14, 13))),
      m_buttonPlay(
          new CPictureButton(this, kPlayId, "PLAY", PlayerButton::Play, DluRect(18, 3, 14, 13))),
      m_buttonPause(
          new CPictureButton(this, kPauseId, "PAUSE", PlayerButton::Pause, DluRect(34, 3, 14, 13))),
      m_buttonStop(
          new CPictureButton(this, kStopId, "STOP", PlayerButton::Stop, DluRect(50, 3, 14, 13))),
      m_slider(new CPositionSlider(this)),
      m_labelTime(new QLabel(kZeroTime, this)),
      m_timer(new QTimer(this)),
      m_strTime(kZeroTime) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString caption = UiText(TextId::kPlayerCaption);
    setWindowTitle(caption);
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(191), DluY(39));

    connect(m_buttonOpen, &QAbstractButton::clicked, this, [this] { OnOpen(); });
    connect(m_buttonPlay, &QAbstractButton::clicked, this, [this] { OnPlay(); });
    connect(m_buttonPause, &QAbstractButton::clicked, this, [this] { OnPause(); });
    connect(m_buttonStop, &QAbstractButton::clicked, this, [this] { OnStop(); });

    auto* slider = static_cast<CPositionSlider*>(m_slider);
    slider->setObjectName(QLatin1String(kPositionId));
    slider->setGeometry(DluRect(46, 20, 138, 12));
    slider->setTickPosition(QSlider::NoTicks);
    // A slider has no visible text of its own to be named by.
    slider->setAccessibleName(caption);
    slider->onPressed = [this] { OnSliderPressed(); };
    slider->onReleased = [this] { OnSliderReleased(); };

    m_labelTime->setObjectName(QLatin1String(kTimeId));
    m_labelTime->setGeometry(DluRect(7, 22, 35, 8));
    m_labelTime->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Nothing to play, pause or stop until a file is loaded.
    m_buttonPlay->setEnabled(false);
    m_buttonPause->setEnabled(false);
    m_buttonStop->setEnabled(false);

    setAcceptDrops(true);

    m_thread = CFilePlayThread::Create();
    g_playerThread = m_thread;
    m_target = std::make_shared<PlayerWindowTarget>(this);

    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer->start();
}

// Whatever ends the window (its owner going away, the program ending) ends the thread too.
CDlgPlayer::~CDlgPlayer() { EndThread(); }

// Tells the thread to quit, never waiting for it: it stops the sound, lets go of its file
// and ends by itself.
void CDlgPlayer::EndThread() {
    m_timer->stop();
    if (!m_thread) return;
    m_thread->Quit();
    if (g_playerThread == m_thread) g_playerThread.reset();
    m_thread.reset();
}

void CDlgPlayer::OpenPlayerFile(const QString& path) {
    if (!m_thread) return;
    // The thread lets go of the file it holds as soon as it takes the request; until it says
    // what it loaded there is nothing to play, and a PLAY pressed meanwhile would be lost.
    m_buttonPlay->setEnabled(false);
    m_buttonPause->setEnabled(false);
    m_buttonStop->setEnabled(false);
    m_thread->Open(QFile::encodeName(path).toStdString(), m_target);
}

QString CDlgPlayer::FormatPlayTime(uint64_t bytes) const {
    const bool loaded = m_thread && m_thread->LoadedKind() != kLoadedNothing;
    return ::FormatPlayTime(bytes, loaded, loaded ? m_thread->BlockAlign() : 0,
                            loaded ? m_thread->SamplesPerSec() : 0);
}

void CDlgPlayer::OnOpen() {
    OnStop();
    // The chooser runs its own event loop, in which anything may happen to this window.
    QPointer<CDlgPlayer> alive(this);
    const QString path = chooseFile ? chooseFile() : ChoosePlayerFile();
    if (!alive || path.isEmpty()) return;
    OpenPlayerFile(path);
}

void CDlgPlayer::OnPlay() {
    if (!m_thread || m_thread->LoadedKind() == kLoadedNothing) return;
    // A pause ends where it began, wherever the slider has been moved meanwhile.
    if (m_thread->IsPlaying() && m_thread->IsPaused()) {
        m_thread->Resume();
    } else {
        m_thread->Play(SliderBytes());
    }
}

void CDlgPlayer::OnPause() {
    if (m_thread) m_thread->Pause();
}

void CDlgPlayer::OnStop() {
    // Read before the thread has handled the stop: a stopped file gets no end notice, so
    // the slider goes back at once; a playing one goes back with the end notice.
    const bool stoppedFile = m_thread && m_thread->LoadedKind() != kLoadedNothing &&
                             !m_thread->IsPlaying() && !m_thread->IsPaused();
    if (m_thread) m_thread->Stop();
    if (stoppedFile) SetSliderBytes(0);
    SetTimeText(kZeroTime);
}

void CDlgPlayer::OnTimer() {
    const int interval = g_doreme.m_bPreciseDetection ? kPreciseTickMs : kTickMs;
    if (m_timer->interval() != interval) m_timer->setInterval(interval);
    // No ticks while the user holds the slider: the answer to one sent after the grab
    // would put the slider back to 0 under the user's hand.
    if (m_thread && m_thread->IsPlaying() && !m_bSliderHeld) m_thread->Tick();
}

// Grabbing the slider silences the file at once and leaves the slider to the user; the
// end notice is suppressed, so the slider stays where it is taken to.
void CDlgPlayer::OnSliderPressed() {
    if (m_thread) m_thread->Stop(true);
    m_bSliderHeld = true;
}

void CDlgPlayer::OnSliderReleased() {
    m_bSliderHeld = false;
    SetTimeText(FormatPlayTime(SliderBytes()));
}

void CDlgPlayer::OnFileOpened(int kind, uint64_t length) {
    const bool loaded = kind != kLoadedNothing;
    if (loaded) SetSliderRange(length);
    m_buttonPlay->setEnabled(loaded);
    m_buttonPause->setEnabled(loaded);
    m_buttonStop->setEnabled(loaded);
}

void CDlgPlayer::OnPlayPosition(uint64_t position, uint64_t length) {
    // The slider belongs to the user while held. A position from a thread that no longer
    // plays answered a tick sent before it stopped: stale.
    if (m_bSliderHeld || !(m_thread && m_thread->IsPlaying())) return;
    if (m_nSliderLength != length) SetSliderRange(length);
    SetSliderBytes(position);
    SetTimeText(FormatPlayTime(position));
}

// Played to the end or stopped: back to the start.
void CDlgPlayer::OnPlayEnded(uint64_t length) {
    if (m_bSliderHeld) return;
    if (m_nSliderLength != length) SetSliderRange(length);
    SetSliderBytes(0);
    SetTimeText(FormatPlayTime(0));
}

void CDlgPlayer::SetTimeText(const QString& text) {
    m_strTime = text;
    m_labelTime->setText(text);
}

void CDlgPlayer::SetSliderRange(uint64_t length) {
    const uint64_t position = SliderBytes();
    m_nSliderLength = length;
    m_nSliderShift = 0;
    while ((length >> m_nSliderShift) > uint64_t(INT_MAX)) ++m_nSliderShift;
    const int maximum = int(length >> m_nSliderShift);
    m_slider->setRange(0, maximum);
    m_slider->setPageStep(std::max(1, maximum / 5));
    m_slider->setSingleStep(std::max(1, maximum / 100));
    SetSliderBytes(position);
}

void CDlgPlayer::SetSliderBytes(uint64_t bytes) {
    m_slider->setValue(
        int(std::min<uint64_t>(bytes >> m_nSliderShift, uint64_t(m_slider->maximum()))));
}

uint64_t CDlgPlayer::SliderBytes() const {
    return uint64_t(std::max(0, m_slider->value())) << m_nSliderShift;
}

void CDlgPlayer::closeEvent(QCloseEvent* event) {
    if (!m_bClosing) {
        m_bClosing = true;
        OnStop();
        // What is already waiting for this window is handled while it still exists; what
        // the thread says later finds it gone and goes nowhere.
        QPointer<CDlgPlayer> alive(this);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!alive) return;
        EndThread();
    }
    CToolDialog::closeEvent(event);
}

// Files dragged from a file manager come as a list of addresses. They are read once, as the
// drag enters, while the source still offers them: asking again at the drop waits for a
// source that may already have let go of its data (a program that ends as soon as it has
// sent the drop), and the window would hang meanwhile.
void CDlgPlayer::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        m_dragUrls = event->mimeData()->urls();
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CDlgPlayer::dragLeaveEvent(QDragLeaveEvent*) { m_dragUrls.clear(); }

// Only the first of several files opens, and only a file on this machine.
void CDlgPlayer::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = m_dragUrls.isEmpty() ? event->mimeData()->urls() : m_dragUrls;
    m_dragUrls.clear();
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    OpenPlayerFile(urls.first().toLocalFile());
}

QString ChoosePlayerFile() {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    dialog.setNameFilters({QStringLiteral("MP3(*.mp3)"), QStringLiteral("WAV(*.wav)"),
                           QStringLiteral("All Files (*)")});
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

CDlgPlayer* OpenPlayerDialog(QWidget* parent) {
    return OpenToolWindow(g_pPlayerDlg, [&] { return new CDlgPlayer(parent); });
}
