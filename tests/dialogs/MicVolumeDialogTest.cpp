// The recording-level window as a real window rendered offscreen, owned by a real spectrum
// view, against real sound servers: the shared private one of the ctest fixture, and servers
// of the test's own that are absent, late, killed or stopped (SIGSTOP). pactl and the
// one-shot calls of PulseServer.h, clients of their own, witness what a server holds.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QWheelEvent>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/CDlgMicVolume.h"
#include "displays/CGraphView.h"
#include "displays/DialogUnits.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "platform/CaptureLevelMonitor.h"
#include "platform/Profile.h"
#include "platform/PulseServer.h"
#include "support/DialogTest.h"
#include "support/PaintCounter.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"
#include "support/WaitUntil.h"
#include "support/WidgetEvents.h"

using namespace std::chrono_literals;

namespace {

using testsupport::CommandResult;
using testsupport::OwnSoundServer;
using testsupport::PactlSourceVolumes;
using testsupport::Shell;

using testsupport::AccessibleName;
using testsupport::Click;
using testsupport::Control;
using testsupport::PressKey;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::RunDeferredDeletes;
using testsupport::WaitUntil;

constexpr int kNorm = 65536;

std::optional<CaptureSource> SourceNamed(const std::string& name) {
    for (const CaptureSource& source : ListCaptureSources()) {
        if (source.name == name) {
            return source;
        }
    }
    return std::nullopt;
}

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

void SendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The pointer on the slider's handle, as a person takes hold of it.
QPointF PressHandle(QSlider* slider) {
    const QPointF at = QRectF(testsupport::SliderHandleRect(slider)).center();
    SendMouse(slider, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    return at;
}
void DragTo(QSlider* slider, QPointF at) {
    SendMouse(slider, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void Release(QSlider* slider, QPointF at) {
    SendMouse(slider, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Takes hold of the handle, brings the slider to `value` and lets go there.
void ReleaseAt(QSlider* slider, int value) {
    const QPointF at = PressHandle(slider);
    ASSERT_TRUE(slider->isSliderDown());
    slider->setSliderPosition(value);
    Release(slider, at);
    ASSERT_FALSE(slider->isSliderDown());
}

// What a screen reader does to a check box: its toggle action, which changes the state
// without a click.
void ToggleAsAScreenReader(QWidget* box) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(iface, nullptr);
    ASSERT_NE(iface->actionInterface(), nullptr);
    ASSERT_TRUE(iface->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
}

// Shared by every case: a shown main window with a spectrum view on a hub, a private
// profile, English texts, and the grid's redraw flag cleared so a test sees who set it.
class MicVolumeWindowTest : public testsupport::DialogTest {
protected:
    MicVolumeWindowTest() : DialogTest(Owner::WithView) {}

    void SetUp() override {
        DialogTest::SetUp();
        m_view->m_bRebuildGrid = false;
    }

    // A window on a monitor of the given server, outside the single-instance opener.
    CDlgMicVolume* OpenOn(const std::string& address) {
        auto* dlg =
            new CDlgMicVolume(m_view, *m_hub, std::make_shared<CaptureLevelMonitor>(address));
        dlg->show();
        return dlg;
    }
};

// The shared server, whose capture volumes are put back afterwards for the other tests.
class MicVolumeDialogTest : public MicVolumeWindowTest {
protected:
    void SetUp() override {
        MicVolumeWindowTest::SetUp();
        ASSERT_FALSE(testsupport::SoundServerDir().empty()) << "run through ctest";
        for (const CaptureSource& source : ListCaptureSources()) {
            m_saved.emplace_back(source.name, PactlSourceVolumes(source.name));
        }
        ASSERT_FALSE(m_saved.empty());
        m_mic = *SourceNamed(testsupport::SoundServerName("MIC_SOURCE"));
        m_speaker = *SourceNamed(testsupport::SoundServerName("SPEAKER_CAPTURE_SOURCE"));
    }
    void TearDown() override {
        MicVolumeWindowTest::TearDown();
        if (!m_module.empty()) {
            Shell("pactl unload-module " + m_module);
        }
        for (const auto& [name, volumes] : m_saved) {
            std::string command = "pactl set-source-volume " + name;
            for (uint32_t v : volumes) command += " " + std::to_string(v);
            Shell(command);
        }
    }

    CDlgMicVolume* Open() { return OpenMicVolumeDialog(m_view, *m_hub); }

    static void SetOutside(const CaptureSource& source, uint32_t volume) {
        ASSERT_EQ(
            Shell("pactl set-source-volume " + source.name + " " + std::to_string(volume)).status,
            0);
    }
    // Until the window's monitor has heard of the volume, so what it shows next is known.
    static void AwaitCopy(CDlgMicVolume* dlg, const CaptureSource& source, uint32_t volume) {
        ASSERT_TRUE(WaitUntil([&] {
            auto level = dlg->Mixer().Monitor()->Find(source.index);
            return level && level->volume == volume;
        }));
    }
    static void Choose(CDlgMicVolume* dlg, const CaptureSource& source) {
        auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
        // The default's entry is its description and a mark.
        const int at =
            list->findText(QString::fromStdString(source.description), Qt::MatchStartsWith);
        ASSERT_GE(at, 0) << source.description;
        list->setCurrentIndex(at);
    }

    CaptureSource m_mic;
    CaptureSource m_speaker;
    std::string m_module;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_saved;
};

TEST_F(MicVolumeDialogTest, ListsTheServersCaptureSourcesTheDefaultFirstAndShowsItsVolume) {
    CDlgMicVolume* dlg = Open();
    ASSERT_EQ(g_pMicVolumeDlg, dlg);
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);

    QStringList expected = {QStringLiteral("Virtual Microphone (default)")};
    for (const CaptureSource& source : ListCaptureSources()) {
        if (source.name != m_mic.name) expected << QString::fromStdString(source.description);
    }
    // Filled by the time the window shows: the server answered within the opening.
    EXPECT_EQ(Items(list), expected);
    EXPECT_FALSE(expected.join(' ').contains(QStringLiteral("Monitor")));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), kNorm);
    EXPECT_EQ(std::optional<uint32_t>(slider->value()), GetSourceVolume(m_mic.index));
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksAbove);
    EXPECT_EQ(slider->tickInterval(), kNorm / 10);
    // Opening changes nothing on the graph.
    EXPECT_FALSE(m_view->m_bRebuildGrid);
}

TEST_F(MicVolumeDialogTest, ChoosingASourceShowsItsVolumeAtOnce) {
    SetOutside(m_mic, 20000);
    SetOutside(m_speaker, 45000);
    CDlgMicVolume* dlg = Open();
    AwaitCopy(dlg, m_mic, 20000);
    AwaitCopy(dlg, m_speaker, 45000);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    for (const auto& [source, volume] : {std::pair{m_speaker, 45000}, std::pair{m_mic, 20000}}) {
        SCOPED_TRACE(source.description);
        Choose(dlg, source);
        // No event loop in between: the choice itself shows the volume.
        EXPECT_EQ(slider->value(), volume);
        EXPECT_EQ(dlg->Mixer().m_nMixerId, source.index);
    }
}

// Released at 30000, the source is set to 30000; a value the server takes differently (it
// has none here below full scale) would show at the next refresh, as every outside change.
TEST_F(MicVolumeDialogTest, ReleasingTheSliderSetsTheVolumeAndTheRefreshShowsTheServers) {
    SetOutside(m_mic, 10000);
    const std::vector<uint32_t> speaker = PactlSourceVolumes(m_speaker.name);
    CDlgMicVolume* dlg = Open();
    Choose(dlg, m_mic);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    ASSERT_NO_FATAL_FAILURE(ReleaseAt(slider, 30000));
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(m_mic.index) == 30000u; }));
    EXPECT_EQ(PactlSourceVolumes(m_mic.name), std::vector<uint32_t>{30000});
    // Whatever the slider holds, the refresh puts the server's value back on it.
    slider->setValue(1234);
    EXPECT_TRUE(PumpUntil([&] { return slider->value() == 30000; }));
    // Only the chosen source was touched.
    EXPECT_EQ(PactlSourceVolumes(m_speaker.name), speaker);
}

