// The metronome window as a real window rendered offscreen, driving the real metronome
// engine. Most tests play through a stand-in output device, so every buffer handed over can
// be read back; one plays through the private sound server and listens to its speaker.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio/FakeWaveOut.h"
#include "audio/MetronomeEngine.h"
#include "dialogs/CTempeoDlg.h"
#include "music/Language.h"
#include "platform/AudioDevices.h"
#include "platform/Profile.h"
#include "support/DialogTest.h"
#include "support/KeyCase.h"
#include "support/Placement.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/StepCase.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WaitUntil.h"
#include "support/WidgetEvents.h"

using namespace std::chrono_literals;

namespace {

using namespace testsupport;
using Samples = std::vector<int16_t>;

constexpr int kBuffer = kMetronomeBufferSamples;
const QColor kGround(224, 160, 224);
const QColor kRed(255, 0, 0);

// The loop the engine renders for a tempo and meter, from an engine of its own.
Samples ExpectedLoop(int tempo, int meter) {
    MetronomeEngine engine;
    engine.tempo = tempo;
    engine.meter = meter;
    engine.Init({});
    return Samples(engine.Loop(), engine.Loop() + engine.LoopLength());
}

Samples CurrentLoop() {
    return Samples(g_metronome.Loop(), g_metronome.Loop() + g_metronome.LoopLength());
}

// count samples of a loop from position, wrapping at its end.
Samples LoopFrom(const Samples& loop, int position, int count) {
    Samples out;
    for (int i = 0; i < count; ++i) out.push_back(loop[(position + i) % loop.size()]);
    return out;
}

QAccessibleInterface* Accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

struct Stored {
    int tempo;
    int rhythm;
    bool operator==(const Stored&) const = default;
};

void PrintTo(const Stored& s, std::ostream* os) {
    *os << "Tempo " << s.tempo << ", Rhythm " << s.rhythm;
}

// What the profile file holds in "Metronome", read past the program's own functions;
// nothing when neither key was written.
std::optional<Stored> StoredInProfile() {
    QSettings file(ProfileFilePath(), QSettings::IniFormat);
    if (!file.contains(QStringLiteral("Metronome/Tempo")) &&
        !file.contains(QStringLiteral("Metronome/Rhythm")))
        return std::nullopt;
    return Stored{file.value(QStringLiteral("Metronome/Tempo")).toInt(),
                  file.value(QStringLiteral("Metronome/Rhythm")).toInt()};
}

// A drag of the slider's handle by the mouse, one pixel at a time.
void DragHandle(QSlider* slider, int pixels) {
    const QRect handle = testsupport::SliderHandleRect(slider);
    QPointF at = QRectF(handle).center();
    auto send = [slider](QEvent::Type type, QPointF p, Qt::MouseButton button,
                         Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, slider->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    const int step = pixels > 0 ? 1 : -1;
    for (int i = 0; i != pixels; i += step) {
        at.rx() += step;
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// A main window at a known place, a private profile, English texts, the engine at 120
// beats per minute in "1" and a recording message box; the metronome is stopped after the
// window has gone. The engine's tempo and meter and the language are put back.
class MetronomeWindowTest : public testsupport::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_metronome.tempo = 120;
        g_metronome.meter = 0;
    }
    void TearDown() override {
        DialogTest::TearDown();
        StopMetronome();
    }

    fakeaudio::MessageLog m_messages;
};

// Each test has the metronome's window on an output device that opens without sound.
class MetronomeDialogTest : public MetronomeWindowTest {
protected:
    void TearDown() override {
        MetronomeWindowTest::TearDown();
        // Completions of the buffers the stop dropped.
        QCoreApplication::sendPostedEvents();
    }

    CTempeoDlg* Open() { return OpenTempoDialog(m_owner.get()); }

    // Some buffers played out, each replaced on the interface thread.
    void Complete(int buffers) {
        for (int i = 0; i < buffers; ++i) {
            ASSERT_TRUE(m_output.Last().FinishOne());
            QCoreApplication::sendPostedEvents();
        }
    }

    fakeaudio::FakeWaveOutFactory m_output;
};

// 108 x 182 dialog units at 6 x 13 pixels per 4 x 8 units, edges rounded.
TEST_F(MetronomeDialogTest, LayoutIsTheDialogUnitLayoutInPixelsCentredOverTheOwner) {
    CTempeoDlg* dlg = Open();
    EXPECT_EQ(dlg->size(), QSize(162, 296));
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Metronome"));
    ExpectPlacements(dlg, {{CTempeoDlg::kTempoGroupId, QRect(11, 11, 141, 119), "Tempo"},
                           {CTempeoDlg::kTempoId, QRect(30, 26, 102, 65), "120"},
                           {CTempeoDlg::kUpId, QRect(134, 52, 15, 20), "+"},
                           {CTempeoDlg::kDownId, QRect(134, 72, 15, 19), "-"},
                           {CTempeoDlg::kSliderId, QRect(24, 99, 111, 23)},
                           {CTempeoDlg::kMeterGroupId, QRect(11, 143, 141, 104), "Meter"},
                           {CTempeoDlg::kMeter1Id, QRect(18, 166, 38, 19), "1"},
                           {CTempeoDlg::kMeter2Id, QRect(62, 166, 37, 19), "2"},
                           {CTempeoDlg::kMeter3Id, QRect(107, 166, 37, 19), "3"},
                           {CTempeoDlg::kMeter4Id, QRect(18, 192, 38, 19), "4"},
                           {CTempeoDlg::kMeter32Id, QRect(62, 192, 37, 19), "3+2"},
                           {CTempeoDlg::kMeter23Id, QRect(107, 192, 37, 19), "2+3"},
                           {CTempeoDlg::kMeter6Id, QRect(18, 218, 38, 19), "6"},
                           {CTempeoDlg::kStartId, QRect(35, 260, 45, 24), "Start"},
                           {CTempeoDlg::kStopId, QRect(83, 260, 45, 24), "Stop"}});
    ExpectCentredOver(dlg, m_owner.get());
}

TEST_F(MetronomeDialogTest, ControlsAreATempoDisplayASliderAndPushLikeMeterButtons) {
    CTempeoDlg* dlg = Open();
    auto* display = Control<QLineEdit>(dlg, CTempeoDlg::kTempoId);
    EXPECT_TRUE(display->isReadOnly());
    EXPECT_EQ(display->alignment(), Qt::AlignCenter);

    auto* slider = Control<QSlider>(dlg, CTempeoDlg::kSliderId);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 30);
    EXPECT_EQ(slider->maximum(), 300);
    EXPECT_EQ(slider->pageStep(), 5);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);

