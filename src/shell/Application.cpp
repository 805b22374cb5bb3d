#include "shell/Application.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

#include <cstdlib>
#include <iostream>

#include "analysis/AnalysisThread.h"
#include "audio/CFilePlayThread.h"
#include "audio/ToneGenerator.h"
#include "common/ShowMessage.h"
#include "common/UiThread.h"
#include "music/CDoreme.h"
#include "music/Language.h"
#include "music/NoteTable.h"
#include "platform/AudioDevices.h"
#include "platform/CMicVolume.h"
#include "platform/Profile.h"
#include "platform/QuitSignals.h"
#include "platform/SingleInstance.h"
#include "shell/CMainFrame.h"


namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

void OpenAddress(const QString& address) {
    if (!address.isEmpty()) QDesktopServices::openUrl(QUrl(address));
}

void InstallMessageBoxes() {
    // Boxes appear on the interface thread, whichever thread reports.
    SetMessageHandler([](const std::string& text, MessageIcon icon) {
        const QString message = QString::fromStdString(text);
        const auto show = [message, icon] {
            QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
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
        std::cerr << "tuner-melvane: there is no display to open the tuner window on.\n"
                     "Without one, use the console modes: tuner-melvane --listen, --tone, --play or\n"
                     "--analyze (tuner-melvane --help tells more).\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Tuner Melvane"));

    // A second start only brings the running copy forward, in every language, and
    // changes nothing.
    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        instance.ActivatePrimary();
        return 0;
    }

    std::string tail;
    for (int i = 1; i < argc; ++i) tail += std::string(argv[i]) + " ";
    g_language = int16_t(LanguageFromSwitches(tail));

    SetUiThreadPoster([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    ResumeUiThreadSends();
    InstallMessageBoxes();
    InstallPlatformAudioDevices();

    LoadMusicSettings(g_doreme);
    BuildNoteTable(g_doreme);

    // The guide installed with the program, or the one in the source tree of a build that
    // was not installed.
    QString guide = QStringLiteral(MELVANE_USER_GUIDE_PATH);
    if (!QFileInfo::exists(guide)) guide = QStringLiteral(MELVANE_SOURCE_GUIDE_PATH);
    const QString homePage = LoadHomePage(LocalPageAddress(guide));
    int status = 0;
    {
        CMainFrame frame([homePage] { OpenAddress(homePage); }, homePage);
        frame.setGeometry(LoadWindowRect(QRect(QPoint(80, 60), QSize(1000, 400))));
        frame.show();
        instance.onActivate = [&frame] {
            frame.showNormal();
            frame.raise();
            frame.activateWindow();
        };
        InstallQuitSignals(&frame, [&frame] { frame.close(); });

        // Every start sets the recording level to two thirds.
        CMicVolume().SetAllRecordingVolumes();

        status = QApplication::exec();
        ResetQuitSignals();
        instance.onActivate = nullptr;
    }

    StoreMusicSettings(g_doreme);
    if (IsFirstRunToday(QDate::currentDate())) OpenAddress(homePage);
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