// A real drag: nothing is written while the handle is held, the refresh leaves the slider
// alone even when the volume changes elsewhere, and letting go writes where it was let go.
TEST_F(MicVolumeDialogTest, DraggingWritesNothingUntilReleasedAndPausesTheRefresh) {
    SetOutside(m_mic, 10000);
    SetOutside(m_speaker, 10000);
    CDlgMicVolume* dlg = Open();
    Choose(dlg, m_mic);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    AwaitCopy(dlg, m_mic, 10000);
    ASSERT_TRUE(PumpUntil([&] { return slider->value() == 10000; }));

    QPointF at = PressHandle(slider);
    ASSERT_TRUE(dlg->SliderHeld());
    at.rx() += 60;
    DragTo(slider, at);
    const int dragged = slider->value();
    ASSERT_GT(dragged, 10000);
    // A set sent after the drag began reaches the server after anything the drag had sent.
    auto monitor = dlg->Mixer().Monitor();
    ASSERT_TRUE(monitor->SetVolume(m_speaker.index, 12345));
    ASSERT_TRUE(WaitUntil([&] { return GetSourceVolume(m_speaker.index) == 12345u; }));
    EXPECT_EQ(GetSourceVolume(m_mic.index), 10000u);

    SetOutside(m_mic, 15000);
    AwaitCopy(dlg, m_mic, 15000);
    PumpFor(3 * 200ms);
    EXPECT_EQ(slider->value(), dragged) << "the refresh moved a held slider";

    Release(slider, at);
    EXPECT_FALSE(dlg->SliderHeld());
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(m_mic.index) == uint32_t(dragged); }));
    SetOutside(m_mic, 16000);
    EXPECT_TRUE(PumpUntil([&] { return slider->value() == 16000; })) << "the refresh stays paused";
}