    for (const char* id : CTempeoDlg::kMeterIds) {
        SCOPED_TRACE(id);
        auto* button = Control<QPushButton>(dlg, id);
        EXPECT_TRUE(button->isCheckable());
        EXPECT_TRUE(button->autoExclusive() || button->group());
    }

    EXPECT_EQ(dlg->RenderTimer().interval(), 200);
    EXPECT_TRUE(dlg->RenderTimer().isSingleShot());
}

// Very large digits, yet the widest tempo is drawn whole: the red of "300" is as wide and
// as tall as the font says its ink is, and fills more than half the box's height.
TEST_F(MetronomeDialogTest, TheWidestTempoFitsItsBoxInLargeDigits) {
    g_metronome.tempo = 300;
    CTempeoDlg* dlg = Open();
    auto* display = Control<QLineEdit>(dlg, CTempeoDlg::kTempoId);
    ASSERT_EQ(display->text(), QStringLiteral("300"));
    const QImage image = display->grab().toImage();
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Text ink: red, with the antialiased edge blended into the violet ground.
            if (c.red() > 200 && c.green() < 100 && c.blue() < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, 0) << "no red digits";
    const QRect ink = QFontMetrics(display->font()).tightBoundingRect(QStringLiteral("300"));
    EXPECT_NEAR(right - left + 1, ink.width(), 3);
    EXPECT_NEAR(bottom - top + 1, ink.height(), 3);
    EXPECT_GT(bottom - top + 1, display->height() / 2);
    // Centred across the box.
    EXPECT_NEAR(left, display->width() - 1 - right, 3);
}

