// The file player window as a real window rendered offscreen, owned by a shown main window,
// with its own playback thread playing generated WAV files through the private sound server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/PlayerFeed.h"
#include "common/ShowMessage.h"
#include "dialogs/CDlgPlayer.h"
#include "dialogs/PlayerArtwork.h"
#include "displays/DialogUnits.h"
#include "music/Language.h"
#include "platform/AudioDevices.h"
#include "support/GlobalsGuard.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"
#include "support/WidgetEvents.h"

namespace {

using testsupport::AccessibleName;

using namespace std::chrono_literals;
using testsupport::Control;
using testsupport::PressKey;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::RunDeferredDeletes;

// 44100 Hz 16-bit stereo: four bytes a frame.
constexpr uint64_t kStereoSecond = 44100 * 4;

// ----------------------------------------------------------------------------- time text

struct TimeCase {
    const char* what;
    uint64_t bytes;
    bool loaded;
    uint16_t blockAlign;
    uint32_t rate;
    const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.what; }

class PlayTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(PlayTimeTest, Reads) {
    const TimeCase& c = GetParam();
    EXPECT_EQ(FormatPlayTime(c.bytes, c.loaded, c.blockAlign, c.rate).toStdString(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayTimeTest,
    ::testing::Values(
        TimeCase{"ten seconds", 1764000, true, 4, 44100, "00:10.00"},
        TimeCase{"one minute", 10584000, true, 4, 44100, "01:00.00"},
        TimeCase{"one hour: minutes go on counting", 3600 * kStereoSecond, true, 4, 44100,
                 "60:00.00"},
        TimeCase{"a hundred minutes", 6000 * kStereoSecond, true, 4, 44100, "100:00.00"},
        TimeCase{"the start", 0, true, 4, 44100, "00:00.00"},
        TimeCase{"hundredths are cut, not rounded", 1764000 + 4 * 440, true, 4, 44100, "00:10.00"},
        // 10.29 s exactly, which in floating point is a hair under 10.29.
        TimeCase{"an exact hundredth", 4 * 453789, true, 4, 44100, "00:10.29"},
        TimeCase{"a byte inside a frame", 1764000 + 3, true, 4, 44100, "00:10.00"},
        TimeCase{"8-bit mono at 22050 Hz", 22050 * 61 + 11025, true, 1, 22050, "01:01.50"},
        TimeCase{"no file", 1764000, false, 4, 44100, "--:--.--"},
        TimeCase{"no block alignment", 1764000, true, 0, 44100, "00:00.00"},
        TimeCase{"no rate", 1764000, true, 4, 0, "00:00.00"}));

// ----------------------------------------------------------------------------- artwork

QRgb Pixel(PlayerButton button, ButtonLook look, int x, int y) {
    return PlayerPicture(button, look).pixel(x, y);
}

bool IsGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); }

// Pixels inside each symbol: the body of the triangle, a bar, the square, the folder's front.
struct SymbolPoint {
    PlayerButton button;
    int x, y;
};
constexpr SymbolPoint kSymbolPoints[] = {{PlayerButton::Play, 9, 10},
                                         {PlayerButton::Pause, 7, 10},
                                         {PlayerButton::Stop, 10, 10},
                                         {PlayerButton::Open, 8, 13}};

TEST(PlayerArtworkTest, PressedPicturesHaveADarkFrameAndDisabledOnesAreGrey) {
    for (const SymbolPoint& s : kSymbolPoints) {
        SCOPED_TRACE(int(s.button));
        const QImage normal = PlayerPicture(s.button, ButtonLook::Normal);
        EXPECT_EQ(normal.size(), QSize(20, 20));
        // The top left corner: a light raised edge, a dark frame when pressed.
        EXPECT_GT(qGray(normal.pixel(0, 0)), 200);
        EXPECT_LT(qGray(Pixel(s.button, ButtonLook::Pressed, 0, 0)), 64);
        EXPECT_LT(qGray(Pixel(s.button, ButtonLook::Pressed, 19, 10)), 64);
        // The symbol is in colour, and in colour too when pressed.
        EXPECT_FALSE(IsGrey(normal.pixel(s.x, s.y)));
        EXPECT_FALSE(IsGrey(Pixel(s.button, ButtonLook::Pressed, s.x, s.y)));
        if (s.button == PlayerButton::Open) {
            // Its pressed picture serves as the disabled one.
            EXPECT_EQ(PlayerPicture(s.button, ButtonLook::Disabled),
                      PlayerPicture(s.button, ButtonLook::Pressed));
        } else {
            const QRgb grey = Pixel(s.button, ButtonLook::Disabled, s.x, s.y);
            EXPECT_TRUE(IsGrey(grey));
            EXPECT_NE(grey, normal.pixel(2, 10)) << "the symbol stands out from the face";
        }
    }
    // Each button is told apart by its colour: green play, blue pause and stop, yellow open.
    const QRgb play = Pixel(PlayerButton::Play, ButtonLook::Normal, 9, 10);
    EXPECT_GT(qGreen(play), qRed(play) + 60);
    EXPECT_GT(qGreen(play), qBlue(play) + 60);
    for (PlayerButton b : {PlayerButton::Pause, PlayerButton::Stop}) {
        const QRgb blue = Pixel(b, ButtonLook::Normal, b == PlayerButton::Pause ? 7 : 10, 10);
        EXPECT_GT(qBlue(blue), qRed(blue) + 60);
    }
    const QRgb folder = Pixel(PlayerButton::Open, ButtonLook::Normal, 8, 13);
    EXPECT_GT(qRed(folder), qBlue(folder) + 60);
    EXPECT_GT(qGreen(folder), qBlue(folder) + 60);
}

TEST(PlayerArtworkTest, ScaledPicturesKeepTheirLogicalSize) {
    const QImage sharp = PlayerPicture(PlayerButton::Stop, ButtonLook::Normal, 2.0);
    EXPECT_EQ(sharp.size(), QSize(40, 40));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(20, 20));
}

