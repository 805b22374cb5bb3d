#include "dialogs/CDlgScaleTrain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QListWidgetItem>
#include <QPushButton>

#include <utility>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "audio/ToneGenerator.h"
#include "dialogs/CNoteListBox.h"
#include "dialogs/CViolinStrings.h"
#include "dialogs/LabelledControl.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/ScaleTable.h"
#include "platform/CTunerHub.h"

CDlgScaleTrain* g_pScaleTrainDlg = nullptr;

namespace {

constexpr int kTickMs = 1000;
constexpr int kCountdownTicks = 3;
// A note is sounded, silenced and judged on three ticks in a row.
constexpr int kTicksPerNote = 3;
// A closed list is a line high; the rest of its 55 units is the drop-down, about five rows
// of the dialog font.
constexpr int kListHeight = 55;
constexpr int kClosedListHeight = 13;

const QString kNoResult = QStringLiteral("-");
const QString kMissedNote = QStringLiteral("(NG)");
const QString kMissedExercise = QStringLiteral("NG");

QComboBox* AddList(QWidget* parent, const char* id, QLabel* label, int x, int y, int w) {
    auto* list = AddLabelled<QComboBox>(parent, id, label, DluRect(x, y, w, kClosedListHeight));
    list->setMaxVisibleItems((kListHeight - kClosedListHeight) / 8);
    return list;
}

}  // namespace

CDlgScaleTrain::CDlgScaleTrain(QWidget* parent, CTunerHub& hub)
    : CToolDialog(parent),
      m_hub(hub),
      m_clock([] { return std::chrono::steady_clock::now(); }),
      m_picture(new CViolinStrings(this)),
      m_list(new CNoteListBox(this)),
      m_status(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    const QString caption = UiText(TextId::kScaleCaption);
    setWindowTitle(caption);
    // No sizing border; Qt centres a dialog over its owner's window when it first shows.
    setFixedSize(DluX(280), DluY(280));

    m_picture->setObjectName(QLatin1String(kPictureId));
    m_picture->setGeometry(DluRect(7, 7, 89, 266));
    m_picture->setFocusPolicy(Qt::NoFocus);
    // Pressing it shows the letter names, which the hand says.
    m_picture->setCursor(Qt::PointingHandCursor);

    m_list->setObjectName(QLatin1String(kListId));
    m_list->setGeometry(DluRect(104, 7, 103, 243));

    m_status->setObjectName(QLatin1String(kStatusId));
    m_status->setGeometry(DluRect(104, 258, 169, 15));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    QLabel* keyLabel =
        AddLabel(this, kKeyLabelId, UiText(TextId::kScaleKey), DluRect(215, 7, 57, 8));
    m_comboKey = AddList(this, kKeyListId, keyLabel, 215, 19, 57);
    QLabel* scaleLabel =
        AddLabel(this, kScaleLabelId, UiText(TextId::kScaleScale), DluRect(215, 38, 57, 8));
    m_comboScale = AddList(this, kScaleListId, scaleLabel, 215, 49, 57);

    m_start = AddToolButton(this, kStartId, UiText(TextId::kScaleStart), DluRect(215, 74, 57, 14));
    m_stop = AddToolButton(this, kStopId, UiText(TextId::kScaleStop), DluRect(215, 90, 57, 14));
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });

    m_strAverageFormat = UiText(TextId::kScaleAverageFormat);
    m_strCentSuffix = UiText(TextId::kScaleCentSuffix);

    m_comboScale->addItem(UiText(TextId::kScaleSevenNotes));
    m_comboScale->addItem(UiText(TextId::kScaleFiveNotes));
    m_comboScale->setCurrentIndex(0);
    for (const char* name : g_scaleKeyNames) m_comboKey->addItem(QString::fromLatin1(name));
    m_comboKey->setCurrentIndex(kScaleDefaultKey);
    FillScaleList(kScaleDefaultKey, 0);
    // Connected after filling, so setting up fills the list once.
    connect(m_comboKey, &QComboBox::currentIndexChanged, this, [this] { OnSelectionChanged(); });
    connect(m_comboScale, &QComboBox::currentIndexChanged, this, [this] { OnSelectionChanged(); });

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });

    m_resultListener = m_hub.AddResultListener([this] {
        m_lastResult = m_clock();
        m_bResultSeen = true;
    });
}