TEST_F(MetronomeDialogTest, WindowAndEveryControlAreVioletWithRedText) {
    CTempeoDlg* dlg = Open();
    const QImage window = dlg->grab().toImage();
    // Outside every control: the corners of the client area and between the groups.
    for (const QPoint& p : {QPoint(3, 3), QPoint(158, 3), QPoint(80, 137), QPoint(3, 292)}) {
        SCOPED_TRACE(p.x() * 1000 + p.y());
        EXPECT_EQ(window.pixelColor(p), kGround);
    }
    // Behind the tempo's digits, away from its frame and text.
    const QImage display = Control(dlg, CTempeoDlg::kTempoId)->grab().toImage();
    EXPECT_EQ(display.pixelColor(6, 6), kGround);

    for (QWidget* control : dlg->findChildren<QWidget*>()) {
        if (control->objectName().isEmpty()) continue;
        SCOPED_TRACE(control->objectName().toStdString());
        const QPalette& p = control->palette();
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            EXPECT_EQ(p.color(role), kGround) << role;
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            EXPECT_EQ(p.color(role), kRed) << role;
    }
}

struct SettingsCase {
    int tempo;
    int meter;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.tempo << " bpm, meter " << c.meter;
}

class MetronomeOpenTest : public MetronomeDialogTest,
                          public ::testing::WithParamInterface<SettingsCase> {};

// The window shows the engine's settings and readies the engine for them: the loop is
// rendered, nothing plays, and nothing is stored (the settings bar stores what it loaded).
TEST_P(MetronomeOpenTest, OpensOnTheEngineSettingsWithTheLoopRendered) {
    const SettingsCase& c = GetParam();
    g_metronome.tempo = c.tempo;
    g_metronome.meter = c.meter;
    CTempeoDlg* dlg = Open();

    EXPECT_EQ(dlg->Tempo(), c.tempo);
    EXPECT_EQ(dlg->Meter(), c.meter);
    EXPECT_EQ(Control<QLineEdit>(dlg, CTempeoDlg::kTempoId)->text(), QString::number(c.tempo));
    EXPECT_EQ(Control<QSlider>(dlg, CTempeoDlg::kSliderId)->value(), c.tempo);
    for (int m = 0; m < kMeterCount; ++m) {
        EXPECT_EQ(Control<QPushButton>(dlg, CTempeoDlg::kMeterIds[m])->isChecked(), m == c.meter)
            << CTempeoDlg::kMeterIds[m];
    }
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(c.tempo, c.meter));
    EXPECT_FALSE(IsMetronomePlaying());
    EXPECT_EQ(m_output.Created(), 0u);
    EXPECT_FALSE(dlg->RenderPending());
    EXPECT_EQ(StoredInProfile(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Settings, MetronomeOpenTest,
                         ::testing::Values(SettingsCase{120, 0}, SettingsCase{77, 4},
                                           SettingsCase{30, 6}, SettingsCase{300, 5}));

// Values that never come from the profile (it is clamped when read) still show what plays.
TEST_F(MetronomeDialogTest, EngineSettingsOutsideTheRangesShowWhatIsPlayed) {
    g_metronome.tempo = 500;
    g_metronome.meter = 9;
    CTempeoDlg* dlg = Open();
    EXPECT_EQ(Control<QLineEdit>(dlg, CTempeoDlg::kTempoId)->text(), QStringLiteral("300"));
    EXPECT_EQ(g_metronome.tempo, 300);
    EXPECT_TRUE(Control<QPushButton>(dlg, CTempeoDlg::kMeter1Id)->isChecked());
    EXPECT_EQ(g_metronome.meter, 0);
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(300, 0));
}

using MetronomeStepTest = testsupport::StepTest<MetronomeDialogTest>;

