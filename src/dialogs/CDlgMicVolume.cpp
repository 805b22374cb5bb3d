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
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "analysis/AnalysisThread.h"
#include "dialogs/LabelledControl.h"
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
      m_checkPrecise(new QCheckBox(UiText(TextId::kMicVolumePrecise), this)),
      m_comboChannel(new QComboBox(this)),
      m_labelResponse(AddLabel(this, kResponseLabelId, UiText(TextId::kMicVolumeResponse),
                               DluRect(7, 65, 60, 10))),
      m_comboResponse(
          AddLabelled<QComboBox>(this, kResponseListId, m_labelResponse, DluRect(70, 63, 107, 13))),
      m_checkHistory(new QCheckBox(UiText(TextId::kHistory), this)),
      m_checkStrobe(new QCheckBox(UiText(TextId::kStrobe), this)),
      m_labelStrobePartials(AddLabel(this, kStrobePartialsLabelId, UiText(TextId::kStrobePartials),
                                     DluRect(70, 82, 60, 10))),
      m_comboStrobePartials(AddLabelled<QComboBox>(this, kStrobePartialsId, m_labelStrobePartials,
                                                   DluRect(132, 80, 45, 13))),
      m_partialsLine(AddLabel(this, kPartialsLineId, UiText(TextId::kPartialsLineNone),
                              DluRect(7, 97, 269, 10))) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UiText(TextId::kMicVolumeCaption));
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    // The switches' column beside the group is wide enough for the longest of the three
    // languages' "Precise detection".
    setFixedSize(DluX(283), DluY(111));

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

    m_checkHistory->setObjectName(QLatin1String(kHistoryId));
    m_checkHistory->setGeometry(DluRect(184, 63, 50, 12));
    m_checkHistory->setAccessibleName(m_checkHistory->text());
    m_checkHistory->setChecked(m_hub.IsHistory());

    m_comboChannel->setObjectName(QLatin1String(kChannelListId));
    m_comboChannel->setGeometry(DluRect(184, 41, 92, 13));
    m_comboChannel->setAccessibleName(UiText(TextId::kInputChannel));

    for (TextId item : {TextId::kResponseFast, TextId::kResponseNormal, TextId::kResponseSteady}) {
        m_comboResponse->addItem(UiText(item));
    }
    m_comboResponse->setCurrentIndex(m_hub.Response());
    m_labelResponse->setEnabled(m_hub.IsPreciseDetection());
    m_comboResponse->setEnabled(m_hub.IsPreciseDetection());

    m_checkStrobe->setObjectName(QLatin1String(kStrobeId));
    m_checkStrobe->setGeometry(DluRect(7, 82, 60, 10));
    m_checkStrobe->setAccessibleName(m_checkStrobe->text());
    m_checkStrobe->setChecked(m_hub.IsStrobe());
    for (int partials = 1; partials <= kMaxPartials; ++partials)
        m_comboStrobePartials->addItem(QString::number(partials));
    m_comboStrobePartials->setCurrentIndex(m_hub.StrobePartials() - 1);
    m_resultListener = m_hub.AddResultListener([this] { ShowPartialsLine(); });
    ShowPartialsLine();

    m_mixer.Monitor()->WaitForList(kOpeningWait);
    UpdateList();
    ShowVolume();

    // Connected after filling, so building the list applies nothing.
    connect(m_comboMixer, &QComboBox::currentIndexChanged, this, [this] { OnInputChosen(); });
    connect(m_comboChannel, &QComboBox::currentIndexChanged, this, [this] { OnChannelChosen(); });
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
    connect(m_comboResponse, &QComboBox::currentIndexChanged, this, [this] { OnResponseChosen(); });
    connect(m_checkHistory, &QCheckBox::toggled, this, [this] { OnHistoryClicked(); });
    connect(m_checkStrobe, &QCheckBox::toggled, this,
            [this] { m_hub.SetStrobe(m_checkStrobe->isChecked()); });
    connect(m_comboStrobePartials, &QComboBox::currentIndexChanged, this,
            [this] { m_hub.SetStrobePartials(m_comboStrobePartials->currentIndex() + 1); });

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
    m_hub.Remove(m_resultListener);
    m_timer.stop();
    m_slider->removeEventFilter(this);
}

bool CDlgMicVolume::SliderHeld() const { return m_bPointerOnSlider || m_slider->isSliderDown(); }

void CDlgMicVolume::Refresh() {
    UpdateList();
    ShowVolume();
}