// ----------------------------------------------------------------------------- the window

std::vector<int16_t> Stereo(const std::vector<int16_t>& mono) {
    std::vector<int16_t> out;
    out.reserve(mono.size() * 2);
    for (int16_t v : mono) {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// A stereo 16-bit WAV of an A4 sine; returns its data length in bytes.
uint64_t WriteToneWav(const std::filesystem::path& path, double seconds) {
    const auto mono = testsupport::ToPcm16(testsupport::Sine(440.0, 12000, int(seconds * 44100)));
    testsupport::WriteWav16(path, Stereo(mono), 2);
    return mono.size() * 4;
}

// A RIFF file that is not a WAVE: the thread refuses it with a message.
void WriteNotWav(const std::filesystem::path& path) {
    const std::string riff = std::string("RIFF") + std::string("\x04\0\0\0", 4) + "AVI ";
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(riff.begin(), riff.end()));
}

// Counts the times a control is switched on.
class EnableCounter : public QObject {
public:
    explicit EnableCounter(QWidget* widget) : m_widget(widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget && event->type() == QEvent::EnabledChange && m_widget->isEnabled())
            ++count;
        return false;
    }

private:
    QWidget* m_widget;
};

// A shown main window owning the player, English texts, the real sound devices and every
// message box recorded. Each test ends with every playback thread ended.
class PlayerDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_language = kLangEnglish;
        InstallPlatformAudioDevices();
        m_previousHandler = SetMessageHandler([this](const std::string& text, MessageIcon) {
            std::lock_guard lock(m_messageLock);
            m_messages.push_back(text);
        });
        m_mainWindow = std::make_unique<QWidget>();
        m_mainWindow->setGeometry(120, 90, 640, 420);
        m_mainWindow->show();
        QCoreApplication::sendPostedEvents();
    }
    void TearDown() override {
        m_mainWindow.reset();
        RunDeferredDeletes();
        EXPECT_EQ(g_pPlayerDlg, nullptr);
        EXPECT_EQ(g_playerThread, nullptr);
        // A thread still ending may be waiting for this loop to take a notice.
        EXPECT_TRUE(PumpUntil([] { return CFilePlayThread::WaitForAllToEnd(0ms); }, 10s));
        EXPECT_FALSE(g_playerFeedActive);
        SetMessageHandler(m_previousHandler);
    }

    CDlgPlayer* Open() {
        CDlgPlayer* dlg = OpenPlayerDialog(m_mainWindow.get());
        dlg->chooseFile = [this] {
            ++m_chooserCalls;
            return m_chosen;
        };
        m_open = Control<QAbstractButton>(dlg, CDlgPlayer::kOpenId);
        m_play = Control<QAbstractButton>(dlg, CDlgPlayer::kPlayId);
        m_pause = Control<QAbstractButton>(dlg, CDlgPlayer::kPauseId);
        m_stop = Control<QAbstractButton>(dlg, CDlgPlayer::kStopId);
        m_slider = Control<QSlider>(dlg, CDlgPlayer::kPositionId);
        m_time = Control<QLabel>(dlg, CDlgPlayer::kTimeId);
        return dlg;
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(m_messageLock);
        return m_messages;
    }
    QString Time() const { return m_time->text(); }
    bool Enabled() const {
        return m_play->isEnabled() && m_pause->isEnabled() && m_stop->isEnabled();
    }
    bool Disabled() const {
        return !m_play->isEnabled() && !m_pause->isEnabled() && !m_stop->isEnabled();
    }
    uint64_t SliderBytes() const { return uint64_t(m_slider->value()); }

    // OPEN with the chooser answering `path`; waits until the file is loaded.
    void OpenFile(const std::filesystem::path& path, uint64_t length) {
        m_chosen = QString::fromStdString(path.string());
        m_open->click();
        ASSERT_TRUE(PumpUntil([&] { return Enabled() && uint64_t(m_slider->maximum()) == length; }))
            << path << " max " << m_slider->maximum();
    }
    // OPEN of an A4 tone of `seconds` written for the test; returns its length in bytes.
    uint64_t OpenTone(double seconds, const char* name = "a4.wav") {
        const auto wav = m_dir / name;
        const uint64_t length = WriteToneWav(wav, seconds);
        OpenFile(wav, length);
        return length;
    }
    void PlayAndHearItGoOn(CDlgPlayer* dlg) {
        m_play->click();
        ASSERT_TRUE(PumpUntil(
            [&] { return dlg->Thread()->IsPlaying() && SliderBytes() > kStereoSecond / 4; }));
        EXPECT_NE(Time(), "00:00.00");
    }

    // The middle of the slider's handle, where a user takes hold of it.
    QPoint Handle() const { return testsupport::SliderHandleRect(m_slider).center(); }
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(m_slider->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_slider, &event);
    }
    void GrabSlider(QPoint at) {
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    void DragSliderTo(QPoint at) { Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    void ReleaseSlider(QPoint at) {
        Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }

    // A drop from a file manager, as the window system delivers it: enter, then drop.
    // Returns whether the window took the drag at its entry. `atDrop` is what the source
    // still offers when the drop comes, if not what it offered at the entry.
    bool Drop(CDlgPlayer* dlg, QMimeData* data, QMimeData* atDrop = nullptr) {
        const QPoint at = dlg->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, atDrop ? atDrop : data, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(dlg, &drop);
        return true;
    }
    bool DropUrls(CDlgPlayer* dlg, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        return Drop(dlg, &data);
    }
    static QUrl Local(const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string()));
    }

    testsupport::TempDir m_dir;
    std::unique_ptr<QWidget> m_mainWindow;
    QString m_chosen;
    int m_chooserCalls = 0;
    QAbstractButton* m_open = nullptr;
    QAbstractButton* m_play = nullptr;
    QAbstractButton* m_pause = nullptr;
    QAbstractButton* m_stop = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_time = nullptr;
    std::mutex m_messageLock;
    std::vector<std::string> m_messages;
    MessageHandler m_previousHandler;
    testsupport::GlobalsGuard m_globals;
};

