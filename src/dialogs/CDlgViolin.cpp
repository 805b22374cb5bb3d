/*
 * Offers four violin strings as reference tones above a meter and a note name that follow the
 * analysis. A string button switches the hub to Pythagorean tuning, sets the note and starts the
 * tone; each analysis result comes back through a hub listener to ShowAnalysis. Finish undoes all
 * of this once, whether the window is closed or destroyed directly.
 */
#include "dialogs/CDlgViolin.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "audio/ToneGenerator.h"
#include "dialogs/CToolDialog.h"
#include "dialogs/ToolWindowOpener.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "platform/ScreenFit.h"

CDlgViolin* g_pViolinDlg = nullptr;

namespace {

// One string button: its object name, its caption, the note number for the hub and its left edge
// in pixels.
struct StringButton {
    const char* id;
    const char* text;
    int note;
    int x;
};

// Neighbouring strings are a fifth apart, so the notes rise by 7 semitones. The left edges rise by
// 54: a button width of 48 and a gap of 6.
constexpr StringButton kStrings[] = {
    {CDlgViolin::kStringG3Id, "G3", 34, 9},
    {CDlgViolin::kStringD4Id, "D4", 41, 63},
    {CDlgViolin::kStringA4Id, "A4", 48, 117},
    {CDlgViolin::kStringE5Id, "E5", 55, 171},
};

// The main window's normal rectangle's corner; a maximised window still has one.
QPoint MainWindowTopLeft(const QWidget* mainWindow) {
    if (mainWindow->isMaximized() || mainWindow->isFullScreen()) {
        return mainWindow->normalGeometry().topLeft();
    }
    return mainWindow->frameGeometry().topLeft();
}

}  // namespace

CDlgViolin::CDlgViolin(QWidget* mainWindow, CTunerHub& hub)
    : CToolDialog(mainWindow), m_hub(hub), m_meter(new CMeter(this)), m_stNote(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    // The meter and the label already exist here, made in the initialiser list, so a result can be
    // shown as soon as it arrives.
    m_resultListener = m_hub.AddResultListener([this] { ShowAnalysis(DisplayedNoteName()); });
    setWindowTitle(UiText(TextId::kViolinCaption));
    if (mainWindow) setWindowIcon(mainWindow->windowIcon());

    const QFont big = ArialBoldForCellHeight(28);
    for (const StringButton& s : kStrings) {
        auto* button = new QPushButton(QString::fromLatin1(s.text), this);
        button->setObjectName(QString::fromLatin1(s.id));
        button->setGeometry(s.x, 8, 48, 48);
        button->setFont(big);
        // A dialog's push buttons answer Enter by default; this one must not.
        button->setAutoDefault(false);
        const int note = s.note;
        connect(button, &QPushButton::clicked, this, [this, note] { PlayString(note); });
    }

    m_meter->setObjectName(QLatin1String(kMeterId));
    m_meter->setGeometry(8, 58, 211, 211);
    m_meter->setFocusPolicy(Qt::NoFocus);
    m_meter->m_bPythagoreanScale = true;

    m_stNote->setObjectName(QLatin1String(kNoteId));
    m_stNote->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_stNote->setGeometry(8, 269, 170, 40);
    m_stNote->setFont(big);

    auto* stop = new QPushButton(UiText(TextId::kViolinStop), this);
    stop->setObjectName(QLatin1String(kStopId));
    stop->setGeometry(180, 271, 38, 38);
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [] { StopTone(); });

    // The stored size may come from a larger screen, or be anything at all.
    const QScreen* screen = mainWindow ? mainWindow->screen() : QGuiApplication::primaryScreen();
    resize(FitSizeToScreen(LoadViolinDialogSize(), QSize(246, 360),
                           screen ? screen->availableGeometry() : QRect()));
    if (mainWindow) move(MainWindowTopLeft(mainWindow));
}

CDlgViolin::~CDlgViolin() { Finish(); }

void CDlgViolin::ShowAnalysis(const QString& noteName) {
    m_stNote->setText(noteName);
    m_meter->update();
}

// The tuning and the note are set before the tone starts, so that it does not begin on the
// previous pitch. The Pythagorean setting then stays on until Finish.
void CDlgViolin::PlayString(int note) {
    m_hub.SetPythagorean(true);
    m_hub.SetToneNote(note);
    StartTone();
}

void CDlgViolin::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // Deletion follows later; until then nothing may reach or reopen a dialog that is going.
    if (event->isAccepted()) Finish();
}

// An accepted close runs this first and the destructor calls it again; the flag makes the second
// call do nothing. The destructor's call matters when the owner deletes the window without closing
// it.
void CDlgViolin::Finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    // A maximised window stores its normal size, so that the next one does not open at the size of
    // the screen.
    StoreViolinDialogSize(isMaximized() || isFullScreen() ? normalGeometry().size() : size());
    StopTone();
    m_hub.SetPythagorean(false);
    // The listener captures this window and must be gone before the window is.
    m_hub.Remove(m_resultListener);
    // Cleared before deletion so that opening again makes a new window; the comparison keeps a
    // late call from clearing the pointer to a newer one.
    if (g_pViolinDlg == this) g_pViolinDlg = nullptr;
}

CDlgViolin* OpenViolinDialog(QWidget* mainWindow, CTunerHub& hub) {
    return OpenToolWindow(g_pViolinDlg, [&] { return new CDlgViolin(mainWindow, hub); });
}
