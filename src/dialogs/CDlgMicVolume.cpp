#include "dialogs/CDlgMicVolume.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "dialogs/ToolWindowOpener.h"
#include "displays/CGraphView.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "platform/CTunerHub.h"
#include "platform/CaptureLevelMonitor.h"

CDlgMicVolume* g_pMicVolumeDlg = nullptr;

namespace {

constexpr auto kRefreshPeriod = std::chrono::milliseconds(200);
// A normal server lists its sources within a few milliseconds of the connection; a stuck
// one must not hold the window up. What comes later, the refresh puts in the list.
constexpr auto kOpeningWait = std::chrono::milliseconds(150);
// The closed list is as tall as a button; the rest of its 49 units is the drop-down, about
// four rows of the dialog font.
constexpr int kListRows = 4;
// The slider after a failed read: 0 on a 16-bit scale.
constexpr int kUnreadMaximum = 0xFFFF;

int SliderValue(uint32_t value) { return static_cast<int>(std::min<uint32_t>(value, INT_MAX)); }

}  // namespace

CDlgMicVolume::CDlgMicVolume(CGraphView* view, CTunerHub& hub,
                             std::shared_ptr<CaptureLevelMonitor> monitor)
    : CToolDialog(view),
      m_mixer(monitor ? std::move(monitor) : std::make_shared<CaptureLevelMonitor>()),
      m_pGraphView(view),
      m_hub(hub),
      m_group(new QGroupBox(UiText(TextId::kMicVolumeGroup), this)),
      m_comboMixer(new QComboBox(this)),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_check3D(new QCheckBox(QStringLiteral("3D"), this)),
      m_checkPrecise(new QCheckBox(UiText(TextId::kMicVolumePrecise), this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UiText(TextId::kMicVolumeCaption));
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    // The switches' column beside the group is wide enough for the longest of the three
    // languages' "Precise detection".
    setFixedSize(DluX(283), DluY(65));

    // The list and the slider sit on the group box as its siblings, made after it so they
    // are drawn over it.
    m_group->setObjectName(QLatin1String(kGroupId));
    m_group->setGeometry(DluRect(7, 7, 170, 51));

    m_comboMixer->setObjectName(QLatin1String(kMixerListId));
    m_comboMixer->setGeometry(DluRect(16, 21, 152, 13));
    m_comboMixer->setMaxVisibleItems(kListRows);
    // Neither the list nor the slider shows text of its own to be named by.
    m_comboMixer->setAccessibleName(m_group->title());

    m_slider->setObjectName(QLatin1String(kLevelSliderId));
    m_slider->setGeometry(DluRect(16, 36, 152, 18));
    m_slider->setTickPosition(QSlider::TicksAbove);
    m_slider->setAccessibleName(m_group->title());
    m_slider->installEventFilter(this);

    m_check3D->setObjectName(QLatin1String(kDisplay3DId));
    m_check3D->setGeometry(DluRect(184, 7, 25, 10));
    m_b3DCheck = m_hub.Is3D() ? 1 : 0;
    m_check3D->setChecked(m_b3DCheck != 0);

    m_checkPrecise->setObjectName(QLatin1String(kPreciseId));
    m_checkPrecise->setGeometry(DluRect(184, 21, 92, 12));
    m_checkPrecise->setAccessibleName(m_checkPrecise->text());
    m_checkPrecise->setChecked(m_hub.IsPreciseDetection());

    m_mixer.Monitor()->WaitForList(kOpeningWait);
    UpdateList();
    ShowVolume();

    // Connected after filling, so building the list applies nothing.
    connect(m_comboMixer, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    // A drag is written when it ends; every other change of the slider by the user when it
    // happens. actionTriggered comes before the value moves, hence the slider's position.
    connect(m_slider, &QSlider::sliderReleased, this, [this] { WriteSlider(m_slider->value()); });
    connect(m_slider, &QSlider::actionTriggered, this, [this] {
        if (!SliderHeld()) {
            WriteSlider(m_slider->sliderPosition());
        }
    });
    // Every change of state, not only a click: a screen reader's toggle action changes the
    // state without clicking.
    connect(m_check3D, &QCheckBox::toggled, this, [this] { On3DClicked(); });
    connect(m_checkPrecise, &QCheckBox::toggled, this, [this] { OnPreciseClicked(); });

    // Runs even while the list is empty: a server that answers late, or sources that
    // appear later, still reach the list.
    m_timer.setInterval(kRefreshPeriod);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!SliderHeld()) {
            Refresh();
        }
    });
    m_timer.start();
}

CDlgMicVolume::~CDlgMicVolume() {
    m_timer.stop();
    m_slider->removeEventFilter(this);
}

