#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class CMelvaneDlg;
class CDlgSetBar;
class CGraphView;
class CHistoryView;
class SessionCollector;
class CTunerHub;

// The program's only top-level window: the note panel and the spectrum view side by side,
// the History view under the spectrum while "History" is on (below rather than in its place,
// so the spectrum's tones, lock and settings bar stay at hand; the window grows to make its
// room), and a status bar with the web page
// link, the selected instrument's name and the transposition.
class CMainFrame : public QMainWindow {
public:
    // The hub outlives the frame: every window made here listens to it until it goes.
    CMainFrame(CTunerHub& hub, std::function<void()> openHomePage, const QString& homePageText);
    ~CMainFrame() override;

    // Pane 1: the given text, or when it is empty the selected instrument's name followed by
    // the transposition (nothing for concert pitch).
    void SetStatusText(const QString& text);

    CMelvaneDlg* NotePanel() const { return m_notePanel; }
    // The settings bar over the spectrum view, made on first need; null before that unless
    // `create` is set.
    CDlgSetBar* SettingsBar(bool create = false);
    CGraphView* GraphView() const { return m_graphView; }
    CHistoryView* HistoryView() const { return m_historyView; }
    // Every result since the window opened: the History view and the Notes window read it.
    const std::shared_ptr<SessionCollector>& Session() const { return m_session; }
    QLabel* LinkPane() const { return m_linkPane; }
    QLabel* InstrumentPane() const { return m_instrumentPane; }

    static QString TitleForLanguage(int language);
    // The settings bar's "Metronome": the stored tempo and meter into the engine, then the
    // metronome window owned by mainWindow.
    static void OpenMetronome(QWidget* mainWindow);

protected:
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StorePlacement();

    void OnSettingChanged(int setting);

    CTunerHub& m_hub;
    int m_hubListener = 0;
    CDlgSetBar* m_setBar = nullptr;
    std::function<void()> m_openHomePage;
    QSplitter* m_splitter = nullptr;
    CMelvaneDlg* m_notePanel = nullptr;
    CGraphView* m_graphView = nullptr;
    std::shared_ptr<SessionCollector> m_session;
    CHistoryView* m_historyView = nullptr;
    QLabel* m_linkPane = nullptr;
    QLabel* m_instrumentPane = nullptr;
    int m_violinTimer = 0;
    bool m_placementStored = false;
};
