/*
 * Builds the bar's lists and buttons by hand at dialog-unit positions and passes a person's
 * choices on to the hub. The A4 list also follows the hub through a listener, while key and
 * amplitude are read from the view when the bar is shown. A one-second timer, together with the
 * enter and leave events, decides when the bar hides. The buttons run function members that the
 * owner may fill in after construction.
 */
#include "shell/CDlgSetBar.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/LabelledControl.h"
#include "displays/CGraphView.h"
#include "displays/DialogUnits.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "platform/CTunerHub.h"

namespace {

// Frequencies are kept as whole tenths of a hertz, so they compare exactly: 440.0 Hz is 4400.
constexpr int kFirstTenths = 4350;
constexpr int kLastTenths = 4450;

QString FreqItemText(int tenths) { return QString::asprintf("%5.1f (hz)", tenths / 10.0); }

// The position in this table is the key number given to the hub and read back from the view, so
// the order must not change. It rises by semitones from C at 0 to B at 11.
const char* const kKeys[] = {"1 = C",     "1 = bD", "1 = D",  "1 = bE", "1 = E",  "1 = F",
                             "1 = #F/bG", "1 = G",  "1 = bA", "1 = A",  "1 = bB", "1 = B"};

}  // namespace

// A child of the view's drawing area, not of the scroll area around it: screen readers list
// only the drawing area and the scroll bars of a scroll area.
CDlgSetBar::CDlgSetBar(CGraphView* view, CTunerHub& hub)
    : QWidget(view ? view->viewport() : nullptr), m_view(view), m_hub(hub) {
    setObjectName(QLatin1String(kBarId));
    setAccessibleName(QStringLiteral("Settings"));
    // No background of its own: the spectrum shows through between the controls.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // The layout's sizes are made for an 8-point dialog font (11 pixels); a larger desktop
    // font would cut "Frequency(A4)" and the frequencies short.
    QFont dialogFont(QStringLiteral("Arial"));
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    // Pointer events over the bar are the bar's: passed on, they would reach the graph
    // beneath, which would hide the bar or sound a note through it.
    setMouseTracking(true);

    QLabel* key = AddLabel(kKeyLabelId, 7, 7, 44, 8);
    key->setText(UiText(TextId::kBarKey));
    m_key = AddList(kKeyListId, key, 7, 19, 56, 72);
    for (const char* k : kKeys) m_key->addItem(QString::fromLatin1(k));

    QLabel* amplitude = AddLabel(kAmplitudeLabelId, 70, 7, 57, 8);
    amplitude->setText(UiText(TextId::kBarAmplitude));
    m_amplitude = AddList(kAmplitudeListId, amplitude, 70, 19, 57, 72);
    // Row i shows i + 1 number signs, and the row, 0 to 6, is the value passed to
    // SetVerticalRatio.
    for (int i = 1; i <= 7; ++i) m_amplitude->addItem(QString(i, QLatin1Char('#')));

    QLabel* freq = AddLabel(kFreqA4LabelId, 133, 7, 51, 8);
    freq->setText(UiText(TextId::kBarFrequency));
    m_freqA4 = AddList(kFreqA4ListId, freq, 133, 19, 51, 58);
    // Each item carries its tenths as data. The handler below reads that data and not the row,
    // because an extra item in front moves every row down by one.
    for (int n = kFirstTenths; n <= kLastTenths; ++n) m_freqA4->addItem(FreqItemText(n), n);
    SyncFreqA4();

    QLabel* instrument = AddLabel(kInstrumentLabelId, 196, 7, 51, 8);
    instrument->setText(UiText(TextId::kBarInstrument));
    m_instrument = AddList(kInstrumentListId, instrument, 196, 19, 77, 58);
    std::vector<std::string> names;
    GetInstrumentNames(names);
    for (const std::string& name : names) m_instrument->addItem(QString::fromStdString(name));
    m_instrument->setCurrentIndex(g_doreme.m_nInstrument);  // -1 selects nothing

    // Buttons get the address of the function member, not a copy, since the members are still
    // empty while this constructor runs.
    AddButton(kMetronomeButtonId, UiText(TextId::kBarMetronome), 281, 7, 45, 12, &openMetronome);
    AddButton(kMicVolumeButtonId, UiText(TextId::kBarSet), 281, 20, 45, 12, &openMicVolume);
    AddButton(kPlayerButtonId, QStringLiteral("MP3"), 331, 7, 25, 12, &openPlayer);
    AddButton(kScaleTrainingButtonId, UiText(TextId::kBarScaleTraining), 360, 7, 80, 12,
              &openScaleTraining);
    AddButton(kTimerButtonId, UiText(TextId::kBarTimer), 360, 19, 52, 12, &openTimer);
    AddButton(kTuningButtonId, UiText(TextId::kBarTuning), 415, 19, 29, 12, &openTuning);
    AddButton(kNotesButtonId, UiText(TextId::kBarNotes), 447, 19, 32, 12, &openNotes);

    // Only a person's choice changes a setting; filling and syncing the lists does not.
    connect(m_key, &QComboBox::activated, this, [this](int index) { m_hub.SetMusicKey(index); });
    connect(m_amplitude, &QComboBox::activated, this,
            [this](int index) { m_hub.SetVerticalRatio(index); });
    connect(m_freqA4, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        m_hub.SetFreqA4(m_freqA4->itemData(index).toUInt() / 10.0);
    });
    connect(m_instrument, &QComboBox::activated, this,
            [this](int index) { m_hub.SetInstrument(index); });

    // An A4 set elsewhere reaches the list this way. Selecting the item in code does not emit
    // activated, so the change is not sent back to the hub.
    m_hubListener = m_hub.AddSettingListener([this](CTunerHub::Setting setting) {
        if (setting == CTunerHub::Setting::FreqA4) SyncFreqA4();
    });

    // The timer also runs while the bar is hidden; those ticks only put the count back to zero.
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    m_timer.start();
    hide();
}

