// The program as a musician runs it: started on a real X display (a private Xvfb) with the
// private sound server as its audio, a tone played into the virtual microphone, the screen
// read back as pixels, the window closed through the window-manager protocol, and the
// settings it leaves behind.
//
// The expected pictures are rendered in this process by the same widget classes on the same
// display, so a match proves the program shows exactly that note, colour and number.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "analysis/AnalysisState.h"
#include "displays/CMelvaneDlg.h"
#include "displays/CMeter.h"
#include "displays/MeterGeometry.h"
#include "support/ProgramHome.h"
#include "support/PublishedGlobals.h"
#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"
#include "support/XWindows.h"

using namespace std::chrono_literals;

namespace {

using testsupport::AskToClose;
using testsupport::XAtom;
using testsupport::XConnection;

// Where the window is placed through its stored rectangle (no window manager moves it).
const QRect kStoredWindow(40, 30, 1000, 470);

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The top-left corner where `part` appears pixel for pixel in `screen`, if it does.
std::optional<QPoint> Find(const QImage& screen, const QImage& part) {
    const int w = part.width();
    const int h = part.height();
    for (int y = 0; y + h <= screen.height(); ++y) {
        for (int x = 0; x + w <= screen.width(); ++x) {
            bool same = true;
            for (int row = 0; row < h && same; ++row) {
                const auto* s = reinterpret_cast<const QRgb*>(screen.constScanLine(y + row)) + x;
                const auto* p = reinterpret_cast<const QRgb*>(part.constScanLine(row));
                for (int col = 0; col < w; ++col) {
                    if ((s[col] ^ p[col]) & 0xffffff) {
                        same = false;
                        break;
                    }
                }
            }
            if (same) return QPoint(x, y);
        }
    }
    return std::nullopt;
}

// The note panel as it looks with the given result published, and where its note name and
// the meter's number sit in it.
struct PanelPicture {
    QImage noteText;
    QImage meterNumber;
};

PanelPicture ExpectedPanel(int note, double cents) {
    const double savedCents = g_centsDeviation;
    const int savedNote = g_noteIndex;
    g_centsDeviation = cents;
    g_noteIndex = note;
    testsupport::PublishGlobals();
    PanelPicture picture;
    {
        // Never shown, so it opens no input of its own.
        CMelvaneDlg panel;
        panel.resize(panel.sizeHint());
        panel.RefreshDisplays();
        const QImage whole = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
        picture.noteText = whole.copy(panel.NoteText()->geometry());
        const QRect meter = panel.Meter()->geometry();
        picture.meterNumber =
            whole.copy(MeterNumberRect(QRect(QPoint(), meter.size())).translated(meter.topLeft()));
    }
    g_centsDeviation = savedCents;
    g_noteIndex = savedNote;
    testsupport::PublishGlobals();
    return picture;
}

std::string TextProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr),
        &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

// The top-level windows shown on the display with this title (UTF-8, as a desktop shows it).
std::vector<xcb_window_t> WindowsTitled(const std::string& title) {
    xcb_connection_t* c = XConnection();
    std::vector<xcb_window_t> found;
    if (!c) return found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netName = XAtom("_NET_WM_NAME");
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return found;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        // Qt also keeps an unmapped group-leader window that carries the application's title.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            TextProperty(c, children[i], netName) == title) {
            found.push_back(children[i]);
        }
    }
    return found;
}

class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto profile = testsupport::MakeProgramHome(m_dir.path());
        // No web page may open from a test.
        std::ofstream(profile) << "[User]\nHomePage=\n[Window]\nleft=" << kStoredWindow.left()
                               << "\ntop=" << kStoredWindow.top()
                               << "\nright=" << kStoredWindow.left() + kStoredWindow.width()
                               << "\nbottom=" << kStoredWindow.top() + kStoredWindow.height()
                               << "\n";
    }

    std::unique_ptr<testsupport::ChildProcess> Start() const {
        const std::string env =
            "QT_QPA_PLATFORM=xcb DISPLAY='" + std::string(std::getenv("DISPLAY")) +
            "' XDG_CONFIG_HOME='" + (m_dir / "config").string() + "' XDG_RUNTIME_DIR='" +
            (m_dir / "run").string() + "' TMPDIR='" + (m_dir / "run").string() + "' ";
        return std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{
            "sh", "-c", "exec env " + env + "'" MELVANE_EXECUTABLE "' /e"});
    }

    // Saved next to the build for a person to look at; the last one also when a check fails.
    void SaveScreen(const QImage& screen, const std::string& name) const {
        const char* dir = std::getenv("MELVANE_ARTIFACT_DIR");
        if (!dir) return;
        std::filesystem::create_directories(dir);
        screen.save(QString::fromStdString(std::string(dir) + "/" + name));
    }

    testsupport::TempDir m_dir;
};