bool CDlgMicVolume::SliderHeld() const { return m_bPointerOnSlider || m_slider->isSliderDown(); }

void CDlgMicVolume::Refresh() {
    UpdateList();
    ShowVolume();
}

// Replaces the list when the monitor's differs from it, keeping the chosen source: the same
// index under the same name, else the same name (a restarted server numbers anew), else the
// first. An open drop-down is not pulled from under the pointer; the next refresh does it.
void CDlgMicVolume::UpdateList() {
    CMicVolume listed(m_mixer.Monitor());
    listed.EnumerateMixers();
    if (listed.m_arrMixerIds == m_mixer.m_arrMixerIds && listed.m_arrNames == m_mixer.m_arrNames) {
        return;
    }
    if (m_comboMixer->view()->isVisible()) {
        return;
    }
    const int chosen = m_comboMixer->currentIndex();
    const bool wasChosen = chosen >= 0 && size_t(chosen) < m_mixer.m_arrMixerIds.size();
    const unsigned chosenId = wasChosen ? m_mixer.m_arrMixerIds[size_t(chosen)] : 0;
    const std::string chosenName = wasChosen ? m_mixer.m_arrNames[size_t(chosen)] : std::string();

    m_mixer.m_arrNames = std::move(listed.m_arrNames);
    m_mixer.m_arrMixerIds = std::move(listed.m_arrMixerIds);
    std::optional<int> keep;
    for (size_t i = 0; wasChosen && !keep && i < m_mixer.m_arrNames.size(); ++i) {
        if (m_mixer.m_arrMixerIds[i] == chosenId && m_mixer.m_arrNames[i] == chosenName) {
            keep = int(i);
        }
    }
    for (size_t i = 0; wasChosen && !keep && i < m_mixer.m_arrNames.size(); ++i) {
        if (m_mixer.m_arrNames[i] == chosenName) {
            keep = int(i);
        }
    }

    const QSignalBlocker quiet(m_comboMixer);
    m_comboMixer->clear();
    for (const std::string& name : m_mixer.m_arrNames) {
        m_comboMixer->addItem(QString::fromStdString(name));
    }
    if (m_mixer.m_arrNames.empty()) {
        // Nothing left to show a volume for.
        m_slider->setRange(0, kUnreadMaximum);
        m_slider->setValue(0);
        return;
    }
    m_comboMixer->setCurrentIndex(keep.value_or(0));
}

void CDlgMicVolume::ShowVolume() {
    const int chosen = m_comboMixer->currentIndex();
    if (chosen < 0 || size_t(chosen) >= m_mixer.m_arrMixerIds.size()) {
        return;
    }
    m_mixer.m_nMixerId = m_mixer.m_arrMixerIds[size_t(chosen)];
    m_mixer.ReadVolume();
    const int maximum = SliderValue(m_mixer.m_dwMaximum);
    if (m_slider->maximum() != maximum) {
        m_slider->setRange(0, maximum);
        // Marks at every tenth of the scale; keys step by a hundredth and a tenth.
        m_slider->setTickInterval(std::max(1, maximum / 10));
        m_slider->setSingleStep(std::max(1, maximum / 100));
        m_slider->setPageStep(std::max(1, maximum / 10));
    }
    m_slider->setValue(SliderValue(m_mixer.m_dwVolume));
}

void CDlgMicVolume::WriteSlider(int value) {
    if (m_mixer.m_arrMixerIds.empty()) {
        return;
    }
    m_mixer.SetVolume(static_cast<uint32_t>(std::max(0, value)), m_mixer.m_nMixerId);
}

// Press and release of the left button on the slider. A press on the handle makes a drag,
// whose end sliderReleased reports; a press beside it pages the slider, and its release is
// the moment to write.
bool CDlgMicVolume::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_slider) {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_bPointerOnSlider = true;
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                   m_bPointerOnSlider) {
            m_bPointerOnSlider = false;
            if (!m_slider->isSliderDown()) {
                WriteSlider(m_slider->value());
            }
        }
    }
    return CToolDialog::eventFilter(watched, event);
}

void CDlgMicVolume::On3DClicked() {
    m_b3DCheck = m_check3D->isChecked() ? 1 : 0;
    m_hub.Set3D(m_b3DCheck != 0);
    if (m_pGraphView) {
        m_pGraphView->viewport()->update();
    }
}

void CDlgMicVolume::OnPreciseClicked() { m_hub.SetPreciseDetection(m_checkPrecise->isChecked()); }

CDlgMicVolume* OpenMicVolumeDialog(CGraphView* view, CTunerHub& hub) {
    return OpenToolWindow(g_pMicVolumeDlg, [&] { return new CDlgMicVolume(view, hub); });
}