TEST_F(PlayerDialogTest, OpensWithItsLayoutAndNothingToPlay) {
    CDlgPlayer* dlg = Open();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "MP3 Player");
    EXPECT_EQ(dlg->size(), QSize(DluX(191), DluY(39)));
    EXPECT_EQ(OpenPlayerDialog(m_mainWindow.get()), dlg);
    ASSERT_NE(dlg->Thread(), nullptr);
    EXPECT_EQ(g_playerThread, dlg->Thread());

    const struct {
        QWidget* control;
        QRect rect;
    } layout[] = {{m_open, DluRect(2, 3, 14, 13)},      {m_play, DluRect(18, 3, 14, 13)},
                  {m_pause, DluRect(34, 3, 14, 13)},    {m_stop, DluRect(50, 3, 14, 13)},
                  {m_slider, DluRect(46, 20, 138, 12)}, {m_time, DluRect(7, 22, 35, 8)}};
    for (const auto& c : layout)
        EXPECT_EQ(c.control->geometry(), c.rect) << c.control->objectName().toStdString();
    EXPECT_EQ(m_slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(m_slider->tickPosition(), QSlider::NoTicks);

    // Pictures only: screen readers and tooltips name the buttons.
    const struct {
        QAbstractButton* button;
        const char* name;
    } names[] = {{m_open, "OPEN"}, {m_play, "PLAY"}, {m_pause, "PAUSE"}, {m_stop, "STOP"}};
    for (const auto& n : names) {
        EXPECT_EQ(AccessibleName(n.button), n.name);
        EXPECT_EQ(n.button->toolTip(), n.name);
        EXPECT_TRUE(n.button->text().isEmpty());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(n.button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
    }

    EXPECT_TRUE(m_open->isEnabled());
    EXPECT_TRUE(Disabled());
    EXPECT_EQ(Time(), "00:00.00");
    EXPECT_EQ(AccessibleName(m_time), "00:00.00");
    // Before a file, a released slider has no time to show.
    GrabSlider(Handle());
    ReleaseSlider(Handle());
    EXPECT_EQ(Time(), "--:--.--");
}

TEST_F(PlayerDialogTest, CaptionFollowsTheInterfaceLanguage) {
    const struct {
        int language;
        const char* caption;
    } cases[] = {{kLangChinese, "MP3播放器"},
                 {kLangJapanese, "MP3プレーヤー"},
                 {kLangEnglish, "MP3 Player"}};
    for (const auto& c : cases) {
        g_language = int16_t(c.language);
        CDlgPlayer* dlg = Open();
        EXPECT_EQ(dlg->windowTitle().toStdString(), c.caption);
        dlg->close();
        RunDeferredDeletes();
    }
}

TEST_F(PlayerDialogTest, ButtonsShowThePictureOfTheirState) {
    Open();
    const auto centre = [](QAbstractButton* b) { return b->grab().toImage().pixel(9, 10); };
    // Disabled PLAY is grey; enabled, green; held down, a dark frame at its edge.
    EXPECT_TRUE(IsGrey(centre(m_play)));
    m_play->setEnabled(true);
    const QRgb green = centre(m_play);
    EXPECT_GT(qGreen(green), qRed(green) + 60);
    EXPECT_GT(qGray(m_play->grab().toImage().pixel(0, 0)), 200);
    m_play->setDown(true);
    EXPECT_LT(qGray(m_play->grab().toImage().pixel(0, 0)), 64);
    m_play->setDown(false);
    m_play->setEnabled(false);
}

TEST_F(PlayerDialogTest, AGoodFileEnablesTheButtonsAndABadOneAfterItDisablesThem) {
    CDlgPlayer* dlg = Open();
    const auto good = m_dir / "good.wav";
    const uint64_t length = WriteToneWav(good, 1.0);
    OpenFile(good, length);
    EXPECT_EQ(m_chooserCalls, 1);
    EXPECT_EQ(dlg->Thread()->LoadedKind(), 2);

    // Cancelling the chooser opens nothing.
    m_chosen.clear();
    m_open->click();
    EXPECT_EQ(m_chooserCalls, 2);

    EXPECT_TRUE(Enabled());

    // A file that cannot be read: the buttons go off with the request and stay off when
    // the thread answers. The next file's answer marks where that answer has been handled.
    EnableCounter enabled(m_play);
    const auto bad = m_dir / "bad.wav";
    WriteNotWav(bad);
    m_chosen = QString::fromStdString(bad.string());
    m_open->click();
    EXPECT_TRUE(Disabled());
    EXPECT_EQ(Time(), "00:00.00");
    EXPECT_TRUE(m_open->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Is not wav file."}));
    const auto next = m_dir / "next.wav";
    OpenFile(next, WriteToneWav(next, 0.5));
    EXPECT_EQ(enabled.count, 1) << "PLAY came on for the file that could not be read";
}

TEST_F(PlayerDialogTest, ADropOpensTheFirstLocalFileOnly) {
    CDlgPlayer* dlg = Open();
    const auto first = m_dir / "first.wav";
    const uint64_t firstLength = WriteToneWav(first, 0.5);
    // If it were opened too, it would say so.
    const auto second = m_dir / "second.mp3";
    testsupport::WriteFileBytes(second, {'n', 'o', 't', ' ', 'm', 'p', '3'});
    const auto third = m_dir / "third.wav";
    const uint64_t thirdLength = WriteToneWav(third, 0.25);

    EXPECT_TRUE(DropUrls(dlg, {Local(first), Local(second)}));
    ASSERT_TRUE(
        PumpUntil([&] { return Enabled() && uint64_t(m_slider->maximum()) == firstLength; }));

    // Text is no file; an address on another machine and a list without addresses open
    // nothing. The drop after them shows, by the order the thread works in, that no open
    // came before it.
    QMimeData text;
    text.setText(QStringLiteral("first.wav"));
    EXPECT_FALSE(Drop(dlg, &text));
    EXPECT_TRUE(
        DropUrls(dlg, {QUrl(QStringLiteral("http://example.com/remote.wav")), Local(first)}));
    EXPECT_TRUE(DropUrls(dlg, {}));
    EXPECT_TRUE(DropUrls(dlg, {Local(third)}));
    // Nothing to play while the thread swaps the files.
    EXPECT_TRUE(Disabled());
    ASSERT_TRUE(
        PumpUntil([&] { return Enabled() && uint64_t(m_slider->maximum()) == thirdLength; }));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(m_chooserCalls, 0);
}

// A source that ends as soon as it has sent the drop has nothing left to give; the window
// opens what the drag carried when it entered.
TEST_F(PlayerDialogTest, ADropOpensWhatTheDragCarriedWhenItEntered) {
    CDlgPlayer* dlg = Open();
    const auto wav = m_dir / "dropped.wav";
    const uint64_t length = WriteToneWav(wav, 0.5);
    QMimeData entered;
    entered.setUrls({Local(wav)});
    QMimeData gone;
    gone.setData(QStringLiteral("text/uri-list"), QByteArray());
    EXPECT_TRUE(Drop(dlg, &entered, &gone));
    ASSERT_TRUE(PumpUntil([&] { return Enabled() && uint64_t(m_slider->maximum()) == length; }));
}

TEST_F(PlayerDialogTest, PlayPauseResumeAndStop) {
    CDlgPlayer* dlg = Open();
    const uint64_t length = OpenTone(4.0);
    const auto& thread = dlg->Thread();
    PlayAndHearItGoOn(dlg);
    EXPECT_TRUE(g_playerFeedActive);

    // PLAY while playing changes nothing.
    const uint64_t before = SliderBytes();
    m_play->click();
    ASSERT_TRUE(PumpUntil([&] { return SliderBytes() > before; }));

    m_pause->click();
    ASSERT_TRUE(PumpUntil([&] { return thread->IsPaused(); }));
    // Paused, the position stands still over several ticks, and the analysis still hears
    // the sound at the pause point.
    PumpFor(250ms);
    const uint64_t paused = SliderBytes();
    const QString pausedTime = Time();
    PumpFor(400ms);
    EXPECT_EQ(SliderBytes(), paused);
    EXPECT_EQ(Time(), pausedTime);
    EXPECT_TRUE(g_playerFeedActive);

    // The keyboard moves the slider without stopping; PLAY then resumes at the pause point.
    m_slider->setFocus();
    PressKey(m_slider, Qt::Key_Home);
    EXPECT_EQ(m_slider->value(), 0);
    m_play->click();
    ASSERT_TRUE(PumpUntil([&] { return !thread->IsPaused() && SliderBytes() > paused; }));
    EXPECT_TRUE(thread->IsPlaying());

    // STOP: silence, and the end notice brings slider and time back to the start.
    m_stop->click();
    EXPECT_EQ(Time(), "00:00.00");
    ASSERT_TRUE(PumpUntil(
        [&] { return !thread->IsPlaying() && !g_playerFeedActive && SliderBytes() == 0; }));
    PumpFor(300ms);
    EXPECT_EQ(SliderBytes(), 0u);
    EXPECT_EQ(Time(), "00:00.00");
    EXPECT_TRUE(Enabled());
    EXPECT_TRUE(Messages().empty());

    // STOP on a stopped file puts a moved slider back at once.
    PressKey(m_slider, Qt::Key_End);
    EXPECT_EQ(uint64_t(m_slider->value()), length);
    m_stop->click();
    EXPECT_EQ(SliderBytes(), 0u);
}

TEST_F(PlayerDialogTest, AFilePlayedToItsEndLeavesSliderAndTimeAtTheStart) {
    CDlgPlayer* dlg = Open();
    OpenTone(0.8, "short.wav");
    PlayAndHearItGoOn(dlg);
    // The device is closed just after the thread stops counting itself as playing.
    ASSERT_TRUE(PumpUntil([&] { return !dlg->Thread()->IsPlaying() && !g_playerFeedActive; }, 10s));
    ASSERT_TRUE(PumpUntil([&] { return SliderBytes() == 0 && Time() == "00:00.00"; }));
    EXPECT_TRUE(Enabled());
}

// A file with nothing to play ends as soon as PLAY is pressed, and the tuner goes on hearing
// the microphone.
TEST_F(PlayerDialogTest, PlayOfAFileWithoutSamplesEndsAtOnceAndTheMicrophoneIsHeard) {
    ResetAnalysisState();
    InitCapture({});
    StartCapture();
    ASSERT_TRUE(g_capturing);
    CDlgPlayer* dlg = Open();
    const auto empty = m_dir / "empty.wav";
    testsupport::WriteWav16(empty, {}, 2);
    m_chosen = QString::fromStdString(empty.string());
    m_open->click();
    ASSERT_TRUE(PumpUntil([&] { return Enabled() && dlg->Thread()->LoadedKind() == 2; }));
    m_play->click();
    // Time for the thread to take the request; a play that never ends is still on after it.
    PumpFor(500ms);
    EXPECT_FALSE(dlg->Thread()->IsPlaying());
    EXPECT_FALSE(g_playerFeedActive);

    // A frequency nothing before has left in the results.
    const auto tone = m_dir / "tone.wav";
    testsupport::WriteWav16(tone, testsupport::ToPcm16(testsupport::Sine(446.0, 12000, 4 * 44100)));
    auto microphone = testsupport::PlayIntoMicrophone(tone);
    EXPECT_TRUE(PumpUntil([] { return std::abs(g_detectedFrequency - 446.0) < 1.0; }, 10s))
        << g_detectedFrequency << " Hz";
    microphone.Stop();
    EXPECT_TRUE(Enabled());
    EXPECT_EQ(SliderBytes(), 0u);
    EXPECT_EQ(Time(), "00:00.00");
    EXPECT_TRUE(Messages().empty());
    StopCapture();
    StopAnalysisThread();
}

// With the precise detector a result comes every 1024 samples; while the window plays a
// file, each must see the file moved on, not the block the one before saw.
TEST_F(PlayerDialogTest, WithThePreciseDetectorEachResultOfAPlayedFileHearsItMoveOn) {
    g_doreme.m_bPreciseDetection = 1;
    ResetAnalysisState();
    InitCapture({});
    StartCapture();
    ASSERT_TRUE(g_capturing);
    std::mutex lock;
    std::vector<double> heard;
    SetPassObserver([&] {
        const AnalysisSnapshot published = LivePublication().Latest();
        if (!g_playerFeedActive || !published->result.hasNote) return;
        std::lock_guard guard(lock);
        heard.push_back(published->result.frequency);
    });
    CDlgPlayer* dlg = Open();
    // A glide of a cent every 10 ms: every new block reads a new frequency.
    std::vector<double> glide(size_t(4 * 44100));
    double phase = 0.0;
    for (size_t n = 0; n < glide.size(); ++n) {
        phase += 2.0 * M_PI * 440.0 * std::pow(2.0, double(n) / 44100.0 / 12.0) / 44100.0;
        glide[n] = 12000.0 * std::sin(phase);
    }
    const auto wav = m_dir / "glide.wav";
    testsupport::WriteWav16(wav, Stereo(testsupport::ToPcm16(glide)), 2);
    OpenFile(wav, glide.size() * 4);
    PlayAndHearItGoOn(dlg);
    PumpFor(2s);
    SetPassObserver(nullptr);
    m_stop->click();
    StopCapture();
    StopAnalysisThread();
    std::lock_guard guard(lock);
    ASSERT_GE(heard.size(), 40u);
    size_t repeated = 0;
    for (size_t k = 1; k < heard.size(); ++k) repeated += heard[k] == heard[k - 1] ? 1 : 0;
    // Ticks every 100 ms gave three results in four the block of the one before. A server
    // that tells the played position only in steps of its own (PipeWire's: 2048 frames) gave
    // every second result the block before, until the output's position moved on between
    // the steps.
    EXPECT_LT(double(repeated), 0.15 * double(heard.size())) << repeated << " of " << heard.size();
}

TEST_F(PlayerDialogTest, GrabbingTheSliderSilencesTheFileAndPlayGoesOnFromWhereItIsLeft) {
    CDlgPlayer* dlg = Open();
    // Long enough that only the grab can silence it within the waits below.
    const uint64_t length = OpenTone(30.0);
    const auto& thread = dlg->Thread();
    const auto recording = m_dir / "speaker.wav";
    // As a start of the program leaves it: the recording must still hear the file at full
    // level (on PipeWire this volume is a gain on the capture).
    const std::string capture = testsupport::SoundServerName("SPEAKER_CAPTURE_SOURCE");
    ASSERT_EQ(testsupport::Shell("pactl set-source-volume " + capture + " 43691").status, 0);
    auto recorder = testsupport::RecordSpeaker(recording);
    PumpFor(300ms);
    PlayAndHearItGoOn(dlg);
    ASSERT_TRUE(PumpUntil([&] { return SliderBytes() > kStereoSecond; }));

    // The press alone stops the sound, and the slider stays with the user.
    GrabSlider(Handle());
    ASSERT_TRUE(PumpUntil([&] { return !thread->IsPlaying() && !g_playerFeedActive; }, 5s));
    const QPoint target(m_slider->width() * 3 / 4, Handle().y());
    DragSliderTo(target);
    PumpFor(300ms);
    ReleaseSlider(target);
    const uint64_t chosen = SliderBytes();
    EXPECT_GT(chosen, length / 2);
    EXPECT_LT(chosen, length);
    EXPECT_EQ(Time(), FormatPlayTime(chosen, true, 4, 44100));
    PumpFor(500ms);
    recorder.Stop();
    EXPECT_EQ(SliderBytes(), chosen) << "no late report moves the slider back";
    EXPECT_FALSE(thread->IsPlaying());

    // Heard before the grab, silent after it.
    const auto heard = testsupport::ReadWavSamples(recording);
    ASSERT_GT(heard.size(), size_t(44100));
    int loudest = 0;
    for (int16_t s : heard) loudest = std::max(loudest, std::abs(int(s)));
    EXPECT_GT(loudest, 6000);
    int tail = 0;
    for (size_t i = heard.size() - 44100 / 4; i < heard.size(); ++i)
        tail = std::max(tail, std::abs(int(heard[i])));
    EXPECT_LT(tail, 300) << "the file still sounds after the slider was grabbed";

    // PLAY starts from the slider's place.
    m_play->click();
    ASSERT_TRUE(PumpUntil([&] { return thread->IsPlaying() && SliderBytes() > chosen; }));
    EXPECT_LT(SliderBytes(), chosen + 2 * kStereoSecond);
}

TEST_F(PlayerDialogTest, EnterAndEscapeDoNothing) {
    CDlgPlayer* dlg = Open();
    OpenTone(0.5);
    for (QWidget* target : std::initializer_list<QWidget*>{m_open, m_play, m_slider, dlg}) {
        target->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) PressKey(target, key);
    }
    PumpFor(200ms);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(m_chooserCalls, 1);
    EXPECT_FALSE(dlg->Thread()->IsPlaying());
    EXPECT_EQ(g_pPlayerDlg, dlg);
}

TEST_F(PlayerDialogTest, ClosingWhilePlayingStopsTheSoundAndEndsTheThread) {
    CDlgPlayer* dlg = Open();
    OpenTone(4.0);
    PlayAndHearItGoOn(dlg);
    std::weak_ptr<CFilePlayThread> thread = dlg->Thread();

    QPointer<CDlgPlayer> window(dlg);
    dlg->close();
    EXPECT_EQ(g_playerThread, nullptr);
    EXPECT_EQ(g_pPlayerDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(window.isNull());
    ASSERT_TRUE(PumpUntil([] { return CFilePlayThread::WaitForAllToEnd(0ms); }, 10s));
    EXPECT_TRUE(thread.expired());
    EXPECT_FALSE(g_playerFeedActive);

    // The next opening is a new window with a new thread and no file.
    CDlgPlayer* again = Open();
    EXPECT_NE(again->Thread(), nullptr);
    EXPECT_TRUE(Disabled());
}

TEST_F(PlayerDialogTest, ItsOwnerGoingAwayEndsTheThreadToo) {
    CDlgPlayer* dlg = Open();
    OpenTone(4.0);
    PlayAndHearItGoOn(dlg);
    std::weak_ptr<CFilePlayThread> thread = dlg->Thread();

    m_mainWindow.reset();
    EXPECT_EQ(g_pPlayerDlg, nullptr);
    EXPECT_EQ(g_playerThread, nullptr);
    ASSERT_TRUE(PumpUntil([] { return CFilePlayThread::WaitForAllToEnd(0ms); }, 10s));
    EXPECT_TRUE(thread.expired());
    EXPECT_FALSE(g_playerFeedActive);
}

}  // namespace
