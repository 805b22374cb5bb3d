/*
 * Lays out the main window, with the note panel on the left, the spectrum above the history on the
 * right and two panes in the status bar, and connects them to the dialogs they open. The views and
 * the settings bar call back through function members set here. Setting changes come from the hub
 * to OnSettingChanged, which updates the status bar, the history pane and the violin dialog.
 * Closing the window stores its placement and then stops the capture.
 */
#include "shell/CMainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "analysis/Capture.h"
#include "audio/MetronomeEngine.h"
#include "dialogs/CDlgHarmonics.h"
#include "dialogs/CDlgMicVolume.h"
#include "dialogs/CDlgNoteLock.h"
#include "dialogs/CDlgNotes.h"
#include "dialogs/CDlgPlayer.h"
#include "dialogs/CDlgScaleTrain.h"
#include "dialogs/CDlgTimer.h"
#include "dialogs/CDlgTuning.h"
#include "dialogs/CDlgViolin.h"
#include "dialogs/CTempeoDlg.h"
#include "displays/CGraphView.h"
#include "displays/CHistoryView.h"
#include "displays/CMelvaneDlg.h"
#include "displays/SessionCollector.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Instruments.h"
#include "music/Language.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "shell/CDlgSetBar.h"

namespace {
constexpr int kViolinCheckMs = 2000;
// Tall enough for a few lanes with their names; the spectrum keeps the rest.
constexpr int kHistoryHeight = 150;
}  // namespace

// Any value but the Chinese and Japanese ones, -1 included, gives the Latin title.
QString CMainFrame::TitleForLanguage(int language) {
    if (language == kLangChinese) return QString::fromUtf8("调律琪岚");
    if (language == kLangJapanese) return QString::fromUtf8("調律琪嵐");
    return QStringLiteral("Tuner Melvane");
}

// The hub is kept by reference and used again in the destructor, so it must outlive the frame. The
// session collector is shared with the history view and handed to the notes dialog.
CMainFrame::CMainFrame(CTunerHub& hub, std::function<void()> openHomePage,
                       const QString& homePageText)
    : m_hub(hub),
      m_openHomePage(std::move(openHomePage)),
      m_session(std::make_shared<SessionCollector>()) {
    setWindowTitle(TitleForLanguage(CurrentUiLanguage()));
    // No menu bar and no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName("59648");
    m_splitter->setChildrenCollapsible(false);
    m_notePanel = new CMelvaneDlg(m_splitter);
    m_notePanel->openHomePage = m_openHomePage;
    m_notePanel->openViolinDialog = [this] { OpenViolinDialog(this, m_hub); };
    m_notePanel->SetHub(&m_hub);
    auto* rightPane = new QWidget(m_splitter);
    auto* rightLayout = new QVBoxLayout(rightPane);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    m_graphView = new CGraphView(m_hub, rightPane);
    m_historyView = new CHistoryView(m_session, rightPane);
    m_historyView->setFixedHeight(kHistoryHeight);
    // The first state is set without resizing the window; later changes go through
    // OnSettingChanged, which does resize it.
    m_historyView->setVisible(m_hub.IsHistory());
    rightLayout->addWidget(m_graphView, 1);
    rightLayout->addWidget(m_historyView, 0);
    m_graphView->openNoteLockDialog = [](CGraphView* view) { OpenNoteLockDialog(view); };
    m_graphView->openHarmonicsDialog = [this](CGraphView* view) {
        OpenHarmonicsDialog(view, m_hub);
    };
    m_graphView->showSettingsBar = [this] {
        // The bar is created at its first showing. The two callbacks after this one test m_setBar
        // instead, so asking about the bar or hiding it does not create it.
        CDlgSetBar* bar = SettingsBar(true);
        if (!bar->isVisible()) bar->ShowOverView();
    };
    m_graphView->hideSettingsBar = [this] {
        if (m_setBar && m_setBar->isVisible()) {
            m_setBar->hide();
            m_graphView->viewport()->update();
        }
    };
    m_graphView->settingsBarVisible = [this] { return m_setBar && m_setBar->isVisible(); };
    m_splitter->addWidget(m_notePanel);
    m_splitter->addWidget(rightPane);
    // The indexes follow the order of adding: 0 is the note panel, which keeps its width, and 1 is
    // the right pane, which takes the extra room when the window grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Dragging the divider keeps to the widths a stored value is limited to: the meter and the
    // note name stay whole, and the spectrum keeps its room.
    m_notePanel->setMinimumWidth(profile::kMinMasterPaneWidth);
    m_notePanel->setMaximumWidth(profile::kMaxMasterPaneWidth);
    m_splitter->setSizes({LoadMasterPaneWidth(), 100});
    setCentralWidget(m_splitter);

    QStatusBar* bar = statusBar();
    bar->setObjectName("59393");
    m_linkPane = new QLabel(homePageText, bar);
    m_linkPane->setCursor(Qt::PointingHandCursor);
    m_linkPane->installEventFilter(this);
    m_instrumentPane = new QLabel(bar);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A quarter of the primary screen's width, so 480 on a screen 1920 wide; 256 stands in when
    // there is no screen.
    m_instrumentPane->setFixedWidth(screen ? screen->geometry().width() / 4 : 256);
    bar->addWidget(m_linkPane, 1);
    bar->addPermanentWidget(m_instrumentPane);
    // An empty text asks for the default, the instrument's name with any transposition.
    SetStatusText({});

    // OnSettingChanged hears only of changes, so a violin already selected at start is noticed by
    // this timer. It goes on ticking until the instrument is the violin.
    m_violinTimer = startTimer(kViolinCheckMs);
    m_hubListener =
        m_hub.AddSettingListener([this](CTunerHub::Setting s) { OnSettingChanged(int(s)); });
}