// A step moves the slider, the display and the engine's tempo at once; the loop follows at
// the render, and so does the profile.
TEST_P(MetronomeStepTest, StepChangesTheTempoNowAndTheLoopAtTheRender) {
    const StepCase& c = GetParam();
    g_metronome.tempo = c.from;
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, c.button));

    EXPECT_EQ(dlg->Tempo(), c.to);
    EXPECT_EQ(g_metronome.tempo, c.to);
    EXPECT_EQ(Control<QSlider>(dlg, CTempeoDlg::kSliderId)->value(), c.to);
    EXPECT_EQ(Control<QLineEdit>(dlg, CTempeoDlg::kTempoId)->text(), QString::number(c.to));
    ASSERT_TRUE(dlg->RenderPending());
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(c.from, 0));
    EXPECT_EQ(StoredInProfile(), std::nullopt);

    dlg->OnRenderTimer();
    EXPECT_FALSE(dlg->RenderPending());
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(c.to, 0));
    EXPECT_EQ(StoredInProfile(), (Stored{c.to, 0}));
}

INSTANTIATE_TEST_SUITE_P(Steps, MetronomeStepTest,
                         ::testing::Values(StepCase{CTempeoDlg::kUpId, 120, 121},
                                           StepCase{CTempeoDlg::kDownId, 120, 119},
                                           StepCase{CTempeoDlg::kUpId, 299, 300},
                                           StepCase{CTempeoDlg::kDownId, 31, 30}));

using MetronomeEndTest = testsupport::StepTest<MetronomeDialogTest>;

// Pressed again and again at either end of the range, "+" and "-" change nothing and leave
// a waiting render's time alone. The timer is only read here, never run, so it cannot fire
// while the clock moves on.
TEST_P(MetronomeEndTest, StepPastTheEndChangesNothingAndDoesNotRestartTheRender) {
    const StepCase& c = GetParam();
    g_metronome.tempo = c.from;
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, c.button));
    const bool pending = c.from != c.to;
    ASSERT_EQ(dlg->RenderPending(), pending);
    const QTimer& timer = dlg->RenderTimer();
    if (pending) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return timer.remainingTime() < 170; }));
    }
    const int remaining = timer.remainingTime();

    for (int i = 0; i < 3; ++i) Click(Control(dlg, c.button));

    EXPECT_EQ(dlg->RenderPending(), pending);
    EXPECT_LE(timer.remainingTime(), remaining);
    EXPECT_EQ(dlg->Tempo(), c.to);
    EXPECT_EQ(g_metronome.tempo, c.to);
    EXPECT_EQ(Control<QSlider>(dlg, CTempeoDlg::kSliderId)->value(), c.to);
    EXPECT_EQ(Control<QLineEdit>(dlg, CTempeoDlg::kTempoId)->text(), QString::number(c.to));
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(c.from, 0));
    EXPECT_EQ(StoredInProfile(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ends, MetronomeEndTest,
                         ::testing::Values(StepCase{CTempeoDlg::kUpId, 300, 300},
                                           StepCase{CTempeoDlg::kDownId, 30, 30},
                                           StepCase{CTempeoDlg::kUpId, 299, 300},
                                           StepCase{CTempeoDlg::kDownId, 31, 30}));

// A drag across the slider changes the tempo at every position but renders once, when the
// real timer fires after the last movement.
TEST_F(MetronomeDialogTest, DraggingTheSliderRendersOnceAfterTheLastMovement) {
    CTempeoDlg* dlg = Open();
    auto* slider = Control<QSlider>(dlg, CTempeoDlg::kSliderId);
    auto* display = Control<QLineEdit>(dlg, CTempeoDlg::kTempoId);
    std::vector<int> seen;
    QObject::connect(slider, &QSlider::valueChanged, dlg, [&](int v) {
        seen.push_back(v);
        // Every position reaches the engine and the display at once.
        EXPECT_EQ(g_metronome.tempo, v);
        EXPECT_EQ(display->text(), QString::number(v));
    });
    const Samples before = CurrentLoop();

    DragHandle(slider, 40);

    ASSERT_GE(seen.size(), 20u);
    const int tempo = slider->value();
    EXPECT_GT(tempo, 180);
    EXPECT_EQ(dlg->Tempo(), tempo);
    EXPECT_EQ(CurrentLoop(), before);
    ASSERT_TRUE(dlg->RenderPending());

    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dlg->RenderPending(); }));
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(tempo, 0));
    EXPECT_EQ(StoredInProfile(), (Stored{tempo, 0}));
}

