// The real program on the private X display with no sound server to talk to: the error box
// appears once, the user presses OK, and the window stays up and usable until it is closed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/QtWait.h"
#include "support/SoundServer.h"
#include "support/TempDir.h"
#include "support/XWindows.h"

using namespace std::chrono_literals;

namespace {

using testsupport::AskToClose;
using testsupport::XAtom;
using testsupport::XConnection;

// The caller owns each reply xcb returns and must release it with free(); a null reply is
// harmless, because unique_ptr skips its deleter then.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

struct TopWindow {
    xcb_window_t id;
    std::string title;
    bool transient;  // a dialog that belongs to another window, such as a message box
};

// The mapped top-level windows of the display that process `pid` made. Other suites' programs
// may show windows and boxes on the same display meanwhile.
std::vector<TopWindow> ShownWindows(pid_t pid) {
    xcb_connection_t* c = XConnection();
    std::vector<TopWindow> found;
    // Only the first screen's root is searched.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                       &std::free);
    // A failed query gives an empty list, which a caller can't tell from a display with no
    // matching window.
    if (!tree) return found;
    const xcb_atom_t netName = XAtom("_NET_WM_NAME");
    const xcb_atom_t netPid = XAtom("_NET_WM_PID");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
            &std::free);
        // A window can vanish between the tree query and this request, so a missing reply skips it
        // rather than failing the test.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        Reply<xcb_get_property_reply_t> owner(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], netPid, XCB_ATOM_CARDINAL, 0, 1), nullptr),
            &std::free);
        // The process id is one 32-bit CARDINAL, so exactly 4 bytes. A window without the property
        // has length 0 and is skipped before its value is read.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4 ||
            *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) != uint32_t(pid)) {
            continue;
        }
        // Property lengths are asked for in 32-bit units: 256 of them allow a title of up to 1024
        // bytes.
        Reply<xcb_get_property_reply_t> name(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, children[i], netName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr),
            &std::free);
        Reply<xcb_get_property_reply_t> transient(
            xcb_get_property_reply(c,
                                   xcb_get_property(c, 0, children[i], XCB_ATOM_WM_TRANSIENT_FOR,
                                                    XCB_ATOM_WINDOW, 0, 1),
                                   nullptr),
            &std::free);
        std::string title;
        if (name) {
            // The value has no terminating zero, so its length must be passed along.
            title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                         size_t(xcb_get_property_value_length(name.get())));
        }
        // Having the transient property at all is what counts; which window it points to is not
        // looked at.
        found.push_back(
            {children[i], title, transient && xcb_get_property_value_length(transient.get()) > 0});
    }
    return found;
}

// Searches the server's current keyboard mapping and returns the first keycode that carries
// `keysym` in any column. 0 means none was found or the query failed; it can't be mistaken for a
// key, since X keycodes start at 8.
xcb_keycode_t KeycodeOf(uint32_t keysym) {
    xcb_connection_t* c = XConnection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are included: keycodes 8 to 255 make 248, which still fits the request's 8-bit
    // count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(
        xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr),
        &std::free);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int k = 0; k < count; ++k) {
        for (int j = 0; j < map->keysyms_per_keycode; ++j) {
            // The table is flat, one row per keycode. With 7 keysyms per keycode, k = 2 and j = 1
            // read entry 15, which belongs to keycode min_keycode + 2.
            if (syms[k * map->keysyms_per_keycode + j] == keysym)
                return xcb_keycode_t(setup->min_keycode + k);
        }
    }
    return 0;
}

// Presses and releases Return in `window`, as a keyboard would.
void PressReturn(xcb_window_t window) {
    xcb_connection_t* c = XConnection();
    const xcb_keycode_t code = KeycodeOf(0xff0d);
    ASSERT_NE(code, 0);
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        // Press and release events share one layout in xcb, so the same struct serves both.
        xcb_key_press_event_t event = {};
        event.response_type = type;
        event.detail = code;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        // The event goes to clients that selected this mask on the window, so it has to match the
        // event's type.
        const uint32_t mask =
            type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(c, 0, window, mask, reinterpret_cast<const char*>(&event));
    }
    // Requests wait in xcb's buffer; this sends both events now.
    xcb_flush(c);
}

TEST(WindowWithoutSound, ErrorBoxIsAnsweredAndTheWindowStaysUsable) {
    ASSERT_NE(XConnection(), nullptr) << "this suite must run on the private X display";
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "config" / "Vexalo");
    std::filesystem::create_directories(dir / "run");
    // The XDG rules want a runtime directory that only its owner can use.
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    std::ofstream(dir / "config" / "Vexalo" / "TunerMelvane.conf") << "[User]\nHomePage=\n";
    // Keeps the PulseAudio client library from starting a server of its own when it finds none,
    // which would end the situation under test.
    std::ofstream(dir / "client.conf") << "autospawn = no\n";
    // PULSE_SERVER names a socket that is never created in the fresh directory, so connecting
    // fails. The single quotes keep paths with spaces whole in the shell.
    const std::string env = "QT_QPA_PLATFORM=xcb DISPLAY='" + std::string(std::getenv("DISPLAY")) +
                            "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                            "' XDG_RUNTIME_DIR='" + (dir / "run").string() + "' TMPDIR='" +
                            (dir / "run").string() +
                            "' PULSE_SERVER='unix:" + (dir / "none").string() +
                            "' PULSE_CLIENTCONFIG='" + (dir / "client.conf").string() + "' ";
    // `exec` replaces the shell with env, and env then becomes the program, so the process id
    // stays the same. ShownWindows depends on that to recognise the program's windows.
    testsupport::ChildProcess program(
        {"sh", "-c", "exec env " + env + "'" MELVANE_EXECUTABLE "' /e"});

    const pid_t pid = program.pid();
    // Both lambdas query the display afresh at each call, so they can be polled; XCB_NONE means no
    // such window is shown at the moment.
    auto box = [pid] {
        for (const TopWindow& w : ShownWindows(pid)) {
            if (w.transient) return w.id;
        }
        return xcb_window_t(XCB_NONE);
    };
    auto mainWindow = [pid] {
        for (const TopWindow& w : ShownWindows(pid)) {
            if (!w.transient && w.title.find("Tuner Melvane") != std::string::npos) return w.id;
        }
        return xcb_window_t(XCB_NONE);
    };
    ASSERT_TRUE(testsupport::PumpUntil([&] { return box() != XCB_NONE; }, 20s))
        << "no error box appeared";
    EXPECT_NE(mainWindow(), XCB_NONE) << "the box came before the window was up";
    PressReturn(box());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return box() == XCB_NONE; }, 10s))
        << "the box did not close";

    // The window is still there a while later, with no second box.
    testsupport::PumpFor(1500ms);
    // A zero timeout only looks: -1 means the program is still running.
    ASSERT_EQ(program.WaitFor(0), -1) << "the program ended: status " << program.WaitFor(0);
    // The window list is built only if the expectation fails, since gtest evaluates the streamed
    // message only then.
    EXPECT_EQ(box(), XCB_NONE) << [pid] {
        std::string shown = "windows shown:";
        for (const TopWindow& w : ShownWindows(pid))
            shown += " \"" + w.title + "\"" + (w.transient ? " (transient)" : "");
        return shown;
    }();
    const xcb_window_t window = mainWindow();
    ASSERT_NE(window, XCB_NONE);

    AskToClose(window);
    const int status = program.WaitFor(15000);
    ASSERT_NE(status, -1) << "the program did not end after its window was closed";
    // The exit status means something only after a normal exit, so this is checked before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
