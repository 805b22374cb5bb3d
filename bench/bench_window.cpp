// The tuner window as a user meets it: what one repaint of the spectrum graph costs, how soon
// the window shows after a start, and what the running window costs in processor time and
// memory while it listens.
//
// The repaint is timed in this process on Qt's offscreen platform: painting a widget is the
// same raster code there as on a screen, and no X round trip blurs a figure of a few
// milliseconds. The other three measure the real program on a private X display and a private
// sound server. This process watches that display through plain xcb requests, as a camera
// pointed at the screen would, so it needs no second Qt platform of its own.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchWav.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/ToneGenerator.h"
#include "common/UiThread.h"
#include "dialogs/CDlgMicVolume.h"
#include "dialogs/CDlgPlayer.h"
#include "dialogs/CDlgScaleTrain.h"
#include "dialogs/CNoteListBox.h"
#include "dialogs/CTempeoDlg.h"
#include "dialogs/CViolinStrings.h"
#include "displays/CGraphView.h"
#include "displays/PublicationWatch.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "platform/AudioDevices.h"
#include "platform/CTunerHub.h"
#include "platform/Profile.h"
#include "support/PaintCountingView.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------------------------
// Everything this run starts: child processes, the display and sound server, one temporary
// folder. Cleaned up at the end of main, at exit() and on SIGINT, SIGTERM or SIGHUP. Those
// signals are blocked in every thread and taken by one watcher thread, so the clean-up runs as
// ordinary code instead of inside a signal handler; children get them back unblocked, and
// SIGPIPE, which this process ignores, back at its default.