// Changes without a drag have no letting go: a click beside the handle is written when the
// button comes up, each key and wheel step at once; otherwise the refresh would undo them.
TEST_F(MicVolumeDialogTest, ClicksBesideTheHandleKeysAndTheWheelWriteTheirValue) {
    SetOutside(m_mic, 30000);
    CDlgMicVolume* dlg = Open();
    Choose(dlg, m_mic);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    AwaitCopy(dlg, m_mic, 30000);
    ASSERT_TRUE(PumpUntil([&] { return slider->value() == 30000; }));

    const QRect handle = testsupport::SliderHandleRect(slider);
    const QPointF beside(std::min(slider->width() - 2, handle.right() + 20), handle.center().y());
    SendMouse(slider, QEvent::MouseButtonPress, beside, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(dlg->SliderHeld());
    Release(slider, beside);
    EXPECT_FALSE(dlg->SliderHeld());
    const int clicked = slider->value();
    EXPECT_GT(clicked, 30000);
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(m_mic.index) == uint32_t(clicked); }));

    slider->setFocus();
    PressKey(slider, Qt::Key_Left);
    const int keyed = slider->value();
    EXPECT_LT(keyed, clicked);
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(m_mic.index) == uint32_t(keyed); }));

    const QPointF middle = QRectF(slider->rect()).center();
    QWheelEvent wheel(middle, slider->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(slider, &wheel);
    const int wheeled = slider->value();
    EXPECT_NE(wheeled, keyed);
    EXPECT_TRUE(WaitUntil([&] { return GetSourceVolume(m_mic.index) == uint32_t(wheeled); }));
    EXPECT_TRUE(PumpUntil([&] { return dlg->Mixer().m_dwVolume == uint32_t(wheeled); }));
    EXPECT_EQ(slider->value(), wheeled);
}

// Volumes set elsewhere (the desktop's own mixer, pactl) show within a refresh; one above
// full scale shows at the top of the slider.
TEST_F(MicVolumeDialogTest, AVolumeChangedElsewhereShowsWithinARefresh) {
    CDlgMicVolume* dlg = Open();
    Choose(dlg, m_mic);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    for (const auto& [set, shown] : {std::pair{12345u, 12345}, std::pair{54321u, 54321},
                                     std::pair{0u, 0}, std::pair{100000u, kNorm}}) {
        SCOPED_TRACE(set);
        SetOutside(m_mic, set);
        EXPECT_TRUE(PumpUntil([&, shown = shown] { return slider->value() == shown; }));
        EXPECT_EQ(dlg->Mixer().m_dwVolume, set);
    }
}

// A source that appears while the window is open joins the list and one that goes leaves
// it; the chosen source stays chosen while it exists, and its loss falls back to the first.
TEST_F(MicVolumeDialogTest, SourcesThatComeAndGoReachTheListKeepingTheChoice) {
    CDlgMicVolume* dlg = Open();
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    Choose(dlg, m_mic);
    const int before = list->count();

    const CommandResult loaded =
        testsupport::LoadSilentSource("melvane_test_late", 2, "Late source");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    m_module = loaded.output;
    ASSERT_TRUE(PumpUntil([&] { return list->count() == before + 1; }));
    EXPECT_EQ(list->itemText(before), QStringLiteral("Late source"));
    EXPECT_EQ(list->currentText(), QStringLiteral("Virtual Microphone (default)"));

    ASSERT_EQ(Shell("pactl set-source-volume melvane_test_late 20000 40000").status, 0);
    list->setCurrentIndex(before);
    EXPECT_TRUE(PumpUntil([&] { return slider->value() == 30000; }));

    ASSERT_EQ(Shell("pactl unload-module " + m_module).status, 0);
    m_module.clear();
    ASSERT_TRUE(PumpUntil([&] { return list->count() == before; }));
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(std::optional<uint32_t>(slider->value()), GetSourceVolume(m_mic.index));
}