CDlgScaleTrain::~CDlgScaleTrain() {
    m_hub.Remove(m_resultListener);
    // Gone with its owner in the middle of an exercise: the tone it started must not go on.
    if (m_timer.isActive()) {
        m_timer.stop();
        StopTone();
    }
}

void CDlgScaleTrain::SetClock(Clock clock) { m_clock = std::move(clock); }

void CDlgScaleTrain::FillScaleList(int key, int kind) {
    if (key < 0 || key >= kScaleKeyCount || kind < 0 || kind >= kScaleKindCount) return;
    m_picture->m_nKeyShift = g_keyShift[key];
    m_picture->update();

    m_list->clear();
    for (int i = 0; ScaleNote(kind, key, i) != 0; ++i) {
        const int code = ScaleDegreeCode(kind, key, i);
        auto* item = new QListWidgetItem(QString::asprintf("%d", code));
        item->setData(Qt::UserRole, code);
        m_list->addItem(item);
        m_list->SetResult(i, kNoResult);
    }
}

void CDlgScaleTrain::OnSelectionChanged() {
    const int key = m_comboKey->currentIndex();
    FillScaleList(key, m_comboScale->currentIndex());
}

void CDlgScaleTrain::OnStart() {
    m_list->SetAllResults(kNoResult);
    m_comboKey->setEnabled(false);
    m_comboScale->setEnabled(false);
    m_start->setEnabled(false);
    m_timer.start();
    m_nCentsSum = 0;
    m_nStep = -kCountdownTicks;
}

void CDlgScaleTrain::OnStop() {
    m_comboKey->setEnabled(true);
    m_comboScale->setEnabled(true);
    m_timer.stop();
    m_list->clearSelection();
    m_list->setCurrentItem(nullptr);
    StopTone();
    SetStatus(QString());
    m_start->setEnabled(true);
}

void CDlgScaleTrain::OnTick() {
    // A tick queued before Stop must not move an exercise that has ended.
    if (!m_timer.isActive()) return;
    const int s = m_nStep;
    if (s < 0) {
        SetStatus(QString::asprintf("%d", -s));
        ++m_nStep;
        return;
    }
    if (s == 0) SetStatus(QString());

    const int key = m_comboKey->currentIndex();
    const int kind = m_comboScale->currentIndex();
    const int n = s / kTicksPerNote;
    const int note = ScaleNote(kind, key, n);
    switch (s % kTicksPerNote) {
        case 0:
            if (note != 0) {
                m_hub.SetToneNote(note);
                StartTone();
                m_list->setCurrentRow(n);
                m_list->scrollToItem(m_list->item(n));
            } else {
                OnStop();
                SetStatus(m_nCentsSum < 0
                              ? kMissedExercise
                              : QString::asprintf(m_strAverageFormat.toUtf8().constData(),
                                                  ScaleAverage(m_nCentsSum, kind, key)));
                // The exercise is over; Stop has ended the clock.
                return;
            }
            break;
        case 1:
            StopTone();
            break;
        default:
            Judge(n, note);
            break;
    }
    ++m_nStep;
}

void CDlgScaleTrain::Judge(int n, int note) {
    // One pass's result is read here, whichever finished last.
    const AnalysisSnapshot published = LivePublication().Latest();
    const int heard = published->noteIndex;
    const int cents = TruncateCents(published->cents);
    const auto now = m_clock();
    m_dLastJudgedAgeMs = m_bResultSeen
                             ? std::chrono::duration<double, std::milli>(now - m_lastResult).count()
                             : -1.0;

    // A pass that named no note (silence, noise) is a miss whatever note it left behind.
    const bool right = heard == note && published->noteHeard;
    // The row shows its result now rather than when the selection next moves.
    m_list->SetResult(n, right ? QString::asprintf("%d ", cents) + m_strCentSuffix : kMissedNote);
    m_nCentsSum = AddJudgedCents(m_nCentsSum, right, cents);
}

void CDlgScaleTrain::SetStatus(const QString& text) { m_status->setText(text); }

void CDlgScaleTrain::closeEvent(QCloseEvent* event) {
    StopTone();
    m_timer.stop();
    QDialog::closeEvent(event);
}

CDlgScaleTrain* OpenScaleTrainDialog(QWidget* parent, CTunerHub& hub) {
    return OpenToolWindow(g_pScaleTrainDlg, [&] { return new CDlgScaleTrain(parent, hub); });
}
