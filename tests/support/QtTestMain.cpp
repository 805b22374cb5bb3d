// Test main for suites that use Qt objects: an application object must exist, and the
// main thread's event loop is the interface thread that posted work goes to.
#include <QCoreApplication>
#include <QMetaObject>
#ifdef MELVANE_TEST_WIDGETS
#include <QApplication>
#endif

#include <cstdlib>

#include <gtest/gtest.h>

#include "common/UiThread.h"
#include "platform/QtAudioThread.h"

int main(int argc, char** argv) {
#ifdef MELVANE_TEST_WIDGETS
    // Widgets render without a display unless the caller chose a platform.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    SetUiThreadPoster([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The audio thread must end while the application and Qt's own globals still exist.
    ShutdownAudioThread();
    SetUiThreadPoster(nullptr);
    return status;
}