// Choosing an input records it at once and stores it by its name; a source with several
// channels offers each of them, a mono one only all mixed; the default's entry stores no
// name, so a new default is followed. A window opened later shows the stored choice.
TEST_F(MicVolumeDialogTest, TheChosenInputAndChannelAreStoredByNameAtOnce) {
    CDlgMicVolume* dlg = Open();
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
    auto* channels = Control<QComboBox>(dlg, CDlgMicVolume::kChannelListId);
    const CommandResult loaded =
        testsupport::LoadSilentSource("melvane_test_two", 2, "Two channels");
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    m_module = loaded.output;
    ASSERT_TRUE(PumpUntil([&] { return list->findText(QStringLiteral("Two channels")) >= 0; }));
    EXPECT_EQ(Items(channels), QStringList{QStringLiteral("All channels mixed")});
    EXPECT_FALSE(channels->isEnabled());

    list->setCurrentIndex(list->findText(QStringLiteral("Two channels")));
    EXPECT_EQ(m_hub->CaptureInputName(), "melvane_test_two");
    EXPECT_EQ(ReadProfileString(profile::kInputSource), QStringLiteral("melvane_test_two"));
    EXPECT_EQ(Items(channels),
              (QStringList{QStringLiteral("All channels mixed"), QStringLiteral("Channel 1"),
                           QStringLiteral("Channel 2")}));
    EXPECT_TRUE(channels->isEnabled());
    channels->setCurrentIndex(2);
    EXPECT_EQ(m_hub->CaptureInputChannel(), 2);
    EXPECT_EQ(ReadProfileInt(profile::kInputChannel), 2);

    dlg->close();
    RunDeferredDeletes();
    CDlgMicVolume* next = Open();
    EXPECT_EQ(Control<QComboBox>(next, CDlgMicVolume::kMixerListId)->currentText(),
              QStringLiteral("Two channels"));
    EXPECT_EQ(Control<QComboBox>(next, CDlgMicVolume::kChannelListId)->currentIndex(), 2);

    Choose(next, m_mic);
    EXPECT_EQ(m_hub->CaptureInputName(), "");
    EXPECT_EQ(ReadProfileString(profile::kInputSource), QString());
    EXPECT_EQ(ReadProfileInt(profile::kInputChannel), 0);
    EXPECT_FALSE(Control<QComboBox>(next, CDlgMicVolume::kChannelListId)->isEnabled());
}

struct LanguageCase {
    int language;
    const char* caption;
    const char* group;
    const char* precise;
    const char* channel;
    const char* allChannels;
    const char* response;
    QStringList responses;
};

