#include "dialogs/CTempeoDlg.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>

#include "audio/MetronomeEngine.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "platform/Profile.h"

CTempeoDlg* g_pTempeoDlg = nullptr;

namespace {

constexpr int kRenderDelayMs = 200;
constexpr int kTempoPageStep = 5;

struct MeterButton {
    const char* id;
    int x;
    int y;
};

// In the order of the meter table, so a button's place in the group is its meter index.
constexpr MeterButton kMeterButtons[kMeterCount] = {
    {CTempeoDlg::kMeter1Id, 12, 102},  {CTempeoDlg::kMeter2Id, 41, 102},
    {CTempeoDlg::kMeter3Id, 71, 102},  {CTempeoDlg::kMeter4Id, 12, 118},
    {CTempeoDlg::kMeter32Id, 41, 118}, {CTempeoDlg::kMeter23Id, 71, 118},
    {CTempeoDlg::kMeter6Id, 12, 134},
};

// The window and all its controls: violet ground, red text.
QPalette MetronomePalette(QPalette palette) {
    const QColor ground(224, 160, 224);
    const QColor text(255, 0, 0);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, ground);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    return palette;
}

// The dialog font as large as the tempo box allows for the widest tempo, "300", so no
// tempo is ever cut or scrolled out of view.
QFont TempoFont(QFont font, const QLineEdit* box) {
    // What the box keeps for itself: its frame, and the line's own margins (2 across, 1 down).
    const int frame = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
    const int width = box->width() - 2 * (frame + 2);
    const int height = box->height() - 2 * (frame + 1);
    const QString widest = QString::number(kMetronomeMaxTempo);
    font.setPixelSize(std::max(1, height));
    while (font.pixelSize() > 1) {
        const QFontMetrics metrics(font);
        if (metrics.height() <= height && metrics.horizontalAdvance(widest) <= width) break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

// Every metronome window takes its colours from one palette the application keeps for the
// class. The style keeps its images of buttons, slider and frames under the palette they were
// drawn in; a palette set on each window was a new one every time, so every opening left a
// set of images (about 40 kB) that no later window found again. Without a resolve mask of
// its own the kept palette is handed to each window and its controls as it is, not copied.
void UseMetronomePalette() {
    static bool set = false;
    if (set) return;
    set = true;
    QPalette palette = MetronomePalette(QApplication::palette());
    palette.setResolveMask(0);
    QApplication::setPalette(palette, CTempeoDlg::staticMetaObject.className());
}

}  // namespace

CTempeoDlg::CTempeoDlg(QWidget* mainWindow)
    : CToolDialog(mainWindow),
      m_editTempo(nullptr),
      m_slider(nullptr),
      m_meters(new QButtonGroup(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UiText(TextId::kMetronomeCaption));
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(108), DluY(182));
    UseMetronomePalette();
    setAutoFillBackground(true);

    // Group boxes first, so the controls they frame lie above them.
    auto* tempoGroup = new QGroupBox(UiText(TextId::kMetronomeTempo), this);
    tempoGroup->setObjectName(QLatin1String(kTempoGroupId));
    tempoGroup->setGeometry(DluRect(7, 7, 94, 73));
    auto* meterGroup = new QGroupBox(UiText(TextId::kMetronomeMeter), this);
    meterGroup->setObjectName(QLatin1String(kMeterGroupId));
    meterGroup->setGeometry(DluRect(7, 88, 94, 64));

    m_editTempo = new QLineEdit(this);
    m_editTempo->setObjectName(QLatin1String(kTempoId));
    m_editTempo->setGeometry(DluRect(20, 16, 68, 40));
    m_editTempo->setReadOnly(true);
    m_editTempo->setAlignment(Qt::AlignCenter);
    m_editTempo->setFont(TempoFont(font(), m_editTempo));
    // Shows nothing but the number, which is its value, not its name.
    m_editTempo->setAccessibleName(UiText(TextId::kMetronomeTempo));

    QPushButton* up = AddToolButton(this, kUpId, QStringLiteral("+"), DluRect(89, 32, 10, 12));
    QPushButton* down = AddToolButton(this, kDownId, QStringLiteral("-"), DluRect(89, 44, 10, 12));
    connect(up, &QPushButton::clicked, this, [this] { Step(+1); });
    connect(down, &QPushButton::clicked, this, [this] { Step(-1); });

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QLatin1String(kSliderId));
    m_slider->setGeometry(DluRect(16, 61, 74, 14));
    m_slider->setRange(kMetronomeMinTempo, kMetronomeMaxTempo);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(kTempoPageStep);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setAccessibleName(UiText(TextId::kMetronomeTempo));

    for (int meter = 0; meter < kMeterCount; ++meter) {
        const MeterButton& b = kMeterButtons[meter];
        QPushButton* button = AddToolButton(this, b.id, QString::fromLatin1(kMeters[meter].text),
                                            DluRect(b.x, b.y, 25, 12));
        button->setCheckable(true);
        m_meters->addButton(button, meter);
    }
    m_meters->setExclusive(true);

    QPushButton* start =
        AddToolButton(this, kStartId, UiText(TextId::kMetronomeStart), DluRect(23, 160, 30, 15));
    QPushButton* stop =
        AddToolButton(this, kStopId, UiText(TextId::kMetronomeStop), DluRect(55, 160, 30, 15));
    connect(start, &QPushButton::clicked, this, [] { StartMetronome(); });
    connect(stop, &QPushButton::clicked, this, [] {
        if (IsMetronomePlaying()) StopMetronome();
    });

    // The slider bounds the tempo, and a meter outside the table plays as "1"; the window
    // shows what will be heard.
    m_slider->setValue(g_metronome.tempo);
    m_nTempo = m_slider->value();
    m_nMeter = g_metronome.meter >= 0 && g_metronome.meter < kMeterCount ? g_metronome.meter : 0;
    g_metronome.meter = m_nMeter;
    m_meters->button(m_nMeter)->setChecked(true);
    ShowTempo();
    // The engine's own completion handling is all this window would do with a finished
    // buffer (refill it while playing), and it outlives the window, so a completion that
    // arrives after the window has gone still finds a handler.
    InitMetronomeEngine({});

    // Connected after the controls show their values, so setting them up changes nothing.
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int position) { OnSliderMoved(position); });
    connect(m_meters, &QButtonGroup::idClicked, this, [this](int meter) { OnMeterClicked(meter); });

    m_renderTimer.setSingleShot(true);
    m_renderTimer.setInterval(kRenderDelayMs);
    connect(&m_renderTimer, &QTimer::timeout, this, [this] { OnRenderTimer(); });

    // Closing stops the metronome at once; deletion, which also stops it, follows later.
    connect(this, &QDialog::finished, this, [this] { Finish(); });
}

