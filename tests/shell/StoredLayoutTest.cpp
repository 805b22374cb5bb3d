// The main window as a stored pane width leaves it at the next start: whatever the settings
// file says, the meter and the note name show whole and the spectrum keeps its room.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QSettings>

#include <memory>

#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "displays/CGraphView.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "shell/CMainFrame.h"
#include "support/QtWait.h"
#include "support/TempDir.h"
#include "support/TempProfile.h"

using namespace std::chrono_literals;

namespace {

// The whole of `child` lies inside what its window shows of it.
bool ShowsWhole(const QWidget* child) {
    return child->isVisible() && child->visibleRegion().boundingRect() == child->rect();
}

TEST(StoredLayout, MeterNoteNameAndSpectrumShowWhateverPaneWidthWasStored) {
    const struct {
        const char* stored;
        int expectedWidth;
    } cases[] = {{"223", 223},        {"78", 219},  {"2", 219},   {"-1", 219},
                 {"2147483647", 500}, {"640", 500}, {"260", 260}, {"junk", 223}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        testsupport::TempDir dir;
        testsupport::UseTemporaryProfile(dir.path());
        QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
            .setValue(QStringLiteral("Window/materpanewidth"), QString::fromLatin1(c.stored));
        CTunerHub hub;
        {
            // The offscreen screen is 800 pixels wide, as a small laptop's window may be.
            CMainFrame frame(
                hub, [] {}, QString());
            frame.resize(800, 400);
            frame.show();
            testsupport::PumpFor(200ms);
            CMelvaneDlg* panel = frame.NotePanel();
            EXPECT_EQ(panel->width(), c.expectedWidth);
            EXPECT_TRUE(ShowsWhole(panel->NoteText()));
            EXPECT_TRUE(ShowsWhole(panel->Meter()));
            EXPECT_GE(frame.GraphView()->width(), 800 - profile::kMaxMasterPaneWidth - 20);
            frame.close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What is stored again is the width shown.
        EXPECT_EQ(QSettings(QStringLiteral("Vexalo"), QStringLiteral("TunerMelvane"))
                      .value(QStringLiteral("Window/materpanewidth"))
                      .toInt(),
                  c.expectedWidth);
    }
    StopCapture();
    StopAnalysisThread();
}

}  // namespace
