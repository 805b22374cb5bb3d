#include "shell/Application.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/AnalysisThread.h"
#include "audio/CFilePlayThread.h"
#include "audio/ToneGenerator.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"
#include "displays/UiTexts.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "platform/AudioDevices.h"
#include "platform/CMicVolume.h"
#include "platform/CTunerHub.h"
#include "platform/HomePage.h"
#include "platform/Profile.h"
#include "platform/ProfileFile.h"
#include "platform/QueuedCall.h"
#include "platform/QuitSignals.h"
#include "platform/ScreenFit.h"
#include "platform/SingleInstance.h"
#include "shell/CMainFrame.h"
#include "shell/DisplayLoss.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The address comes from the settings file, and the desktop's opener would also run
// programs, open shares or read options from it: only web pages and local pages go there.
void OpenAddress(const QString& address) {
    if (address.isEmpty()) return;
    QString why;
    const QUrl url = HomePageUrl(address, &why);
    if (url.isEmpty()) {
        std::cerr << "tuner-melvane: not opening the web page \"" << address.toStdString()
                  << "\": " << why.toStdString() << "\n";
        return;
    }
    QDesktopServices::openUrl(url);
}

// Runs `action` when the watched window is asked to close, before the window itself hears
// of it.
class BeforeClose : public QObject {
public:
    explicit BeforeClose(std::function<void()> action) : m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && m_action) m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

QList<QRect> AvailableScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

void InstallMessageBoxes() {
    // Boxes appear on the interface thread, whichever thread reports.
    SetMessageHandler([](const std::string& text, MessageIcon icon) {
        const QString message = QString::fromStdString(text);
        const auto show = [message, icon] {
            QMessageBox box(
                icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                QApplication::applicationDisplayName(), message, QMessageBox::Ok);
            box.exec();
        };
        if (QThread::currentThread() == qApp->thread()) {
            show();
        } else {
            SendToUiThread(show);
        }
    });
}

}  // namespace

int LanguageFromSwitches(const std::string& commandTail) {
    if (commandTail.find("/c") != std::string::npos) return kLangChinese;
    if (commandTail.find("/j") != std::string::npos) return kLangJapanese;
    if (commandTail.find("/e") != std::string::npos) return kLangEnglish;
    return -1;
}