// 283 x 83 dialog units; every control named for assistive technology by what it shows, the
// list and the slider, which show no text, by the group's. The switches' column holds
// "Precise detection" whole in every language, clear of the group and of "3D".
TEST_F(MicVolumeDialogTest, LayoutTextsAndAccessibleNamesFollowTheLanguage) {
    for (const LanguageCase& c : {LanguageCase{kLangEnglish,
                                               "Set",
                                               "Mic Volume",
                                               "Precise detection",
                                               "Channel",
                                               "All channels mixed",
                                               "Response",
                                               {"Fast", "Normal", "Steady"}},
                                  LanguageCase{kLangChinese,
                                               "设定",
                                               "設定麦克风音量",
                                               "精确检测",
                                               "声道",
                                               "所有声道混合",
                                               "响应",
                                               {"快速", "正常", "平稳"}},
                                  LanguageCase{kLangJapanese,
                                               "設定",
                                               "マイク音量設定",
                                               "高精度検出",
                                               "チャンネル",
                                               "全チャンネルを混合",
                                               "応答",
                                               {"速い", "標準", "安定"}}}) {
        SCOPED_TRACE(c.language);
        g_language = static_cast<int16_t>(c.language);
        CDlgMicVolume dlg(m_view, *m_hub);
        EXPECT_EQ(dlg.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(AccessibleName(&dlg).toStdString(), c.caption);
        EXPECT_EQ(dlg.size(), QSize(DluX(283), DluY(111)));
        EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
        EXPECT_EQ(Control<QGroupBox>(&dlg, CDlgMicVolume::kGroupId)->title().toStdString(),
                  c.group);
        EXPECT_EQ(Control<QCheckBox>(&dlg, CDlgMicVolume::kDisplay3DId)->text(),
                  QStringLiteral("3D"));
        EXPECT_EQ(AccessibleName(Control(&dlg, CDlgMicVolume::kDisplay3DId)), QStringLiteral("3D"));
        auto* precise = Control<QCheckBox>(&dlg, CDlgMicVolume::kPreciseId);
        EXPECT_EQ(precise->text().toStdString(), c.precise);
        EXPECT_EQ(AccessibleName(precise).toStdString(), c.precise);
        EXPECT_LE(precise->sizeHint().width(), precise->width());
        EXPECT_TRUE(dlg.rect().contains(precise->geometry()));
        EXPECT_FALSE(
            precise->geometry().intersects(Control(&dlg, CDlgMicVolume::kGroupId)->geometry()));
        EXPECT_FALSE(
            precise->geometry().intersects(Control(&dlg, CDlgMicVolume::kDisplay3DId)->geometry()));
        for (const char* id : {CDlgMicVolume::kMixerListId, CDlgMicVolume::kLevelSliderId}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Control(&dlg, id)->accessibleName().toStdString(), c.group);
        }
        EXPECT_EQ(AccessibleName(Control(&dlg, CDlgMicVolume::kLevelSliderId)).toStdString(),
                  c.group);
        auto* channel = Control<QComboBox>(&dlg, CDlgMicVolume::kChannelListId);
        // Named by its choice, as every list here; its own name says what it chooses.
        EXPECT_EQ(channel->accessibleName().toStdString(), c.channel);
        EXPECT_EQ(channel->currentText().toStdString(), c.allChannels);
        EXPECT_EQ(AccessibleName(channel).toStdString(), c.allChannels);
        EXPECT_TRUE(dlg.rect().contains(channel->geometry()));
        auto* responseLabel = Control<QLabel>(&dlg, CDlgMicVolume::kResponseLabelId);
        auto* response = Control<QComboBox>(&dlg, CDlgMicVolume::kResponseListId);
        EXPECT_EQ(responseLabel->text().toStdString(), c.response);
        EXPECT_LE(responseLabel->sizeHint().width(), responseLabel->width());
        EXPECT_EQ(response->accessibleName().toStdString(), c.response);
        EXPECT_EQ(Items(response), c.responses);
        EXPECT_EQ(response->currentText(), c.responses[1]);
        for (QWidget* w : {static_cast<QWidget*>(responseLabel), static_cast<QWidget*>(response)}) {
            EXPECT_TRUE(dlg.rect().contains(w->geometry()));
            EXPECT_FALSE(
                w->geometry().intersects(Control(&dlg, CDlgMicVolume::kGroupId)->geometry()));
        }
        EXPECT_FALSE(responseLabel->geometry().intersects(response->geometry()));
        const std::pair<const char*, QRect> places[] = {
            {CDlgMicVolume::kGroupId, DluRect(7, 7, 170, 51)},
            {CDlgMicVolume::kMixerListId, DluRect(16, 21, 152, 13)},
            {CDlgMicVolume::kLevelSliderId, DluRect(16, 36, 152, 18)},
            {CDlgMicVolume::kDisplay3DId, DluRect(184, 7, 25, 10)},
            {CDlgMicVolume::kPreciseId, DluRect(184, 21, 92, 12)},
            {CDlgMicVolume::kChannelListId, DluRect(184, 41, 92, 13)},
            {CDlgMicVolume::kResponseLabelId, DluRect(7, 65, 60, 10)},
            {CDlgMicVolume::kResponseListId, DluRect(70, 63, 107, 13)}};
        for (const auto& [id, rect] : places) {
            SCOPED_TRACE(id);
            EXPECT_EQ(Control(&dlg, id)->geometry(), rect);
        }
    }
    EXPECT_EQ(DluRect(16, 36, 152, 18), QRect(24, 59, 228, 29));
}

TEST_F(MicVolumeDialogTest, EnterAndEscapeDoNotCloseIt) {
    CDlgMicVolume* dlg = Open();
    const std::vector<uint32_t> volume = PactlSourceVolumes(ListCaptureSources().front().name);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(key);
        for (const char* id : {CDlgMicVolume::kMixerListId, CDlgMicVolume::kLevelSliderId,
                               CDlgMicVolume::kDisplay3DId, CDlgMicVolume::kPreciseId}) {
            QWidget* control = Control(dlg, id);
            control->setFocus();
            PressKey(control, key);
        }
        PressKey(dlg, key);
        RunDeferredDeletes();
        EXPECT_EQ(g_pMicVolumeDlg, dlg);
        EXPECT_TRUE(dlg->isVisible());
    }
    EXPECT_FALSE(Control<QCheckBox>(dlg, CDlgMicVolume::kDisplay3DId)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(dlg, CDlgMicVolume::kPreciseId)->isChecked());
    EXPECT_EQ(PactlSourceVolumes(ListCaptureSources().front().name), volume);
}

