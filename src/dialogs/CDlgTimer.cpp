#include "dialogs/CDlgTimer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "audio/ToneGenerator.h"
#include "dialogs/CTimerIndicator.h"
#include "dialogs/LabelledControl.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "platform/CTunerHub.h"

CDlgTimer* g_pTimerDlg = nullptr;

namespace {

constexpr int kTickMs = 1000;

// A list of the numbers 0..last, each shown as itself, so its index is its number.
QComboBox* AddNumberList(QWidget* parent, const char* id, const QRect& rect, int last, int selected,
                         const QString& name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(id));
    list->setGeometry(rect);
    for (int n = 0; n <= last; ++n) list->addItem(QString::asprintf("%d", n));
    list->setCurrentIndex(selected);
    // A list has no visible text of its own to be named by; its label says what it counts.
    list->setAccessibleName(name);
    return list;
}

}  // namespace

CDlgTimer::CDlgTimer(QWidget* parent, CTunerHub& hub)
    : CToolDialog(parent),
      m_strPause(UiText(TextId::kTimerPause)),
      m_strRestart(UiText(TextId::kTimerRestart)),
      m_indicator(new CTimerIndicator(this)),
      m_hub(hub) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(UiText(TextId::kTimerCaption));
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(273), DluY(100));

    m_indicator->setObjectName(QLatin1String(kIndicatorId));
    m_indicator->setGeometry(DluRect(7, 7, 259, 66));
    m_indicator->SetCount(m_nTotal, m_nRemaining);
    connect(m_indicator, &QAbstractButton::clicked, this, [this] { OnIndicatorClicked(); });

    // Made in the order of the tab stops: each list, then the label after it.
    const QString hours = UiText(TextId::kTimerHours);
    const QString minutes = UiText(TextId::kTimerMinutes);
    const QString seconds = UiText(TextId::kTimerSeconds);
    m_comboHours = AddNumberList(this, kHoursId, DluRect(7, 80, 36, 12), 11, 1, hours);
    AddLabel(this, kHoursLabelId, hours, DluRect(48, 81, 8, 9))->setBuddy(m_comboHours);
    m_comboMinutes = AddNumberList(this, kMinutesId, DluRect(58, 80, 36, 12), 59, 0, minutes);
    AddLabel(this, kMinutesLabelId, minutes, DluRect(100, 81, 8, 9))->setBuddy(m_comboMinutes);
    m_comboSeconds = AddNumberList(this, kSecondsId, DluRect(111, 80, 36, 12), 59, 0, seconds);
    AddLabel(this, kSecondsLabelId, seconds, DluRect(152, 81, 8, 9))->setBuddy(m_comboSeconds);

    QPushButton* start =
        AddToolButton(this, kStartId, UiText(TextId::kTimerStart), DluRect(194, 80, 33, 12));
    m_buttonPause = AddToolButton(this, kPauseId, m_strPause, DluRect(233, 80, 33, 12));
    connect(start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_buttonPause, &QPushButton::clicked, this, [this] { OnPause(); });

    m_tickTimer.setInterval(kTickMs);
    connect(&m_tickTimer, &QTimer::timeout, this, [this] { OnTick(); });

    // Closing silences the alarm at once; deletion, which also does, follows later.
    connect(this, &QDialog::finished, this, [this] { Finish(); });
}

CDlgTimer::~CDlgTimer() { Finish(); }

void CDlgTimer::OnStart() {
    const int total = m_comboSeconds->currentIndex() +
                      60 * (m_comboMinutes->currentIndex() + 60 * m_comboHours->currentIndex());
    // Nothing to count: a zero count would never reach zero, and so never end.
    if (total <= 0) return;
    m_nTotal = m_nRemaining = total;
    m_indicator->SetCount(m_nTotal, m_nRemaining);
    m_bPaused = 0;
    m_buttonPause->setText(m_strPause);
    // Restarted when already running, so the first tick comes a whole second after the press.
    m_tickTimer.start();
    // A sounding alarm goes on until the indicator is clicked.
}

void CDlgTimer::OnTick() {
    if (!m_tickTimer.isActive()) return;
    if (m_nRemaining <= 0) {
        m_tickTimer.stop();
        return;
    }
    --m_nRemaining;
    m_indicator->SetCount(m_nTotal, m_nRemaining);
    if (m_nRemaining == 0) {
        m_tickTimer.stop();
        m_hub.SetToneNote(kAlarmNote);
        StartTone();
    }
}

void CDlgTimer::OnPause() {
    // Nothing has been counted since the last Start, or the count is over: there is nothing
    // to pause, and resuming a finished count would take it below zero.
    if (m_nTotal == m_nRemaining || m_nRemaining <= 0) return;
    if (!m_bPaused) {
        m_tickTimer.stop();
        m_buttonPause->setText(m_strRestart);
    } else {
        m_tickTimer.start();
        m_buttonPause->setText(m_strPause);
    }
    m_bPaused = !m_bPaused;
}

void CDlgTimer::OnIndicatorClicked() { StopTone(); }

void CDlgTimer::Finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    // Deletion comes later; a tick in between must not sound the alarm again.
    m_tickTimer.stop();
    StopTone();
}

CDlgTimer* OpenTimerDialog(QWidget* parent, CTunerHub& hub) {
    return OpenToolWindow(g_pTimerDlg, [&] { return new CDlgTimer(parent, hub); });
}