TEST_F(DesktopWindowTest, PlayedNotesShowOnScreenAndSettingsSurviveTheClose) {
    ASSERT_NE(XConnection(), nullptr) << "this suite must run on the private X display";
    auto program = Start();
    const QPoint panelAt = kStoredWindow.topLeft();

    const struct {
        double hz;
        const char* colour;
    } tones[] = {{440.0, "green"}, {452.0, "red"}, {446.0, "orange"}};
    for (const auto& tone : tones) {
        SCOPED_TRACE(tone.colour);
        const double cents = 1200 * std::log2(tone.hz / 440.0);
        const PanelPicture expected = ExpectedPanel(48, cents);
        ASSERT_EQ(NoteTextColour(cents).name().toStdString() == "#008000", tone.hz == 440.0);

        const auto wav = m_dir / ("tone" + std::to_string(int(tone.hz)) + ".wav");
        testsupport::WriteWav16(wav, testsupport::ToPcm16(testsupport::HarmonicTone(
                                         tone.hz, {1.0, 0.5, 0.3}, 9000, 8 * 44100)));
        auto player = testsupport::PlayIntoMicrophone(wav);
        const auto began = std::chrono::steady_clock::now();

        QImage screen;
        std::optional<QPoint> noteAt;
        const bool shown = testsupport::PumpUntil(
            [&] {
                screen = GrabScreen();
                noteAt = Find(screen, expected.noteText);
                return noteAt.has_value();
            },
            15s);
        SaveScreen(screen, std::string("tuner-window-") + tone.colour + ".png");
        ASSERT_TRUE(shown) << "\"A4\" in " << tone.colour
                           << " never appeared; see the saved screen";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        RecordProperty(std::string("ms_until_") + tone.colour, int(took.count()));
        // The panel sits at the window's top-left corner, where the stored placement put it.
        EXPECT_EQ(*noteAt, panelAt + QPoint(8, 219));

        if (tone.hz == 440.0) {
            // The needle eases onto the note; its number reads 0 once it has.
            EXPECT_TRUE(testsupport::PumpUntil(
                [&] {
                    screen = GrabScreen();
                    return Find(screen, expected.meterNumber).has_value();
                },
                5s))
                << "the meter's number never read 0";
            SaveScreen(screen, "tuner-window.png");
        }
        player.Stop();
    }

    // The user closes the window as a desktop lets them: through its close box.
    const std::vector<xcb_window_t> windows = WindowsTitled("Tuner Melvane");
    ASSERT_EQ(windows.size(), 1u);
    AskToClose(windows.front());
    const int status = program->WaitFor(15000);
    ASSERT_NE(status, -1) << "the program did not end after its window was closed";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);

    QSettings stored(
        QString::fromStdString((m_dir / "config" / "Vexalo" / "TunerMelvane.conf").string()),
        QSettings::IniFormat);
    EXPECT_EQ(stored.value("Window/left").toInt(), kStoredWindow.left());
    EXPECT_EQ(stored.value("Window/top").toInt(), kStoredWindow.top());
    EXPECT_EQ(stored.value("Window/right").toInt(), kStoredWindow.left() + kStoredWindow.width());
    EXPECT_EQ(stored.value("Window/bottom").toInt(), kStoredWindow.top() + kStoredWindow.height());
    EXPECT_EQ(stored.value("Window/show").toInt(), 1);
    EXPECT_EQ(stored.value("Window/materpanewidth").toInt(), 223);
    EXPECT_EQ(stored.value("Setting/FreqOfA4").toInt(), 4400);
    EXPECT_EQ(stored.value("GraphView/ScrollPos").toInt(), 1160);
    EXPECT_FALSE(stored.value("User/Today").toString().isEmpty());
}

}  // namespace