TEST_F(MicVolumeDialogTest, OpeningAgainShowsTheSameWindowAndClosingFreesIt) {
    QPointer<CDlgMicVolume> first = Open();
    Choose(first, m_speaker);
    first->hide();
    EXPECT_EQ(Open(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Control<QComboBox>(first, CDlgMicVolume::kMixerListId)->currentText().toStdString(),
              m_speaker.description);
    EXPECT_TRUE(first->close());
    EXPECT_EQ(g_pMicVolumeDlg, nullptr);
    RunDeferredDeletes();
    EXPECT_TRUE(first.isNull());
    // A new window shows the input chosen in the last one, which is what is recorded.
    CDlgMicVolume* next = Open();
    EXPECT_EQ(Control<QComboBox>(next, CDlgMicVolume::kMixerListId)->currentText().toStdString(),
              m_speaker.description);
}

// "3D" switches the graph through the hub, which tells the view; the view redraws its grid
// and repaints. The box starts from the view's state, so reopening shows it.
TEST_F(MicVolumeDialogTest, ThreeDTicksAndUnticksTheViewsDisplay) {
    QCoreApplication::processEvents();
    testsupport::PaintCounter paints(m_view->viewport());

    QPointer<CDlgMicVolume> dlg = Open();
    auto* box = Control<QCheckBox>(dlg, CDlgMicVolume::kDisplay3DId);
    EXPECT_FALSE(box->isChecked());
    for (const auto& [on, byScreenReader] :
         {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(testing::Message() << on << byScreenReader);
        m_view->m_bRebuildGrid = false;
        paints.Reset();
        if (byScreenReader) {
            ToggleAsAScreenReader(box);
        } else {
            Click(box);
        }
        EXPECT_EQ(box->isChecked(), on);
        EXPECT_EQ(m_hub->Is3D(), on);
        EXPECT_EQ(m_view->m_b3D, on ? 1 : 0);
        EXPECT_TRUE(m_view->m_bRebuildGrid);
        QCoreApplication::processEvents();
        EXPECT_GE(paints.Count(), 1);
    }

    dlg->close();
    RunDeferredDeletes();
    EXPECT_TRUE(Control<QCheckBox>(Open(), CDlgMicVolume::kDisplay3DId)->isChecked());
}

// "Precise detection" chooses the detector through the hub and the settings file has it at
// once, both ways; a hub made afresh, as the next start makes one, and a reopened window
// show the choice.
TEST_F(MicVolumeDialogTest, PreciseDetectionAppliesAndIsStoredAtOnce) {
    const QString file =
        QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane")).fileName();
    const auto storedInFile = [&file] {
        return QSettings(file, QSettings::IniFormat).value("Setting/PreciseDetection");
    };
    std::vector<CTunerHub::Setting> heard;
    m_hub->AddSettingListener([&](CTunerHub::Setting s) { heard.push_back(s); });

    QPointer<CDlgMicVolume> dlg = Open();
    auto* box = Control<QCheckBox>(dlg, CDlgMicVolume::kPreciseId);
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(box->isEnabled());
    for (const auto& [on, byScreenReader] :
         {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(testing::Message() << on << byScreenReader);
        heard.clear();
        if (byScreenReader) {
            ToggleAsAScreenReader(box);
        } else {
            Click(box);
        }
        EXPECT_EQ(box->isChecked(), on);
        EXPECT_EQ(m_hub->IsPreciseDetection(), on);
        EXPECT_EQ(int(g_doreme.m_bPreciseDetection), on ? 1 : 0);
        EXPECT_EQ(heard, std::vector<CTunerHub::Setting>{CTunerHub::Setting::Detector});
        // Read from the file itself, as the next start reads it.
        ASSERT_TRUE(storedInFile().isValid());
        EXPECT_EQ(storedInFile().toInt(), on ? 1 : 0);
    }
    EXPECT_FALSE(m_hub->Is3D());

    dlg->close();
    RunDeferredDeletes();
    g_doreme.m_bPreciseDetection = 0;
    LoadMusicSettings(g_doreme);
    EXPECT_EQ(int(g_doreme.m_bPreciseDetection), 1);
    EXPECT_TRUE(CTunerHub().IsPreciseDetection());
    EXPECT_TRUE(Control<QCheckBox>(Open(), CDlgMicVolume::kPreciseId)->isChecked());
}

// "Response" is greyed while the classic detector is chosen, and follows "Precise detection";
// each choice reaches the hub and the settings file at once, and a hub made afresh and a
// reopened window show it. An unknown stored value reads as Normal.
TEST_F(MicVolumeDialogTest, ResponseIsStoredAtOnceAndOnlyOfferedWithThePreciseDetector) {
    const QString file =
        QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane")).fileName();
    const auto storedInFile = [&file] {
        return QSettings(file, QSettings::IniFormat).value("Setting/Response");
    };
    EXPECT_EQ(m_hub->Response(), 1);
    QPointer<CDlgMicVolume> dlg = Open();
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kResponseListId);
    auto* label = Control<QLabel>(dlg, CDlgMicVolume::kResponseLabelId);
    EXPECT_EQ(list->currentIndex(), 1);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(label->isEnabled());
    Click(Control<QCheckBox>(dlg, CDlgMicVolume::kPreciseId));
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(label->isEnabled());

    for (int choice : {2, 0, 1, 0}) {
        SCOPED_TRACE(choice);
        list->setCurrentIndex(choice);
        EXPECT_EQ(m_hub->Response(), choice);
        ASSERT_TRUE(storedInFile().isValid());
        EXPECT_EQ(storedInFile().toInt(), choice);
    }
    dlg->close();
    RunDeferredDeletes();
    EXPECT_EQ(CTunerHub().Response(), 0);
    EXPECT_EQ(Control<QComboBox>(Open(), CDlgMicVolume::kResponseListId)->currentIndex(), 0);

    Click(Control<QCheckBox>(g_pMicVolumeDlg, CDlgMicVolume::kPreciseId));
    EXPECT_FALSE(Control(g_pMicVolumeDlg, CDlgMicVolume::kResponseListId)->isEnabled());

    for (int stored : {7, -1}) {
        WriteProfileInt(ProfileInt{profile::kSetting, "Response", 0}, stored);
        EXPECT_EQ(CTunerHub().Response(), 1) << stored;
    }
}

// "History" sits in the switches' column under the channel list, whole in every language and
// named by its text; a click reaches the hub and the settings file at once, and a reopened
// window shows the stored choice.
TEST_F(MicVolumeDialogTest, HistoryIsNamedInEveryLanguageStoredAtOnceAndShownAgain) {
    for (const auto& [language, text] :
         {std::pair{kLangEnglish, "History"}, std::pair{kLangChinese, "历史"},
          std::pair{kLangJapanese, "履歴"}}) {
        SCOPED_TRACE(language);
        g_language = static_cast<int16_t>(language);
        CDlgMicVolume dlg(m_view, *m_hub);
        auto* history = Control<QCheckBox>(&dlg, CDlgMicVolume::kHistoryId);
        EXPECT_EQ(history->text().toStdString(), text);
        EXPECT_EQ(AccessibleName(history).toStdString(), text);
        EXPECT_EQ(history->geometry(), DluRect(184, 63, 50, 12));
        EXPECT_LE(history->sizeHint().width(), history->width());
        EXPECT_TRUE(dlg.rect().contains(history->geometry()));
        for (const char* other : {CDlgMicVolume::kChannelListId, CDlgMicVolume::kResponseListId}) {
            EXPECT_FALSE(history->geometry().intersects(Control(&dlg, other)->geometry())) << other;
        }
    }
    g_language = kLangEnglish;
    const QString file =
        QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane")).fileName();
    QPointer<CDlgMicVolume> dlg = Open();
    auto* history = Control<QCheckBox>(dlg, CDlgMicVolume::kHistoryId);
    EXPECT_FALSE(history->isChecked());
    Click(history);
    EXPECT_TRUE(m_hub->IsHistory());
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("Setting/History").toInt(), 1);
    dlg->close();
    RunDeferredDeletes();
    EXPECT_TRUE(Control<QCheckBox>(Open(), CDlgMicVolume::kHistoryId)->isChecked());
    Click(Control<QCheckBox>(g_pMicVolumeDlg, CDlgMicVolume::kHistoryId));
    EXPECT_FALSE(m_hub->IsHistory());
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("Setting/History").toInt(), 0);
}