CMainFrame::~CMainFrame() { m_hub.Remove(m_hubListener); }

// Returns null when the bar does not exist yet and `create` is false. The tool functions are
// filled in once, right after construction; the bar's buttons already point at these members.
CDlgSetBar* CMainFrame::SettingsBar(bool create) {
    if (!m_setBar && create) {
        m_setBar = new CDlgSetBar(m_graphView, m_hub);
        m_setBar->openMetronome = [this] { OpenMetronome(this); };
        m_setBar->openMicVolume = [this] { OpenMicVolumeDialog(m_graphView, m_hub); };
        m_setBar->openPlayer = [this] { OpenPlayerDialog(m_graphView); };
        m_setBar->openScaleTraining = [this] { OpenScaleTrainDialog(m_graphView, m_hub); };
        m_setBar->openTimer = [this] { OpenTimerDialog(m_graphView, m_hub); };
        m_setBar->openTuning = [this] { OpenTuningDialog(m_graphView, m_hub); };
        m_setBar->openNotes = [this] { OpenNotesDialog(m_graphView, m_session); };
    }
    return m_setBar;
}

void CMainFrame::OpenMetronome(QWidget* mainWindow) {
    // The open window stores its own changes; one still waiting for its render is stored
    // now, so what is loaded below is what the window shows.
    if (g_pTempeoDlg) g_pTempeoDlg->StorePendingChange();
    // The order matters: pending change stored, settings loaded, engine set, and only then the
    // window opened. A stored tempo of 500 loads as 300, which the engine gets and which is
    // written back at the end.
    const MetronomeSettings stored = LoadMetronomeSettings();  // clamped to 30..300 and 0..6
    g_metronome.tempo = stored.tempo;
    g_metronome.meter = stored.rhythm;
    OpenTempoDialog(mainWindow);
    // Out-of-range values are written back as the clamped ones.
    StoreMetronomeSettings(stored);
}

