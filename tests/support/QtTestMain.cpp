// Test main for suites that use Qt objects: an application object must exist, and the
// main thread's event loop is the interface thread that posted work goes to.
#include <QCoreApplication>
#include <QMetaObject>

#include <gtest/gtest.h>

#include "common/UiThread.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetUiThreadPoster([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