// Arrow keys step by one, page keys by five; each press counts as a change.
TEST_F(MetronomeDialogTest, KeysMoveTheSliderByOneAndByAPage) {
    CTempeoDlg* dlg = Open();
    auto* slider = Control<QSlider>(dlg, CTempeoDlg::kSliderId);
    slider->setFocus();
    PressKey(slider, Qt::Key_Right);
    EXPECT_EQ(g_metronome.tempo, 121);
    PressKey(slider, Qt::Key_PageUp);
    PressKey(slider, Qt::Key_PageUp);
    EXPECT_EQ(g_metronome.tempo, 131);
    EXPECT_EQ(Control<QLineEdit>(dlg, CTempeoDlg::kTempoId)->text(), QStringLiteral("131"));
    PressKey(slider, Qt::Key_Home);
    EXPECT_EQ(g_metronome.tempo, 30);
    EXPECT_TRUE(dlg->RenderPending());
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(120, 0));
    dlg->OnRenderTimer();
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(30, 0));
}

// While playing, a new tempo replaces the loop but not the place in it: the next buffer
// continues from the same read position in the new loop, on the same device.
TEST_F(MetronomeDialogTest, TempoChangeWhilePlayingKeepsTheReadPosition) {
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, CTempeoDlg::kStartId));
    ASSERT_TRUE(IsMetronomePlaying());
    Complete(3);
    ASSERT_EQ(g_metronome.ReadPosition(), 5 * kBuffer);

    auto* slider = Control<QSlider>(dlg, CTempeoDlg::kSliderId);
    slider->setFocus();
    for (int i = 0; i < 10; ++i) PressKey(slider, Qt::Key_Right);
    EXPECT_EQ(g_metronome.ReadPosition(), 5 * kBuffer);
    dlg->OnRenderTimer();

    EXPECT_EQ(g_metronome.ReadPosition(), 5 * kBuffer);
    EXPECT_TRUE(IsMetronomePlaying());
    Complete(1);
    const Samples loop = ExpectedLoop(130, 0);
    EXPECT_EQ(m_output.Last().Writes().back().samples, LoopFrom(loop, 5 * kBuffer, kBuffer));
    EXPECT_EQ(m_output.Created(), 1u);
}

// A meter chosen while stopped is heard from the next start, which opens on the accented
// first beat of the new loop.
TEST_F(MetronomeDialogTest, MeterChosenWhileStoppedRendersAtTheRenderAndStartsOnTheDownbeat) {
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, CTempeoDlg::kMeter3Id));
    EXPECT_EQ(dlg->Meter(), 2);
    EXPECT_EQ(g_metronome.meter, 2);
    for (int m = 0; m < kMeterCount; ++m) {
        EXPECT_EQ(Control<QPushButton>(dlg, CTempeoDlg::kMeterIds[m])->isChecked(), m == 2)
            << CTempeoDlg::kMeterIds[m];
    }
    ASSERT_TRUE(dlg->RenderPending());
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(120, 0));

    dlg->OnRenderTimer();
    const Samples loop = ExpectedLoop(120, 2);
    EXPECT_EQ(CurrentLoop(), loop);
    EXPECT_EQ(StoredInProfile(), (Stored{120, 2}));

    Click(Control(dlg, CTempeoDlg::kStartId));
    const auto writes = m_output.Last().Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].samples, LoopFrom(loop, 0, kBuffer));
    EXPECT_EQ(*std::max_element(writes[0].samples.begin(), writes[0].samples.begin() + 864), 32767);
}

// Clicking the meter that is already chosen changes nothing but still counts as a change.
TEST_F(MetronomeDialogTest, ClickingTheChosenMeterKeepsItChosen) {
    g_metronome.meter = 3;
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, CTempeoDlg::kMeter4Id));
    EXPECT_TRUE(Control<QPushButton>(dlg, CTempeoDlg::kMeter4Id)->isChecked());
    EXPECT_EQ(g_metronome.meter, 3);
    EXPECT_TRUE(dlg->RenderPending());
}