int RunTunerWindow(int argc, char** argv) {
    if (!HasDisplay()) {
        std::cerr
            << "tuner-melvane: there is no display to open the tuner window on.\n"
               "Without one, use the console modes: tuner-melvane --listen, --tone, --play or\n"
               "--analyze (tuner-melvane --help tells more).\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tuner Melvane"));
    // Wayland desktops match the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.vexalo.tunermelvane"));

    // A second start only brings the running copy forward, in every language, and
    // changes nothing.
    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        if (instance.ActivatePrimary()) return 0;
        // Nobody answers for the lock: its holder hung or died, or it is not ours at all.
        if (!instance.TakeOverUnansweredLock()) {
            std::cerr << "tuner-melvane: another copy holds "
                      << instance.LockFilePath().toStdString()
                      << " and does not answer; close it or remove that file.\n";
            return 1;
        }
    }
    if (!instance.IsProtected()) {
        std::cerr << "tuner-melvane: no private folder for the lock of a single running copy was "
                     "found; a second start will open a second window.\n";
    }

    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(argv[i]) + " ";
    g_language = int16_t(LanguageFromSwitches(tail));

    SetUiThreadPoster([](std::function<void()> task) { PostQueued(qApp, std::move(task)); });
    ResumeUiThreadSends();
    InstallMessageBoxes();
    InstallPlatformAudioDevices();

    LoadMusicSettings(g_doreme);
    BuildNoteTable(g_doreme);

    // The guide installed beside the program (found from the executable, so a package or a
    // copy unpacked anywhere finds it), or the one in the source tree of a build that was not
    // installed.
    QString guide = QFileInfo(QCoreApplication::applicationDirPath() +
                              QStringLiteral("/" MELVANE_USER_GUIDE_RELATIVE_PATH))
                        .absoluteFilePath();
    if (!QFileInfo::exists(guide)) guide = QStringLiteral(MELVANE_SOURCE_GUIDE_PATH);
    const QString homePage = LoadHomePage(LocalPageAddress(guide));
    int status = 0;
    // Every store of the exit, the frame's and the music settings and the day's date, goes
    // into one save of the settings file. It begins when the window is asked to close.
    std::optional<ProfileBatch> exitStores;
    BeforeClose beginExitStores([&exitStores] {
        if (!exitStores) exitStores.emplace();
    });
    CTunerHub hub;
    {
        CMainFrame frame(
            hub, [homePage] { OpenAddress(homePage); }, homePage);
        frame.installEventFilter(&beginExitStores);
        const QRect defaultPlace(QPoint(80, 60), QSize(1000, 400));
        frame.setGeometry(
            FitWindowToScreens(LoadWindowRect(defaultPlace), AvailableScreenAreas(), defaultPlace));
        frame.show();
        // Start-up notices, said once over the window and then forgotten: a settings file
        // set aside, a stored Scala file that cannot be used.
        std::vector<std::string> notices;
        if (const QString aside = TakeSetAsideProfileFile(); !aside.isEmpty()) {
            notices.push_back(UiText(TextId::kProfileSetAside).arg(aside).toStdString());
        }
        if (hub.StartupFallback() != TuningFallback::kNone) {
            const QString detail = hub.StartupFallback() == TuningFallback::kNoScalaFile
                                       ? UiText(TextId::kTuningNoScalaFile)
                                       : QString::fromStdString(hub.StartupWarning());
            notices.push_back((UiText(TextId::kTuningStartupFallback) + QLatin1Char('\n') + detail)
                                  .toStdString());
        }
        for (const std::string& notice : notices) {
            QMetaObject::invokeMethod(
                &frame, [notice] { ShowMessage(notice, MessageIcon::Warning); },
                Qt::QueuedConnection);
        }
        instance.onActivate = [&frame] {
            frame.showNormal();
            frame.raise();
            frame.activateWindow();
        };
        InstallQuitSignals(&frame, [&frame] {
            // A message box waiting for an answer runs its own loop: answer it first, or the
            // window would close behind it and the program would never end.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(window);
                if (dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
            }
            QMetaObject::invokeMethod(
                &frame, [&frame] { frame.close(); }, Qt::QueuedConnection);
        });

        // Every start sets the recording level to two thirds.
        CMicVolume().SetAllRecordingVolumes();

        // The display may go away under the window (a logout): the exit's stores still
        // happen, the page is not opened.
        DisplayLoss::Arm([&] {
            if (!exitStores) exitStores.emplace();
            // Every window, as at the normal end: the tool windows store what they hold.
            QApplication::closeAllWindows();
            StoreMusicSettings(g_doreme);
            if (ProfileCanBeSaved()) IsFirstRunToday(QDate::currentDate());
            exitStores.reset();
            instance.Release();
        });
        status = QApplication::exec();
        DisplayLoss::Disarm();
        ResetQuitSignals();
        instance.onActivate = nullptr;
        if (!exitStores) exitStores.emplace();
    }

    StoreMusicSettings(g_doreme);
    // Where the date can never be stored the page would open at every exit.
    if (ProfileCanBeSaved() && IsFirstRunToday(QDate::currentDate())) {
        OpenAddress(homePage);
    }
    exitStores.reset();
    instance.Release();

    StopTone();
    CancelUiThreadSends();
    CFilePlayThread::WaitForAllToEnd(std::chrono::seconds(5));
    StopAnalysisThread();
    ShutdownPlatformAudio();
    SetMessageHandler(nullptr);
    SetUiThreadPoster(nullptr);
    return status;
}