// Descriptions of the capture sources of a server started by the project's script.
const QStringList kOwnSources = {
    QStringLiteral("Virtual Microphone (default)"), QStringLiteral("Clock"),
    QStringLiteral("Microphone before its volume"), QStringLiteral("Speaker capture")};

class MicVolumeOwnSoundServerTest : public MicVolumeWindowTest {
protected:
    OwnSoundServer m_server{m_dir / "server"};
};

// No server: the list stays empty, the slider as it was made, letting go of it writes
// nothing, and "3D" works all the same.
TEST_F(MicVolumeOwnSoundServerTest, WithoutAServerTheListIsEmptyAndThreeDStillWorks) {
    CDlgMicVolume* dlg = OpenOn(m_server.Address());
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    EXPECT_EQ(list->count(), 0);
    const int maximum = slider->maximum();
    EXPECT_EQ(slider->value(), 0);
    ASSERT_NO_FATAL_FAILURE(ReleaseAt(slider, maximum / 2));
    dlg->Refresh();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(slider->maximum(), maximum);
    EXPECT_TRUE(dlg->Mixer().m_arrMixerIds.empty());
    Click(Control(dlg, CDlgMicVolume::kDisplay3DId));
    EXPECT_TRUE(m_hub->Is3D());
    EXPECT_EQ(m_view->m_b3D, 1);
    EXPECT_TRUE(m_view->m_bRebuildGrid);
}