TEST_F(MetronomeDialogTest, StartWhilePlayingAndStopWhileStoppedDoNothing) {
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, CTempeoDlg::kStopId));
    EXPECT_EQ(m_output.Created(), 0u);
    EXPECT_FALSE(IsMetronomePlaying());

    Click(Control(dlg, CTempeoDlg::kStartId));
    ASSERT_EQ(m_output.Created(), 1u);
    EXPECT_EQ(m_output.Last().Calls(), (std::vector<std::string>{"Open", "Write", "Write"}));
    Complete(2);
    const auto calls = m_output.Last().Calls();
    const int position = g_metronome.ReadPosition();

    Click(Control(dlg, CTempeoDlg::kStartId));
    EXPECT_EQ(m_output.Created(), 1u);
    EXPECT_EQ(m_output.Last().Calls(), calls);
    EXPECT_EQ(g_metronome.ReadPosition(), position);

    Click(Control(dlg, CTempeoDlg::kStopId));
    EXPECT_FALSE(IsMetronomePlaying());
    const auto stopped = m_output.Last().Calls();
    ASSERT_GE(stopped.size(), 2u);
    EXPECT_EQ(stopped[stopped.size() - 2], "Reset");
    EXPECT_EQ(stopped.back(), "Close");
    QCoreApplication::sendPostedEvents();

    Click(Control(dlg, CTempeoDlg::kStopId));
    EXPECT_EQ(m_output.Last().Calls(), stopped);
    EXPECT_EQ(m_output.Created(), 1u);

    // Stop then Start begins the bar again.
    Click(Control(dlg, CTempeoDlg::kStartId));
    ASSERT_EQ(m_output.Created(), 2u);
    EXPECT_EQ(m_output.Last().Writes().front().samples, LoopFrom(CurrentLoop(), 0, kBuffer));
    EXPECT_TRUE(m_messages.Messages().empty());
}

struct GoneCase {
    const char* name;
    bool byOwner;  // the owner goes away (program end) instead of the window's close box
};

void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class MetronomeGoneTest : public MetronomeDialogTest,
                          public ::testing::WithParamInterface<GoneCase> {};

// However the window goes, the metronome falls silent with it: the device drops what is
// queued and closes, and the completions that follow refill nothing.
TEST_P(MetronomeGoneTest, WindowGoingWhilePlayingSilencesTheMetronome) {
    QPointer<CTempeoDlg> dlg = Open();
    Click(Control(dlg.data(), CTempeoDlg::kStartId));
    Complete(1);
    fakeaudio::DeviceLog& device = m_output.Last();

    if (GetParam().byOwner) {
        m_owner.reset();
    } else {
        EXPECT_TRUE(dlg->close());
    }
    EXPECT_FALSE(IsMetronomePlaying());
    EXPECT_EQ(g_pTempeoDlg, nullptr);
    const auto calls = device.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "Reset");
    EXPECT_EQ(calls.back(), "Close");
    EXPECT_TRUE(device.Destroyed());

    RunDeferredDeletes();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(device.Writes().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Ways, MetronomeGoneTest,
                         ::testing::Values(GoneCase{"close_box", false},
                                           GoneCase{"owner_goes", true}));

// What the window changes outlives it: stored at each render, and a change still waiting is
// stored when the window goes, however it goes.
TEST_P(MetronomeGoneTest, ChangeStillWaitingIsStoredWhenTheWindowGoes) {
    QPointer<CTempeoDlg> dlg = Open();
    Click(Control(dlg.data(), CTempeoDlg::kMeter23Id));
    dlg->OnRenderTimer();
    EXPECT_EQ(StoredInProfile(), (Stored{120, 5}));
    Click(Control(dlg.data(), CTempeoDlg::kDownId));
    Click(Control(dlg.data(), CTempeoDlg::kDownId));
    EXPECT_EQ(StoredInProfile(), (Stored{120, 5}));

    if (GetParam().byOwner) {
        m_owner.reset();
    } else {
        EXPECT_TRUE(dlg->close());
    }
    EXPECT_EQ(StoredInProfile(), (Stored{118, 5}));
    EXPECT_EQ(LoadMetronomeSettings().tempo, 118);
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(118, 5));
}

TEST_F(MetronomeDialogTest, ProfileIsARealFileInTheTestsOwnFolder) {
    const std::string path = ProfileFilePath().toStdString();
    EXPECT_EQ(path.rfind(m_dir.path().string(), 0), 0u) << path;
    CTempeoDlg* dlg = Open();
    Click(Control(dlg, CTempeoDlg::kUpId));
    dlg->OnRenderTimer();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(StoredInProfile(), (Stored{121, 0}));
}