CTempeoDlg::~CTempeoDlg() { Finish(); }

void CTempeoDlg::OnRenderTimer() {
    m_renderTimer.stop();
    BuildMetronomePattern();
    StoreMetronomeSettings({m_nTempo, m_nMeter});
}

void CTempeoDlg::StorePendingChange() {
    if (RenderPending()) OnRenderTimer();
}

void CTempeoDlg::OnSliderMoved(int position) {
    m_nTempo = position;
    g_metronome.tempo = m_nTempo;
    RestartRenderTimer();
    ShowTempo();
}

void CTempeoDlg::Step(int delta) {
    const int position = m_slider->value();
    m_nTempo = position;
    // At either end of the range a step does nothing, and the waiting render keeps its time.
    if (delta > 0 ? position >= m_slider->maximum() : position <= m_slider->minimum()) return;
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(position + delta);
    }
    m_nTempo = m_slider->value();
    g_metronome.tempo = m_nTempo;
    RestartRenderTimer();
    ShowTempo();
}

void CTempeoDlg::OnMeterClicked(int meter) {
    m_nMeter = meter;
    g_metronome.meter = m_nMeter;
    RestartRenderTimer();
}

void CTempeoDlg::RestartRenderTimer() { m_renderTimer.start(); }

void CTempeoDlg::ShowTempo() { m_editTempo->setText(QString::number(m_nTempo)); }

void CTempeoDlg::Finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    StorePendingChange();
    StopMetronome();
}

CTempeoDlg* OpenTempoDialog(QWidget* mainWindow) {
    return OpenToolWindow(g_pTempeoDlg, [&] { return new CTempeoDlg(mainWindow); });
}