// The instrument's name goes to the status bar, and only the violin has a tuning dialog.
void CMainFrame::OnSettingChanged(int setting) {
    if (CTunerHub::Setting(setting) == CTunerHub::Setting::Transposition) SetStatusText({});
    // The two flags are equal just when the pane does not match the setting: hidden while history
    // is on, or shown while it is off. A repeated notice therefore changes nothing and cannot add
    // the height twice. isHidden tells the pane's own state even when the whole window is not on
    // screen, which isVisible would not.
    if (CTunerHub::Setting(setting) == CTunerHub::Setting::History &&
        m_historyView->isHidden() == m_hub.IsHistory()) {
        m_historyView->setVisible(m_hub.IsHistory());
        // The window makes the room, so the spectrum keeps the height its grid is drawn for.
        if (!isMaximized() && !isFullScreen()) {
            // A window 400 high becomes 550 when the history appears and 400 again when it goes. A
            // maximised or full-screen window keeps its size, and the spectrum gives up the room
            // instead.
            resize(width(), height() + (m_hub.IsHistory() ? kHistoryHeight : -kHistoryHeight));
        }
    }
    // The rest is for a change of instrument only; opening the dialog for other settings would
    // bring it up with each of them.
    if (CTunerHub::Setting(setting) != CTunerHub::Setting::Instrument) return;
    SetStatusText({});
    if (g_doreme.m_nInstrument == kInstrumentViolin) {
        OpenViolinDialog(this, m_hub);
    } else if (g_pViolinDlg) {
        g_pViolinDlg->close();
    }
}

// A text that is not empty replaces the pane's content until the next call. With an empty one the
// name comes first, then two spaces and the transposition if it is not zero; without a name the
// spaces are left out.
void CMainFrame::SetStatusText(const QString& text) {
    if (!m_instrumentPane) return;
    if (!text.isEmpty()) {
        m_instrumentPane->setText(text);
    } else {
        // Concert pitch adds nothing, so the default looks as it always has.
        QString pane = QString::fromStdString(GetInstrumentName());
        const int shift = m_hub.Transposition();
        if (shift != 0) {
            if (!pane.isEmpty()) pane += QStringLiteral("  ");
            pane += TranspositionText(shift);
        }
        m_instrumentPane->setText(pane);
    }
    // Draws the pane at once instead of waiting for the event loop.
    m_instrumentPane->repaint();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Pane 0 is a link: a release of the left button over it opens the web page.
    if (watched == m_linkPane && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Dragging off the link before letting go cancels the click, since the release then lies
        // outside the label's rectangle.
        if (mouse->button() == Qt::LeftButton &&
            m_linkPane->rect().contains(mouse->position().toPoint()) && m_openHomePage) {
            m_openHomePage();
        }
    }
    // The event is passed on even after the page was opened, so the label still gets its release.
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    // Timers started by the base class arrive here too and must be handed on.
    if (event->timerId() != m_violinTimer) {
        QMainWindow::timerEvent(event);
        return;
    }
    if (g_doreme.m_nInstrument == kInstrumentViolin) {
        // The timer is stopped before the dialog opens, so no later tick opens it again. Setting
        // the id to 0 keeps it from matching another timer, as startTimer gives running timers
        // other ids.
        killTimer(m_violinTimer);
        m_violinTimer = 0;
        OpenViolinDialog(this, m_hub);
    }
}

void CMainFrame::StorePlacement() {
    // A window can be asked to close more than once; only the first request stores the placement.
    if (m_placementStored) return;
    m_placementStored = true;
    // The normal geometry is the place the window has when not maximised or minimised. The state
    // is stored beside it, so a maximised window does not lose its ordinary size.
    StoreWindowPlacement(normalGeometry(), windowState());
    StoreMasterPaneWidth(m_notePanel->width());
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The placement is read while the window is still open. The event filter that RunTunerWindow
    // installs sees the close before this handler, so these stores fall into the batch it has
    // begun.
    StorePlacement();
    QMainWindow::closeEvent(event);
    StopCapture();
}