// The settings bar asks for this before it reloads the stored values: a waiting change is
// rendered and stored at once, so engine, window and profile agree; otherwise nothing
// happens.
TEST_F(MetronomeDialogTest, StorePendingChangeRendersAndStoresAWaitingChangeAtOnce) {
    CTempeoDlg* dlg = Open();
    dlg->StorePendingChange();
    EXPECT_EQ(StoredInProfile(), std::nullopt);
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(120, 0));

    Click(Control(dlg, CTempeoDlg::kMeter32Id));
    Click(Control(dlg, CTempeoDlg::kUpId));
    dlg->StorePendingChange();
    EXPECT_FALSE(dlg->RenderPending());
    EXPECT_EQ(StoredInProfile(), (Stored{121, 4}));
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(121, 4));

    // What the bar then does: load the stored values into the engine and open again.
    const MetronomeSettings loaded = LoadMetronomeSettings();
    g_metronome.tempo = loaded.tempo;
    g_metronome.meter = loaded.rhythm;
    EXPECT_EQ(Open(), dlg);
    EXPECT_EQ(dlg->Tempo(), g_metronome.tempo);
    EXPECT_EQ(dlg->Meter(), g_metronome.meter);
}

TEST_F(MetronomeDialogTest, OpeningAgainShowsTheSameWindowAndAfterClosingANewOne) {
    QPointer<CTempeoDlg> first = Open();
    Click(Control(first.data(), CTempeoDlg::kUpId));
    first->hide();
    EXPECT_EQ(Open(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->Tempo(), 121);
    EXPECT_EQ(m_owner->findChildren<CTempeoDlg*>().size(), 1);

    first->close();
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    g_metronome.tempo = 200;
    g_metronome.meter = 6;
    CTempeoDlg* next = Open();
    EXPECT_EQ(g_pTempeoDlg, next);
    EXPECT_EQ(Control<QLineEdit>(next, CTempeoDlg::kTempoId)->text(), QStringLiteral("200"));
    EXPECT_TRUE(Control<QPushButton>(next, CTempeoDlg::kMeter6Id)->isChecked());
    EXPECT_EQ(CurrentLoop(), ExpectedLoop(200, 6));
}

TEST_F(MetronomeDialogTest, EnterAndEscapeNeitherCloseNorPressAButton) {
    CTempeoDlg* dlg = Open();
    for (const KeyCase& k : kEnterAndEscape) {
        SCOPED_TRACE(k.name);
        PressOnEachControl(dlg,
                           {CTempeoDlg::kTempoId, CTempeoDlg::kUpId, CTempeoDlg::kDownId,
                            CTempeoDlg::kSliderId, CTempeoDlg::kMeter1Id, CTempeoDlg::kMeter4Id,
                            CTempeoDlg::kMeter6Id, CTempeoDlg::kStartId, CTempeoDlg::kStopId},
                           k.key);
        EXPECT_EQ(g_pTempeoDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(g_metronome.tempo, 120);
        EXPECT_EQ(g_metronome.meter, 0);
        EXPECT_FALSE(dlg->RenderPending());
        EXPECT_EQ(m_output.Created(), 0u);
    }
}

struct LanguageCase {
    int language;
    const char* caption;
    const char* tempo;
    const char* meter;
    const char* start;
    const char* stop;
};

// Every control is named for assistive technology by what it shows; the tempo display and
// the slider, which show no text of their own, by the tempo group's title, and the display
// gives the tempo as its value. The meter texts are the same in every language.
TEST_F(MetronomeDialogTest, TextsAndAccessibleNamesFollowTheLanguage) {
    for (const LanguageCase& c :
         {LanguageCase{kLangEnglish, "Metronome", "Tempo", "Meter", "Start", "Stop"},
          LanguageCase{kLangChinese, "节拍器", "速度", "拍子", "開始", "停止"},
          LanguageCase{kLangJapanese, "メトロノーム", "テンポ", "拍子", "開始", "停止"}}) {
        SCOPED_TRACE(c.language);
        g_language = static_cast<int16_t>(c.language);
        g_metronome.tempo = 120;
        CTempeoDlg dlg(m_owner.get());
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(AccessibleName(&dlg).toStdString(), c.caption);
        EXPECT_EQ(Control<QGroupBox>(&dlg, CTempeoDlg::kTempoGroupId)->title().toStdString(),
                  c.tempo);
        EXPECT_EQ(Control<QGroupBox>(&dlg, CTempeoDlg::kMeterGroupId)->title().toStdString(),
                  c.meter);
        for (const char* id : {CTempeoDlg::kTempoGroupId, CTempeoDlg::kMeterGroupId}) {
            EXPECT_EQ(AccessibleName(Control(&dlg, id)), Control<QGroupBox>(&dlg, id)->title())
                << id;
        }
        std::vector<std::pair<const char*, const char*>> buttons = {{CTempeoDlg::kUpId, "+"},
                                                                    {CTempeoDlg::kDownId, "-"},
                                                                    {CTempeoDlg::kStartId, c.start},
                                                                    {CTempeoDlg::kStopId, c.stop}};
        for (int m = 0; m < kMeterCount; ++m)
            buttons.emplace_back(CTempeoDlg::kMeterIds[m], kMeters[m].text);
        for (const auto& [id, text] : buttons) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Control<QAbstractButton>(&dlg, id)->text().toStdString(), text);
            EXPECT_EQ(AccessibleName(Control(&dlg, id)).toStdString(), text);
        }
        for (const char* id : {CTempeoDlg::kTempoId, CTempeoDlg::kSliderId}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(AccessibleName(Control(&dlg, id)).toStdString(), c.tempo);
        }
        QAccessibleInterface* display = Accessible(Control(&dlg, CTempeoDlg::kTempoId));
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->text(QAccessible::Value), QStringLiteral("120"));
        Click(Control(&dlg, CTempeoDlg::kUpId));
        EXPECT_EQ(display->text(QAccessible::Value), QStringLiteral("121"));
        QAccessibleInterface* slider = Accessible(Control(&dlg, CTempeoDlg::kSliderId));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(slider->valueInterface(), nullptr);
        EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), 121);
    }
}