// A server that starts after the window fills its list; one that is lost empties it and
// shows the slider at 0 of 65535; once back, the list fills again and setting works.
TEST_F(MicVolumeOwnSoundServerTest, AServerThatComesLateOrComesBackFillsTheList) {
    CDlgMicVolume* dlg = OpenOn(m_server.Address());
    auto* list = Control<QComboBox>(dlg, CDlgMicVolume::kMixerListId);
    auto* slider = Control<QSlider>(dlg, CDlgMicVolume::kLevelSliderId);
    ASSERT_EQ(list->count(), 0);

    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(PumpUntil([&] { return list->count() == kOwnSources.size(); }));
    EXPECT_EQ(Items(list), kOwnSources);
    EXPECT_EQ(slider->maximum(), kNorm);

    ASSERT_NO_FATAL_FAILURE(m_server.Kill());
    ASSERT_TRUE(PumpUntil([&] { return list->count() == 0; }));
    EXPECT_EQ(slider->maximum(), 0xFFFF);
    EXPECT_EQ(slider->value(), 0);

    ASSERT_TRUE(m_server.Start());
    ASSERT_TRUE(PumpUntil([&] { return list->count() == kOwnSources.size(); }));
    list->setCurrentIndex(list->findText(QStringLiteral("Virtual Microphone (default)")));
    ASSERT_NO_FATAL_FAILURE(ReleaseAt(slider, 30000));
    EXPECT_TRUE(WaitUntil([&] {
        return PactlSourceVolumes("melvane_mic", m_server.Env()) == std::vector<uint32_t>{30000};
    }));
}

// A stopped server: opening and every refresh return (the event loop keeps turning) with
// what is known; a value let go of meanwhile lands, and shows, once the server runs again.
TEST_F(MicVolumeOwnSoundServerTest, AStoppedServerHoldsNothingUpAndIsCaughtUpWith) {
    ASSERT_TRUE(m_server.Start());
    CDlgMicVolume* early = OpenOn(m_server.Address());
    auto* earlyList = Control<QComboBox>(early, CDlgMicVolume::kMixerListId);
    auto* earlySlider = Control<QSlider>(early, CDlgMicVolume::kLevelSliderId);
    ASSERT_EQ(Items(earlyList), kOwnSources);
    earlyList->setCurrentIndex(earlyList->findText(QStringLiteral("Virtual Microphone (default)")));

    m_server.Freeze(true);
    CDlgMicVolume* late = OpenOn(m_server.Address());
    auto* lateList = Control<QComboBox>(late, CDlgMicVolume::kMixerListId);
    EXPECT_EQ(lateList->count(), 0);
    ASSERT_NO_FATAL_FAILURE(ReleaseAt(earlySlider, 25000));
    early->Refresh();
    late->Refresh();
    EXPECT_EQ(Items(earlyList), kOwnSources);
    // The loop turns: something queued behind several refresh periods gets its turn.
    bool turned = false;
    QTimer::singleShot(3 * 200ms, [&] { turned = true; });
    EXPECT_TRUE(PumpUntil([&] { return turned; }));
    EXPECT_EQ(lateList->count(), 0);

    m_server.Freeze(false);
    EXPECT_TRUE(PumpUntil([&] { return Items(lateList) == kOwnSources; }));
    EXPECT_TRUE(WaitUntil([&] {
        return PactlSourceVolumes("melvane_mic", m_server.Env()) == std::vector<uint32_t>{25000};
    }));
    EXPECT_TRUE(PumpUntil([&] { return earlySlider->value() == 25000; }));
    lateList->setCurrentIndex(lateList->findText(QStringLiteral("Virtual Microphone (default)")));
    EXPECT_TRUE(PumpUntil(
        [&] { return Control<QSlider>(late, CDlgMicVolume::kLevelSliderId)->value() == 25000; }));
}

}  // namespace