// Replaces the list when the monitor's differs from it: the default input first, marked,
// then the others in the server's order. The choice shown is the hub's: the chosen input
// while it is listed, else the default, which is then what is recorded. An open drop-down
// is not pulled from under the pointer; the next refresh does it.
void CDlgMicVolume::UpdateList() {
    std::vector<CaptureLevel> sources = m_mixer.Monitor()->Sources();
    const std::string defaultName = m_mixer.Monitor()->DefaultSource();
    std::stable_partition(sources.begin(), sources.end(),
                          [&](const CaptureLevel& s) { return s.name == defaultName; });
    std::vector<unsigned> ids;
    std::vector<std::string> descriptions, names;
    std::vector<int> channels;
    for (const CaptureLevel& source : sources) {
        ids.push_back(source.index);
        descriptions.push_back(source.description);
        names.push_back(source.name);
        channels.push_back(source.channels);
    }
    if (ids == m_mixer.m_arrMixerIds && descriptions == m_mixer.m_arrNames &&
        names == m_inputNames && channels == m_inputChannels && defaultName == m_listedDefault) {
        return;
    }
    if (m_comboMixer->view()->isVisible()) {
        return;
    }
    m_mixer.m_arrMixerIds = std::move(ids);
    m_mixer.m_arrNames = std::move(descriptions);
    m_inputNames = std::move(names);
    m_inputChannels = std::move(channels);
    m_listedDefault = defaultName;

    const QSignalBlocker quiet(m_comboMixer);
    m_comboMixer->clear();
    for (size_t i = 0; i < m_mixer.m_arrNames.size(); ++i) {
        const QString description = QString::fromStdString(m_mixer.m_arrNames[i]);
        m_comboMixer->addItem(i == 0 && m_inputNames[i] == m_listedDefault
                                  ? UiText(TextId::kInputDefaultFormat).arg(description)
                                  : description);
    }
    if (m_mixer.m_arrNames.empty()) {
        // Nothing left to show a volume for.
        m_slider->setRange(0, kUnreadMaximum);
        m_slider->setValue(0);
        UpdateChannels();
        return;
    }
    const auto chosen =
        std::find(m_inputNames.begin(), m_inputNames.end(), m_hub.CaptureInputName());
    m_comboMixer->setCurrentIndex(m_hub.CaptureInputName().empty() || chosen == m_inputNames.end()
                                      ? 0
                                      : int(chosen - m_inputNames.begin()));
    UpdateChannels();
}

// The channels of the input shown: all mixed, or one of them; only an input with several
// has a choice.
void CDlgMicVolume::UpdateChannels() {
    const int chosen = m_comboMixer->currentIndex();
    const int count = chosen >= 0 && size_t(chosen) < m_inputChannels.size()
                          ? m_inputChannels[size_t(chosen)]
                          : 0;
    const QSignalBlocker quiet(m_comboChannel);
    m_comboChannel->clear();
    m_comboChannel->addItem(UiText(TextId::kInputAllChannels));
    for (int channel = 1; count > 1 && channel <= count; ++channel) {
        m_comboChannel->addItem(UiText(TextId::kInputChannelFormat).arg(channel));
    }
    const int channel = m_hub.CaptureInputChannel();
    m_comboChannel->setCurrentIndex(channel < m_comboChannel->count() ? channel : 0);
    m_comboChannel->setEnabled(count > 1);
}

void CDlgMicVolume::OnInputChosen() {
    const int chosen = m_comboMixer->currentIndex();
    if (chosen >= 0 && size_t(chosen) < m_inputNames.size()) {
        // The default stays "the server's default", so a new default is followed.
        const std::string& name = m_inputNames[size_t(chosen)];
        m_hub.SetCaptureInput(chosen == 0 && name == m_listedDefault ? std::string() : name, 0);
    }
    Refresh();
    UpdateChannels();
}

void CDlgMicVolume::OnChannelChosen() {
    m_hub.SetCaptureInput(m_hub.CaptureInputName(), std::max(0, m_comboChannel->currentIndex()));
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

void CDlgMicVolume::OnPreciseClicked() {
    m_hub.SetPreciseDetection(m_checkPrecise->isChecked());
    m_labelResponse->setEnabled(m_checkPrecise->isChecked());
    m_comboResponse->setEnabled(m_checkPrecise->isChecked());
}

void CDlgMicVolume::OnResponseChosen() { m_hub.SetResponse(m_comboResponse->currentIndex()); }

void CDlgMicVolume::OnHistoryClicked() { m_hub.SetHistory(m_checkHistory->isChecked()); }

namespace {

// B to two significant figures in plain decimals ("0.00041"); the least-squares value of a
// harmonic tone, a hair either side of 0, reads as 0.
QString InharmonicityText(double b) {
    if (std::abs(b) < 1e-6) b = 0.0;
    const int decimals =
        b == 0.0 ? 5 : std::clamp(1 - int(std::floor(std::log10(std::abs(b)))), 5, 8);
    return QString::number(b, 'f', decimals);
}

}  // namespace

void CDlgMicVolume::ShowPartialsLine() {
    const AnalysisSnapshot published = LivePublication().Latest();
    const PartialsResult& partials = published->partials;
    if (partials.hasInharmonicity) {
        m_partialsLine->setText(UiText(TextId::kPartialsLineFormat)
                                    .arg(InharmonicityText(partials.inharmonicity))
                                    .arg(partials.heard));
    } else if (!m_hub.IsStrobe()) {
        m_partialsLine->setText(UiText(TextId::kPartialsLineNone));
    }
}

CDlgMicVolume* OpenMicVolumeDialog(CGraphView* view, CTunerHub& hub) {
    return OpenToolWindow(g_pMicVolumeDlg, [&] { return new CDlgMicVolume(view, hub); });
}