struct Owned {
    std::mutex lock;
    bool ending = false;       // the clean-up has begun: nothing new may start
    std::set<pid_t> children;  // started and not yet reaped
    fs::path root;             // every file of this run lives below it
    bool display = false;      // the private display may be running
    bool sound = false;        // the private sound server may be running
};
Owned g_owned;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Caller holds g_owned.lock. stdoutPath: where the child's standard output goes (and its
// standard error too when bothStreams); empty keeps ours.
pid_t SpawnLocked(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& stdoutPath, bool bothStreams) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults = StopSignals();
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!stdoutPath.empty()) {
        posix_spawn_file_actions_addopen(&files, 1, stdoutPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (bothStreams) posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &files, &attr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (pid > 0) g_owned.children.insert(pid);
    return pid;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

pid_t Spawn(const std::vector<std::string>& argv,
            const std::vector<std::string>& env = CurrentEnvironment(),
            const std::string& stdoutPath = {}, bool bothStreams = false) {
    std::lock_guard hold(g_owned.lock);
    if (g_owned.ending) return -1;
    return SpawnLocked(argv, env, stdoutPath, bothStreams);
}

// The child's wait status once it has ended, or nothing if it still runs after `limit`.
std::optional<int> Reap(pid_t pid, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            std::lock_guard hold(g_owned.lock);
            g_owned.children.erase(pid);
            return status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

bool Running(pid_t pid) { return !Reap(pid, 0ms); }

// Asks a child to end with `signal`; one that has not ended after `limit` is killed. True when
// it ended on the request.
bool Stop(pid_t pid, int signal, Clock::duration limit) {
    if (!Running(pid)) return true;
    ::kill(pid, signal);
    if (Reap(pid, limit)) return true;
    ::kill(pid, SIGKILL);
    Reap(pid, 10s);
    return false;
}

// Runs one of the project's service scripts and waits for it; true on exit status 0. Its
// standard output (the "is ready" line) is dropped; its error messages stay visible.
bool RunScriptLocked(const char* script, const char* action, const fs::path& dir) {
    const std::string path = std::string(MELVANE_SOURCE_DIR "/scripts/") + script;
    const pid_t pid =
        SpawnLocked({"bash", path, action, dir.string()}, CurrentEnvironment(), "/dev/null", false);
    if (pid <= 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_owned.children.erase(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunScript(const char* script, const char* action, const fs::path& dir) {
    std::lock_guard hold(g_owned.lock);
    if (g_owned.ending) return false;
    return RunScriptLocked(script, action, dir);
}

void CleanUp() {
    std::lock_guard hold(g_owned.lock);
    if (g_owned.ending) return;
    g_owned.ending = true;
    for (const pid_t pid : g_owned.children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    g_owned.children.clear();
    if (g_owned.sound) RunScriptLocked("sound-server.sh", "stop", g_owned.root / "sound");
    if (g_owned.display) RunScriptLocked("virtual-display.sh", "stop", g_owned.root / "display");
    g_owned.sound = g_owned.display = false;
    if (!g_owned.root.empty()) {
        std::error_code ignored;
        fs::remove_all(g_owned.root, ignored);
    }
}

void WatchStopSignals() {
    std::thread([] {
        const sigset_t set = StopSignals();
        int signal = 0;
        if (sigwait(&set, &signal) != 0) return;
        std::cerr << "bench_window: stopped by signal " << signal << ", cleaning up\n";
        CleanUp();
        _exit(128 + signal);
    }).detach();
}

// ---------------------------------------------------------------------------------------------
// Sound material.

// A tone with partials: the fundamental and three overtones of falling strength.
double ToneSample(double hz, double t) {
    double v = 0;
    for (int k = 1; k <= 4; ++k) v += std::sin(2 * M_PI * hz * k * t) / k;
    return v;
}

void WriteToneWav(const fs::path& path, double hz, double seconds) {
    std::vector<int16_t> samples(size_t(seconds * kSampleRate));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = int16_t(6000 * ToneSample(hz, double(n) / kSampleRate));
    WriteMonoWav16(path, samples);
}

// ---------------------------------------------------------------------------------------------
// One spectrum-view repaint, in this process.

// Counts the paints, so a repaint that Qt skipped cannot pass for a fast one.
using testsupport::PaintCountingView;

// The viewport of the main window's right pane at its usual size.
constexpr int kViewportWidth = 1000;
constexpr int kViewportHeight = 330;

void SpectrumRepaint(benchmark::State& state) {
    LoadMusicSettings(g_doreme);
    BuildNoteTable(g_doreme);
    ResetAnalysisState();

    CTunerHub hub;
    PaintCountingView view(hub);
    view.resize(kViewportWidth, kViewportHeight);
    view.show();  // runs OnInitialUpdate
    QApplication::processEvents();
    view.resize(view.size() + QSize(kViewportWidth, kViewportHeight) - view.viewport()->size());
    QApplication::processEvents();  // the queued restore of the scroll position
    view.m_b3D = int(state.range(0));
    view.m_bRebuildGrid = true;  // the 3D grid leaves out the strings and markers
    if (view.viewport()->size() != QSize(kViewportWidth, kViewportHeight)) {
        state.SkipWithError("the viewport did not take its size");
        return;
    }

    std::vector<int16_t> block(kBlockSamples);
    int sequence = 0;
    // A different note every block, a few cents off, so every paint draws a new outline and
    // a moving trail.
    auto analyseNextBlock = [&] {
        const double hz =
            110.0 * std::pow(2.0, (sequence % 37) / 12.0) * (1.0 + 0.004 * std::sin(sequence));
        const double start = double(sequence) * kBlockSamples / kSampleRate;
        for (int n = 0; n < kBlockSamples; ++n)
            block[n] = int16_t(6000 * ToneSample(hz, start + double(n) / kSampleRate));
        ++sequence;
        FeedBlock(block.data());
        RunAnalysisPass();
    };
    // The first paint also draws the grid layer, which later paints reuse until a setting
    // changes; a user's window has done that long before.
    analyseNextBlock();
    view.viewport()->repaint();

    std::vector<double> ms;
    const int paintsBefore = view.paints;
    for (auto _ : state) {
        analyseNextBlock();
        const auto started = Clock::now();
        // What a new spectrum costs: in 3D it joins the landscape before the repaint.
        view.OnSpectrumReady();
        view.viewport()->repaint();
        const double seconds = Seconds(Clock::now() - started);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    if (view.paints - paintsBefore != int(ms.size())) {
        state.SkipWithError("repaint() did not paint the view every time");
        return;
    }
    state.counters["ms_median"] = Median(ms);
    state.counters["ms_max"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(SpectrumRepaint)
    ->ArgName("3d")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The graph under the pointer and a change of A4, in this process.

// A view at the right pane's usual size over the spectrum of one analysed A4 block, its
// grid drawn; not registered for new spectra (this thread would have to answer them).
bool SetUpGraphView(PaintCountingView& view, benchmark::State& state) {
    LoadMusicSettings(g_doreme);
    BuildNoteTable(g_doreme);
    ResetAnalysisState();
    view.resize(kViewportWidth, kViewportHeight);
    view.show();
    QApplication::processEvents();
    view.resize(view.size() + QSize(kViewportWidth, kViewportHeight) - view.viewport()->size());
    QApplication::processEvents();
    if (view.viewport()->size() != QSize(kViewportWidth, kViewportHeight)) {
        state.SkipWithError("the viewport did not take its size");
        return false;
    }
    std::vector<int16_t> block(kBlockSamples);
    for (int n = 0; n < kBlockSamples; ++n)
        block[n] = int16_t(6000 * ToneSample(440.0, double(n) / kSampleRate));
    FeedBlock(block.data());
    RunAnalysisPass();
    view.m_bRebuildGrid = true;
    view.viewport()->repaint();
    return true;
}

// One pointer move as the window system delivers it: hit test, pointer shape, hovered notes
// and, as the hover changes with every move here, a repaint request. The requested repaint
// runs between the timed moves.
void PointerMoveOverGraph(benchmark::State& state) {
    CTunerHub hub;
    PaintCountingView view(hub);
    if (!SetUpGraphView(view, state)) return;
    QWidget* viewport = view.viewport();
    const int scroll = view.horizontalScrollBar()->value();
    std::vector<double> us;
    int step = 0;
    for (auto _ : state) {
        // Along 24 lines, alternately on a line in the plot and on a note name, so both the
        // shape and the hovered note change every time.
        const int k = 40 + step % 24;
        const QPoint client(30 * k + 50 - scroll + step % 7, step % 2 ? 280 : 120);
        ++step;
        QMouseEvent move(QEvent::MouseMove, QPointF(client), QPointF(viewport->mapToGlobal(client)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        const auto started = Clock::now();
        QApplication::sendEvent(viewport, &move);
        const double seconds = Seconds(Clock::now() - started);
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        QApplication::processEvents();
    }
    if (view.m_nHoverNote < 0 && view.m_nHoverNameNote < 0) {
        state.SkipWithError("the moves hovered no note");
        return;
    }
    state.counters["us_median"] = Median(us);
    state.counters["us_max"] = *std::max_element(us.begin(), us.end());
}
BENCHMARK(PointerMoveOverGraph)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A4 chosen in the settings bar: the hub rebuilds the note table and tells the view, whose
// next paint redraws the grid and the spectrum against the new table.
void FreqA4ChangeThroughHub(benchmark::State& state) {
    CTunerHub hub;
    PaintCountingView view(hub);
    if (!SetUpGraphView(view, state)) return;
    std::vector<double> ms;
    int step = 0;
    const int paintsBefore = view.paints;
    for (auto _ : state) {
        const double a4 = step++ % 2 ? 440.0 : 442.0;
        const auto started = Clock::now();
        hub.SetFreqA4(a4);
        view.viewport()->repaint();
        const double seconds = Seconds(Clock::now() - started);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    const bool allPainted = view.paints - paintsBefore == int(ms.size()) && !view.m_bRebuildGrid;
    hub.SetFreqA4(440.0);
    if (!allPainted) {
        state.SkipWithError("a change was not painted with a new grid");
        return;
    }
    state.counters["ms_median"] = Median(ms);
    state.counters["ms_max"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(FreqA4ChangeThroughHub)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The real program on a private display and sound server.

// A client of the private display that looks at the screen. One stays connected for the whole
// run, as a desktop session would: an X server whose last client leaves resets itself, and a
// client arriving during the reset is turned away.
class ScreenWatcher {
public:
    struct Rect {
        int x, y, width, height;
    };

    explicit ScreenWatcher(const std::string& display) {
        // A server that has just started may still turn a client away.
        const auto deadline = Clock::now() + 5s;
        for (;;) {
            m_conn = xcb_connect(display.c_str(), nullptr);
            if (!xcb_connection_has_error(m_conn)) break;
            xcb_disconnect(m_conn);
            m_conn = nullptr;
            if (Clock::now() > deadline) return;
            std::this_thread::sleep_for(50ms);
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_root = screen->root;
        m_screenWidth = screen->width_in_pixels;
        m_screenHeight = screen->height_in_pixels;
        m_ok = screen->root_depth == 24;
    }
    ~ScreenWatcher() {
        if (m_conn) xcb_disconnect(m_conn);
    }
    ScreenWatcher(const ScreenWatcher&) = delete;
    ScreenWatcher& operator=(const ScreenWatcher&) = delete;

    bool Ok() const { return m_ok; }

    // The largest mapped top-level window, clipped to the screen. There is no window manager,
    // so the program's window is a direct child of the root.
    std::optional<Rect> ShownWindow() {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
        if (!tree) return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        for (int i = 0; i < count; ++i) {
            attributes.push_back(xcb_get_window_attributes(m_conn, children[i]));
            geometries.push_back(xcb_get_geometry(m_conn, children[i]));
        }
        std::optional<Rect> best;
        for (int i = 0; i < count; ++i) {
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(m_conn, attributes[i], nullptr);
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_conn, geometries[i], nullptr);
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE) {
                const int x0 = std::max<int>(g->x, 0), y0 = std::max<int>(g->y, 0);
                const int x1 = std::min<int>(g->x + g->width, m_screenWidth);
                const int y1 = std::min<int>(g->y + g->height, m_screenHeight);
                if (x1 > x0 && y1 > y0 &&
                    (!best || (x1 - x0) * (y1 - y0) > best->width * best->height))
                    best = Rect{x0, y0, x1 - x0, y1 - y0};
            }
            free(a);
            free(g);
        }
        free(tree);
        return best;
    }

    // One row of the screen, 0x00RRGGBB per pixel.
    std::vector<uint32_t> Row(int x, int y, int width) {
        std::vector<uint32_t> pixels;
        xcb_get_image_reply_t* image =
            xcb_get_image_reply(m_conn,
                                xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(x),
                                              int16_t(y), uint16_t(width), 1, ~0u),
                                nullptr);
        if (!image) return pixels;
        const uint8_t* data = xcb_get_image_data(image);
        if (xcb_get_image_data_length(image) >= width * 4) {
            pixels.resize(width);
            for (int i = 0; i < width; ++i) {
                uint32_t v;
                std::memcpy(&v, data + 4 * i, 4);
                pixels[i] = v & 0xffffff;
            }
        }
        free(image);
        return pixels;
    }

    // Whether the window shows painted content. Before its first paint a mapped window shows
    // the black root through it. Painted, a row through its upper part crosses the note
    // panel's grey, the meter and the graph's white with its grid, and one through its lower
    // part is no longer black either.
    bool ShowsPaintedWindow(const Rect& r) {
        for (const int y : {r.y + r.height / 4, r.y + r.height * 3 / 4}) {
            const std::vector<uint32_t> row = Row(r.x, y, r.width);
            if (row.empty() || std::count(row.begin(), row.end(), 0u) * 2 > long(row.size()))
                return false;
            if (y == r.y + r.height / 4 && std::set<uint32_t>(row.begin(), row.end()).size() < 3)
                return false;
        }
        return true;
    }

private:
    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    bool m_ok = false;
};

struct Services {
    bool ready = false;
    std::string error;
    std::string display;  // ":N"
    fs::path sound;       // the sound server's folder
    std::string micFeedSink;
    std::unique_ptr<ScreenWatcher> screen;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ExportedValue(const fs::path& envFile, const std::string& name) {
    std::istringstream lines(ReadFile(envFile));
    const std::string prefix = "export " + name + "=";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// Started on first use and kept for every whole-program measure; stopped by CleanUp.
Services& SharedServices() {
    static Services services = [] {
        Services s;
        const fs::path displayDir = g_owned.root / "display";
        const fs::path soundDir = g_owned.root / "sound";
        {
            std::lock_guard hold(g_owned.lock);
            g_owned.display = true;
        }
        if (!RunScript("virtual-display.sh", "start", displayDir)) {
            s.error = "the private X display (Xvfb) could not be started";
            return s;
        }
        std::istringstream(ReadFile(displayDir / "display")) >> s.display;
        s.screen = std::make_unique<ScreenWatcher>(s.display);
        if (!s.screen->Ok()) {
            s.error = "cannot watch the private display " + s.display;
            return s;
        }
        {
            std::lock_guard hold(g_owned.lock);
            g_owned.sound = true;
        }
        if (!RunScript("sound-server.sh", "start", soundDir)) {
            s.error = "the private sound server could not be started";
            return s;
        }
        s.sound = soundDir;
        s.micFeedSink = ExportedValue(soundDir / "env", "MIC_FEED_SINK");
        if (s.micFeedSink.empty()) s.micFeedSink = "melvane_mic_feed";
        // For the players and pactl this process starts.
        ::setenv("PULSE_SERVER", ("unix:" + (soundDir / "native").string()).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (soundDir / "client.conf").c_str(), 1);
        ::setenv("PULSE_COOKIE", (soundDir / "cookie").c_str(), 1);
        s.ready = true;
        return s;
    }();
    return services;
}

Services* NeedServices(benchmark::State& state) {
    Services& s = SharedServices();
    if (s.ready) return &s;
    static bool told = false;
    if (!told)
        std::cerr << "bench_window: " << s.error << "; skipping the whole-program measures\n";
    told = true;
    state.SkipWithError(s.error.c_str());
    return nullptr;
}

// What the program's own window does: the hand-offs to the interface thread run on this
// thread's event loop, until StopServingUiThread.
void ServeUiThreadFromThisLoop() {
    SetUiThreadPoster([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    ResumeUiThreadSends();
}

void StopServingUiThread() {
    CancelUiThreadSends();
    SetUiThreadPoster(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The settings bar's tool windows: from the press until the window has painted itself, each
// time a new window (the previous one closed and deleted between iterations). The
// recording-level window connects to the private sound server; the player starts its thread.

void ToolWindowOpening(benchmark::State& state) {
    if (!NeedServices(state)) return;
    CTunerHub hub;
    PaintCountingView view(hub);
    if (!SetUpGraphView(view, state)) return;
    ServeUiThreadFromThisLoop();
    const int which = int(state.range(0));
    const auto open = [&]() -> QWidget* {
        switch (which) {
            case 0:
                return OpenTempoDialog(&view);
            case 1:
                return OpenMicVolumeDialog(&view, hub);
            default:
                return OpenPlayerDialog(&view);
        }
    };
    std::vector<double> ms;
    for (auto _ : state) {
        const auto started = Clock::now();
        QWidget* window = open();
        window->repaint();  // what the first expose does on a screen
        const double seconds = Seconds(Clock::now() - started);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
        window->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    StopServingUiThread();
    state.counters["ms_median"] = Median(ms);
    state.counters["ms_max"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(ToolWindowOpening)
    ->ArgName("metronome_set_player")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The player's slider grabbed while a file plays and let go elsewhere: how soon the sound has
// stopped after the press, and how soon the time text shows the new place after the release.
void PlayerSliderGrab(benchmark::State& state) {
    Services* services = NeedServices(state);
    if (!services) return;
    QWidget owner;
    owner.resize(640, 420);
    owner.show();
    ServeUiThreadFromThisLoop();
    InstallPlatformAudioDevices();
    const fs::path wav = g_owned.root / "player.wav";
    WriteToneWav(wav, 330.0, 60.0);
    const auto pumpUntil = [](const std::function<bool()>& done, Clock::duration limit) {
        for (const auto deadline = Clock::now() + limit; !done();) {
            if (Clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    };
    CDlgPlayer* player = OpenPlayerDialog(&owner);
    auto* play = player->findChild<QAbstractButton*>(QStringLiteral("1028"));
    auto* slider = player->findChild<QSlider*>(QStringLiteral("1031"));
    auto* time = player->findChild<QLabel*>(QStringLiteral("1033"));
    std::string failure;
    player->OpenPlayerFile(QString::fromStdString(wav.string()));
    if (!pumpUntil([&] { return play->isEnabled(); }, 5s)) failure = "the file did not load";

    std::vector<double> silencedMs, shownMs;
    int step = 0;
    for (auto _ : state) {
        if (!failure.empty()) break;
        play->click();
        if (!pumpUntil([&] { return player->Thread()->IsPlaying(); }, 5s)) {
            failure = "the file did not start playing";
            break;
        }
        pumpUntil([] { return false; }, 300ms);
        // Press on the handle, drag to another place, let go there.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = option.sliderValue = slider->value();
        const QPointF handle =
            QRectF(slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                   QStyle::SC_SliderHandle, slider))
                .center();
        const QPointF to(slider->width() * (0.2 + 0.05 * (step++ % 10)), handle.y());
        QMouseEvent press(QEvent::MouseButtonPress, handle, slider->mapToGlobal(handle),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        auto started = Clock::now();
        QApplication::sendEvent(slider, &press);
        if (!pumpUntil([&] { return !player->Thread()->IsPlaying(); }, 2s)) {
            failure = "grabbing the slider did not stop the sound";
            break;
        }
        const double silenced = Seconds(Clock::now() - started);
        QMouseEvent move(QEvent::MouseMove, to, slider->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, slider->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        const QString expected = player->FormatPlayTime(uint64_t(slider->value()));
        started = Clock::now();
        QApplication::sendEvent(slider, &release);
        if (!pumpUntil([&] { return time->text() == expected; }, 2s)) {
            failure = "the time text did not follow the release";
            break;
        }
        const double shown = Seconds(Clock::now() - started);
        silencedMs.push_back(silenced * 1000);
        shownMs.push_back(shown * 1000);
        state.SetIterationTime(std::max(silenced, shown));
    }
    player->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CFilePlayThread::WaitForAllToEnd(5s);
    StopServingUiThread();
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    state.counters["silenced_ms_median"] = Median(silencedMs);
    state.counters["silenced_ms_max"] = *std::max_element(silencedMs.begin(), silencedMs.end());
    state.counters["time_shown_ms_max"] = *std::max_element(shownMs.begin(), shownMs.end());
}
BENCHMARK(PlayerSliderGrab)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// The scale training: one repaint of each of its two drawings, and how old the analysis result
// is that each judgement of a live exercise uses.

// The fingerboard (arg 0: degrees, 1: letter names while held) and the note list with a
// judged exercise, at the window's sizes.
void ScaleTrainingRepaint(benchmark::State& state) {
    QWidget window;
    window.resize(640, 480);
    auto* strings = new CViolinStrings(&window);
    strings->setGeometry(10, 10, 134, 432);
    auto* list = new CNoteListBox(&window);
    list->setGeometry(160, 10, 155, 395);
    for (int i = 0; i < 16; ++i) {
        auto* row = new QListWidgetItem(QString::number(15 + i));
        row->setData(Qt::UserRole, 15 + i);
        list->addItem(row);
        list->SetResult(i, QString::asprintf("%d (cent)", i - 8));
    }
    list->setCurrentRow(5);
    strings->m_nKeyShift = 5;
    window.show();
    QApplication::processEvents();
    strings->setDown(state.range(0) == 1);
    std::vector<double> boardMs, listMs;
    for (auto _ : state) {
        auto started = Clock::now();
        strings->repaint();
        const double board = Seconds(Clock::now() - started);
        started = Clock::now();
        list->viewport()->repaint();
        const double rows = Seconds(Clock::now() - started);
        state.SetIterationTime(std::max(board, rows));
        boardMs.push_back(board * 1000);
        listMs.push_back(rows * 1000);
    }
    state.counters["fingerboard_ms_median"] = Median(boardMs);
    state.counters["fingerboard_ms_max"] = *std::max_element(boardMs.begin(), boardMs.end());
    state.counters["list_ms_median"] = Median(listMs);
    state.counters["list_ms_max"] = *std::max_element(listMs.begin(), listMs.end());
}
BENCHMARK(ScaleTrainingRepaint)
    ->ArgName("held")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A whole pentatonic exercise (40 s, twelve judgements) on the window's own one-second clock
// with live capture from the private server, a note playing into the microphone: at each
// judgement, how long ago the last analysis result arrived. The clock and the 186 ms blocks
// drift against each other, so the judgements fall at every phase of a block.
void ScaleJudgementResultAge(benchmark::State& state) {
    Services* services = NeedServices(state);
    if (!services) return;
    LoadMusicSettings(g_doreme);
    BuildNoteTable(g_doreme);
    QWidget owner;
    owner.resize(640, 480);
    owner.show();
    ServeUiThreadFromThisLoop();
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    CTunerHub hub;
    // Every publication goes out through the hub, as the note panel sends it.
    PublicationWatch watch(&owner, [&hub] { hub.PublishResult(); });
    InitCapture({});
    StartCapture();
    const fs::path wav = g_owned.root / "scale-note.wav";
    WriteToneWav(wav, 440.0, 60.0);
    const pid_t player = Spawn({"paplay", "-d", services->micFeedSink, wav.string()});
    const auto pumpUntil = [](const std::function<bool()>& done, Clock::duration limit) {
        for (const auto deadline = Clock::now() + limit; !done();) {
            if (Clock::now() > deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };
    std::string failure;
    if (!pumpUntil([] { return g_capturing != 0; }, 5s))
        failure = "no capture from the private sound server";
    CDlgScaleTrain* dlg = OpenScaleTrainDialog(&owner, hub);
    dlg->findChild<QComboBox*>(QStringLiteral("1040"))->setCurrentIndex(1);  // pentatonic
    dlg->findChild<QComboBox*>(QStringLiteral("1038"))->setCurrentIndex(2);  // A
    std::vector<double> ages;
    for (auto _ : state) {
        if (!failure.empty()) break;
        dlg->findChild<QAbstractButton*>(QStringLiteral("1001"))->click();
        int judged = -1;
        const bool ended = pumpUntil(
            [&] {
                // A judgement happens on the tick that reaches step 3n + 3.
                const int step = dlg->Step();
                if (step > 2 && (step - 3) % 3 == 0 && step != judged) {
                    judged = step;
                    ages.push_back(dlg->LastJudgedPassAgeMs());
                }
                return !dlg->IsRunning();
            },
            60s);
        if (!ended) failure = "the exercise did not end";
        state.SetIterationTime(ages.empty() ? 0
                                            : *std::max_element(ages.begin(), ages.end()) / 1000);
    }
    dlg->close();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Stop(player, SIGINT, 5s);
    StopTone();
    StopCapture();
    StopAnalysisThread();
    StopServingUiThread();
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    if (ages.empty() || *std::min_element(ages.begin(), ages.end()) < 0) {
        state.SkipWithError("a judgement had no analysis result");
        return;
    }
    state.counters["judgements"] = double(ages.size());
    state.counters["age_ms_median"] = Median(ages);
    state.counters["age_ms_max"] = *std::max_element(ages.begin(), ages.end());
}
BENCHMARK(ScaleJudgementResultAge)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A fresh profile and runtime folder per start, as for a new user: no stored window
// placement, no web page opened at exit.
fs::path NewRunFolder() {
    static int count = 0;
    const fs::path dir = g_owned.root / "runs" / std::to_string(++count);
    fs::create_directories(dir / "config" / "Vexalo");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(dir / "config" / "Vexalo" / "TunerMelvane.conf") << "[User]\nHomePage=\n";
    return dir;
}

pid_t StartProgram(const Services& s, const fs::path& dir) {
    static const std::set<std::string> replaced = {
        "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",    "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
        "TMPDIR",  "PULSE_SERVER",    "PULSE_CLIENTCONFIG", "PULSE_COOKIE"};
    std::vector<std::string> env;
    for (const std::string& e : CurrentEnvironment())
        if (!replaced.count(e.substr(0, e.find('=')))) env.push_back(e);
    env.push_back("DISPLAY=" + s.display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
    env.push_back("TMPDIR=" + (dir / "run").string());
    env.push_back("PULSE_SERVER=unix:" + (s.sound / "native").string());
    env.push_back("PULSE_CLIENTCONFIG=" + (s.sound / "client.conf").string());
    env.push_back("PULSE_COOKIE=" + (s.sound / "cookie").string());
    return Spawn({MELVANE_EXECUTABLE}, env, (dir / "program.log").string(), true);
}

void ShowProgramLog(const fs::path& dir) {
    const std::string log = ReadFile(dir / "program.log");
    if (!log.empty()) std::cerr << "bench_window: the program's output:\n" << log;
}

// Waits until the screen shows no window (the previous run's is gone).
bool WaitForEmptyScreen(ScreenWatcher& screen, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (screen.ShownWindow()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Polls the screen until the program's window shows painted content. An empty string on
// success, else why not.
std::string WaitForPaintedWindow(ScreenWatcher& screen, pid_t program, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto window = screen.ShownWindow(); window && screen.ShowsPaintedWindow(*window))
            return {};
        if (!Running(program)) return "the program ended before its window was painted";
        if (Clock::now() > deadline) return "no painted window within 10 s";
        std::this_thread::sleep_for(2ms);
    }
}

constexpr int kStarts = 5;

void StartUpToFirstPaint(benchmark::State& state) {
    Services* services = NeedServices(state);
    if (!services) return;
    ScreenWatcher& screen = *services->screen;
    std::vector<double> ms;
    for (auto _ : state) {
        for (int run = 0; run < kStarts; ++run) {
            // A second copy would only raise the first: every run starts on an empty screen
            // after the previous program has ended.
            if (!WaitForEmptyScreen(screen, 5s)) {
                state.SkipWithError("a window stays on the private display");
                return;
            }
            const fs::path dir = NewRunFolder();
            const auto started = Clock::now();
            const pid_t program = StartProgram(*services, dir);
            if (program <= 0) {
                state.SkipWithError("the program could not be started");
                return;
            }
            const std::string failure = WaitForPaintedWindow(screen, program, 10s);
            const double elapsed = Seconds(Clock::now() - started);
            const bool ended = Stop(program, SIGTERM, 10s);
            if (!failure.empty() || !ended) {
                ShowProgramLog(dir);
                state.SkipWithError(failure.empty()
                                        ? "the program did not end within 10 s of SIGTERM"
                                        : failure.c_str());
                return;
            }
            ms.push_back(elapsed * 1000);
        }
        state.SetIterationTime(Median(ms) / 1000);
    }
    state.counters["ms_median"] = Median(ms);
    state.counters["ms_min"] = *std::min_element(ms.begin(), ms.end());
    state.counters["ms_max"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(StartUpToFirstPaint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ticks of processor time (user + system) the whole process has used so far.
std::optional<long long> CpuTicks(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(end + 2));
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 13) return std::nullopt;
    return std::stoll(f[11]) + std::stoll(f[12]);  // utime and stime, fields 14 and 15
}

// A "VmXxx:  1234 kB" line of /proc/PID/status, in MB.
double StatusMb(pid_t pid, const std::string& key) {
    std::istringstream lines(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return -1;
}

// Whether the sound server has a capture stream of this process, within `limit`.
bool IsCapturing(pid_t program, Clock::duration limit) {
    const fs::path out = g_owned.root / "source-outputs.txt";
    const std::string mark = "application.process.id = \"" + std::to_string(program) + "\"";
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const pid_t pactl =
            Spawn({"pactl", "list", "source-outputs"}, CurrentEnvironment(), out.string());
        if (pactl <= 0) return false;
        if (!Reap(pactl, 10s)) {
            Stop(pactl, SIGKILL, 1s);
            return false;
        }
        if (ReadFile(out).find(mark) != std::string::npos) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

constexpr auto kSettle = 2s;
constexpr auto kDrag = 10s;

// A tone dragged across the graph for 10 s while the microphone is analysed: the analysis
// waits for the view after each spectrum, so a busy interface thread could make it skip
// blocks. Every block the input delivers must still get its pass.
void DragToneWhileListening(benchmark::State& state) {
    Services* services = NeedServices(state);
    if (!services) return;
    CTunerHub hub;
    PaintCountingView view(hub);
    if (!SetUpGraphView(view, state)) return;
    ServeUiThreadFromThisLoop();
    InstallPlatformAudioDevices();
    ResetAnalysisState();
    std::atomic<long> passes{0};
    SetPassObserver([&passes] { ++passes; });
    InitCapture({});
    StartCapture();
    const auto pump = [](Clock::duration d) {
        const auto until = Clock::now() + d;
        while (Clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(2ms);
        }
    };
    std::string failure;
    for (auto deadline = Clock::now() + 5s; !g_capturing && Clock::now() < deadline;) pump(20ms);
    if (!g_capturing) failure = "no capture from the private sound server";

    double seconds = 0;
    long counted = 0;
    for (auto _ : state) {
        if (!failure.empty()) break;
        pump(1s);  // the first blocks arrive
        QWidget* viewport = view.viewport();
        const int scroll = view.horizontalScrollBar()->value();
        const auto at = [&](int step) { return QPointF(30 * (40 + step % 24) + 50 - scroll, 120); };
        QMouseEvent press(QEvent::MouseButtonPress, at(0), viewport->mapToGlobal(at(0)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        const long before = passes;
        const auto t0 = Clock::now();
        for (int step = 1; Clock::now() - t0 < kDrag; ++step) {
            QMouseEvent move(QEvent::MouseMove, at(step), viewport->mapToGlobal(at(step)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
            pump(16ms);
        }
        seconds = Seconds(Clock::now() - t0);
        counted = passes - before;
        QMouseEvent release(QEvent::MouseButtonRelease, at(0), viewport->mapToGlobal(at(0)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }
    StopTone();
    StopCapture();
    StopAnalysisThread();
    SetPassObserver(nullptr);
    StopServingUiThread();
    if (!failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    // Blocks of 8192 samples at 44100 Hz; one may be in flight at either end.
    const double blocks = seconds * 44100.0 / 8192.0;
    state.counters["passes"] = double(counted);
    state.counters["blocks"] = blocks;
    state.counters["dropped"] = std::max(0.0, std::floor(blocks - double(counted) - 1.0));
}
BENCHMARK(DragToneWhileListening)->Iterations(1)->Unit(benchmark::kSecond);

constexpr auto kMeasured = 10s;

// The window running with a tone played into the microphone: processor time over 10 s, then
// the peak and present resident memory. Argument 1: with the precise detector, whose results
// come every 1024 samples; 2: with the strobe shown (over the classic detector chosen, so the
// strobe's own switch to the precise one is measured too), its four tracks repainted at the
// screen's rate.
void ListeningWindow(benchmark::State& state) {
    Services* services = NeedServices(state);
    if (!services) return;
    ScreenWatcher& screen = *services->screen;
    if (!WaitForEmptyScreen(screen, 5s)) {
        state.SkipWithError("a window stays on the private display");
        return;
    }
    const fs::path wav = g_owned.root / "a4.wav";
    WriteToneWav(wav, 440.0, 30.0);

    double cpuPercent = 0, hwm = 0, rss = 0;
    for (auto _ : state) {
        const fs::path dir = NewRunFolder();
        if (state.range(0) != 0) {
            std::ofstream(dir / "config" / "Vexalo" / "TunerMelvane.conf", std::ios::app)
                << (state.range(0) == 1 ? "[Setting]\nPreciseDetection=1\n"
                                        : "[Setting]\nStrobe=1\n");
        }
        const pid_t program = StartProgram(*services, dir);
        std::string failure = program > 0 ? WaitForPaintedWindow(screen, program, 10s)
                                          : "the program could not be started";
        pid_t player = -1;
        if (failure.empty()) {
            player = Spawn({"paplay", "--device=" + services->micFeedSink, wav.string()});
            if (player <= 0) failure = "paplay could not be started";
        }
        const auto playing = Clock::now();
        if (failure.empty() && !IsCapturing(program, 5s))
            failure = "the program has no capture stream on the sound server";
        if (failure.empty()) {
            std::this_thread::sleep_until(playing + kSettle);
            const auto t0 = Clock::now();
            const auto ticks0 = CpuTicks(program);
            std::this_thread::sleep_for(kMeasured);
            const auto ticks1 = CpuTicks(program);
            const double elapsed = Seconds(Clock::now() - t0);
            if (!ticks0 || !ticks1 || !Running(program)) {
                failure = "the program ended while it listened";
            } else if (!Running(player)) {
                failure = "the tone ended before the measurement did";
            } else {
                cpuPercent =
                    100.0 * double(*ticks1 - *ticks0) / double(::sysconf(_SC_CLK_TCK)) / elapsed;
                hwm = StatusMb(program, "VmHWM");
                rss = StatusMb(program, "VmRSS");
            }
        }
        if (player > 0) Stop(player, SIGINT, 5s);
        if (program > 0 && !Stop(program, SIGTERM, 10s) && failure.empty())
            failure = "the program did not end within 10 s of SIGTERM";
        if (!failure.empty()) {
            ShowProgramLog(dir);
            state.SkipWithError(failure.c_str());
            return;
        }
    }
    state.counters["cpu_percent"] = cpuPercent;
    state.counters["vmhwm_mb"] = hwm;
    state.counters["vmrss_mb"] = rss;
}
BENCHMARK(ListeningWindow)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so every thread inherits the mask.
    const sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    WatchStopSignals();
    // Output into a closed pipe (`| head`) must not end the run before it has cleaned up.
    std::signal(SIGPIPE, SIG_IGN);

    std::string pattern = (fs::temp_directory_path() / "melvane-bench-window-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_window: mkdtemp");
        return 1;
    }
    {
        std::lock_guard hold(g_owned.lock);
        g_owned.root = pattern;
    }
    std::atexit(CleanUp);

    // The view reads and writes the profile, and Qt wants a runtime folder: keep both away
    // from the user's own.
    fs::create_directories(g_owned.root / "bench-config");
    fs::create_directories(g_owned.root / "bench-run");
    fs::permissions(g_owned.root / "bench-run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_CONFIG_HOME", (g_owned.root / "bench-config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_owned.root / "bench-run").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    {
        QApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    CleanUp();
    return 0;
}