// The listener captures this bar, so it must be gone from the hub before the bar is.
CDlgSetBar::~CDlgSetBar() { m_hub.Remove(m_hubListener); }

void CDlgSetBar::SyncFreqA4() {
    // Adding 0.5 rounds to the nearest tenth: 440.06 gives 4401.1 and is cut to 4401. It also
    // absorbs a product that falls just under a whole number.
    const int tenths = int(g_doreme.m_dFreqA4 * 10.0 + 0.5);
    const bool inList = tenths >= kFirstTenths && tenths <= kLastTenths;
    // Drops an extra item left from an earlier A4, unless it is the current one. Counting down
    // keeps the remaining indexes valid when an item is removed.
    for (int i = m_freqA4->count() - 1; i >= 0; --i) {
        const int item = m_freqA4->itemData(i).toInt();
        if ((item < kFirstTenths || item > kLastTenths) && item != tenths) m_freqA4->removeItem(i);
    }
    // The search keeps a second call with the same A4 from adding the item twice. For 432.0 Hz,
    // 4320 goes in front of 435.0.
    if (!inList && m_freqA4->findData(tenths) < 0) {
        // In order: before 435.0 or after 445.0.
        m_freqA4->insertItem(tenths < kFirstTenths ? 0 : m_freqA4->count(), FreqItemText(tenths),
                             tenths);
    }
    // By now the value is in the list, as a standard item or as the extra one, so the search finds
    // it.
    m_freqA4->setCurrentIndex(m_freqA4->findData(tenths));
}

QLabel* CDlgSetBar::AddLabel(const char* id, int x, int y, int w, int h) {
    // The leading :: reaches the free helper; the plain name would find this member function
    // instead. The rectangle is then made 4 pixels taller at the bottom.
    QLabel* label = ::AddLabel(this, id, QString(), DluRect(x, y, w, h).adjusted(0, 0, 0, 4));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QComboBox* CDlgSetBar::AddList(const char* id, QLabel* label, int x, int y, int w, int h) {
    auto* list = AddLabelled<QComboBox>(this, id, label, DluRect(x, y, w, 13));
    // The height h counts the closed box, 13 units, plus the open list at 8 units a row: 72 gives
    // 59 / 8 = 7 rows, and 58 gives 5.
    list->setMaxVisibleItems(std::max(1, (h - 13) / 8));
    // A label without text leaves the list named by its id.
    if (label->text().isEmpty()) list->setAccessibleName(QString::fromLatin1(id));
    return list;
}

QPushButton* CDlgSetBar::AddButton(const char* id, const QString& text, int x, int y, int w, int h,
                                   std::function<void()>* action) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::fromLatin1(id));
    button->setAccessibleName(text);
    button->setGeometry(DluRect(x, y, w, h));
    // The function is looked up at the click, so one assigned or replaced after construction is
    // the one that runs. The pointer must stay valid as long as the button, which holds for
    // members of this bar.
    connect(button, &QPushButton::clicked, this, [action] {
        if (*action) (*action)();
    });
    return button;
}

void CDlgSetBar::SyncWithView() {
    if (!m_view) return;
    m_key->setCurrentIndex(m_view->m_nMusicKey);
    m_amplitude->setCurrentIndex(m_view->m_nVerticalRatio);
}

void CDlgSetBar::ShowOverView() {
    SyncWithView();
    // The width is taken from the view at each showing, so the bar fits a view resized since the
    // last time.
    setGeometry(0, 0, m_view ? m_view->viewport()->width() : width(), kHeight);
    // It appears because the pointer touched the top edge, which it now covers.
    m_pointerInside = true;
    show();
    raise();
}

// Only ticks in a row with the pointer outside count, as a tick with it inside starts again from
// zero. Ten such ticks bring the count to 10, which is not yet above the limit; the next makes it
// 11 and hides the bar.
void CDlgSetBar::OnTick() {
    if (!isVisible()) {
        m_nHideCount = 0;
        return;
    }
    if (m_pointerInside) {
        m_nHideCount = 0;
        return;
    }
    if (++m_nHideCount > kHideAfterTicks) {
        // Closes an open list with the bar.
        for (QComboBox* list : {m_key, m_amplitude, m_freqA4, m_instrument}) list->hidePopup();
        hide();
        if (m_view) m_view->viewport()->update();
    }
}

// The default handlers of QWidget ignore mouse, wheel and context menu events, which hands them to
// the parent widget. Accepting them in this and the following handlers ends them here.
void CDlgSetBar::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CDlgSetBar::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void CDlgSetBar::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CDlgSetBar::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void CDlgSetBar::wheelEvent(QWheelEvent* event) { event->accept(); }

void CDlgSetBar::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CDlgSetBar::enterEvent(QEnterEvent* event) {
    m_pointerInside = true;
    QWidget::enterEvent(event);
}

// Moving onto one of the bar's own controls sends the bar no leave event, so a pointer resting on
// a button still counts as inside.
void CDlgSetBar::leaveEvent(QEvent* event) {
    m_pointerInside = false;
    QWidget::leaveEvent(event);
}