// The real thing: the window's Start plays clicks on the private sound server's speaker,
// and closing the window silences them. The recording runs on well past the close, and
// after the last click it holds more than two beats of quiet, which a metronome still
// playing at 120 beats per minute could not leave.
class MetronomeDialogSoundTest : public MetronomeWindowTest {
protected:
    void SetUp() override {
        testsupport::UseTemporaryProfile(m_dir.path());
        InstallPlatformAudioDevices();
        MetronomeWindowTest::SetUp();
    }
};

TEST_F(MetronomeDialogSoundTest, ClosingTheWindowWhilePlayingSilencesTheSpeaker) {
    const auto wav = m_dir.path() / "speaker.wav";
    auto recorder = testsupport::RecordSpeaker(wav);
    testsupport::PumpFor(300ms);
    CTempeoDlg* dlg = OpenTempoDialog(m_owner.get());
    Click(Control(dlg, CTempeoDlg::kStartId));
    ASSERT_TRUE(IsMetronomePlaying())
        << (m_messages.Messages().empty() ? "" : m_messages.Messages()[0].text);
    testsupport::PumpFor(1500ms);
    dlg->close();
    EXPECT_FALSE(IsMetronomePlaying());
    testsupport::PumpFor(2500ms);
    recorder.Stop();

    const Samples x = testsupport::ReadWavSamples(wav);
    std::vector<size_t> loud;
    for (size_t n = 0; n < x.size(); ++n) {
        if (std::abs(int(x[n])) > 8000) loud.push_back(n);
    }
    ASSERT_FALSE(loud.empty()) << "no click was heard";
    // Clicks 22050 samples apart: at least two were heard before the close.
    EXPECT_GT(loud.back() - loud.front(), 20000u);
    EXPECT_GT(x.size() - loud.back(), 2u * 22050 + 2000) << "still clicking after the close";
    EXPECT_TRUE(m_messages.Messages().empty());
}

}  // namespace
