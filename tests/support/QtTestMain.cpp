// Test main for suites that use Qt objects: an application object must exist, and the
// main thread's event loop is the interface thread that posted work goes to.
#include <QCoreApplication>
#ifdef MELVANE_TEST_WIDGETS
#include <QApplication>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/UiThread.h"
#include "platform/QueuedCall.h"

int main(int argc, char** argv) {
#ifdef MELVANE_TEST_WIDGETS
    // A suite on the private X display is a real desktop client of it; other widgets render
    // without a display unless the caller chose a platform.
    if (const char* dir = std::getenv("MELVANE_DISPLAY_DIR")) {
        std::string display;
        std::ifstream(std::string(dir) + "/display") >> display;
        if (display.empty()) {
            std::fprintf(stderr, "The private X display in %s is not running.\n", dir);
            return 1;
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    SetUiThreadPoster([](std::function<void()> task) {
        PostQueued(QCoreApplication::instance(), std::move(task));
    });
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    SetUiThreadPoster(nullptr);
    return status;
}
