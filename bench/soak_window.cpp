// A long run of the tuner window as a user leaves it open: the real start-up and main window,
// live input from the sound server with a few notes looping into the microphone, and every
// minute a line with the resident memory and the counts of blocks and analysis passes. At the
// end a verdict: resident memory within 2 MB of its value after the first minute, and not one
// block that reached the analysis left without its pass. Not part of the test suite: an hour
// of it proves what no short test can.
//
// Where a block can be lost: the input device fills fragments of 1024 samples; on its own
// thread each filled one is written into the analysis session's ring, the wake-up event set
// and the buffer queued again. The classic detector analyses each whole block of the ring; a
// pass that falls more than a block behind skips to the newest, and one pass runs for two
// blocks. Counted here, in blocks of the fragments: blocks the device filled, blocks handed
// to the analysis (buffers queued again after recording started), passes completed (the pass
// observer). A dropped
// pass is a block handed over that no pass analysed: handed over minus passes, once the input
// has stopped and the last pass has ended. During the run the smallest such lag seen at the
// end of a pass in the minute is shown, since one block may be on its way at any moment.
//
// Samples that arrive while no buffer is queued are not kept by the device; the input's own
// clock against the wall clock shows such gaps as a shortfall of blocks ("input short").
//
// Usage: soak_window [--seconds N] [--interval N] [--feed-sink NAME] [--slow-pass-ms N]
// --slow-pass-ms holds up one pass, ten seconds in, by N ms: with N of two blocks or more
// (400) the run must report dropped passes, which shows that the count sees them.
// The environment chooses the display and the sound server (scripts/soak.sh sets up private
// ones). Exit status 0 when both targets are met, 1 when one is missed or the run failed.
#include <QApplication>
#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchWav.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/WaveDevice.h"
#include "displays/CGraphView.h"
#include "platform/PulseWaveIn.h"
#include "shell/Application.h"
#include "shell/CMainFrame.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr double kSampleRateHz = 44100.0;
constexpr double kBlockLength = 8192.0;
constexpr double kRssTargetMb = 2.0;

struct Options {
    double seconds = 3600;
    double interval = 60;
    std::string feedSink;
    int slowPassMs = 0;
};

// Counts, shared by the device's thread, the analysis thread and the interface thread.
struct Counts {
    std::atomic<long> devices{0};  // input devices made through the counting factory
    // The capture records in fragments of 1024 samples; these count whole blocks of them.
    std::atomic<long> deliveredSamples{0};
    std::atomic<long> handedSamples{0};
    std::atomic<long> delivered{0};   // blocks the device filled
    std::atomic<long> handedOver{0};  // blocks queued again after a start: copied to analysis
    std::atomic<long> passes{0};
    std::atomic<long> minLag{LONG_MAX};    // smallest handed-over minus passes at a pass's end
    std::atomic<int64_t> firstBlockNs{0};  // steady clock of the first filled buffer
};
Counts g_counts;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The real input device with counters around it.
class CountingWaveIn : public WaveIn {
public:
    explicit CountingWaveIn(DataCallback onData)
        : m_inner(std::make_unique<PulseWaveIn>([onData = std::move(onData)] {
              const long samples =
                  g_counts.deliveredSamples.fetch_add(PulseWaveIn::kFragmentFrames) +
                  PulseWaveIn::kFragmentFrames;
              if (samples == PulseWaveIn::kFragmentFrames) g_counts.firstBlockNs = NowNs();
              g_counts.delivered = samples / long(kBlockLength);
              if (onData) onData();
          })) {
        ++g_counts.devices;
    }
    uint32_t Open(const WAVEFORMATEX& format) override { return m_inner->Open(format); }
    void AddBuffer(WaveHeader* header) override {
        // Before Start the buffers are only being queued; afterwards the owner queues a buffer
        // again, on the device's thread, right after it has copied it for the analysis.
        if (m_started) {
            const long samples = g_counts.handedSamples.fetch_add(long(header->length / 2)) +
                                 long(header->length / 2);
            g_counts.handedOver = samples / long(kBlockLength);
        }
        m_inner->AddBuffer(header);
    }
    void Start() override {
        m_inner->Start();
        m_started = true;
    }
    void Reset() override {
        m_started = false;
        m_inner->Reset();
    }
    void Close() override { m_inner->Close(); }
    uint32_t Error() const override { return m_inner->Error(); }

private:
    std::unique_ptr<PulseWaveIn> m_inner;
    std::atomic<bool> m_started{false};
};

std::atomic<int> g_slowPassMs{0};

void OnPassEnd() {
    // Ten seconds of blocks in.
    if (g_counts.passes == 54)
        if (const int ms = g_slowPassMs.exchange(0)) std::this_thread::sleep_for(ms * 1ms);
    const long lag = g_counts.handedOver.load() - (g_counts.passes.fetch_add(1) + 1);
    long seen = g_counts.minLag.load();
    while (lag < seen && !g_counts.minLag.compare_exchange_weak(seen, lag)) {
    }
}

double StatusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return -1;
}

// A few notes with partials, looped by the player, so the note, the meter and the spectrum
// change all the time.
void WriteNotesWav(const fs::path& path) {
    const double notes[] = {220.0, 277.18, 329.63, 440.0, 392.0, 293.66};
    constexpr double kNoteSeconds = 1.5;
    std::vector<int16_t> samples;
    for (const double hz : notes) {
        const int count = int(kNoteSeconds * kSampleRateHz);
        for (int n = 0; n < count; ++n) {
            const double t = n / kSampleRateHz;
            double v = 0;
            for (int k = 1; k <= 4; ++k) v += std::sin(2 * M_PI * hz * k * t) / k;
            // Short fades, so the joins do not click across the whole spectrum.
            const double fade = std::min({1.0, t / 0.01, (kNoteSeconds - t) / 0.01});
            samples.push_back(int16_t(6000 * v * fade));
        }
    }
    WriteMonoWav16(path, samples);
}

struct Sample {
    double seconds;
    double rssMb;
    double hwmMb;
};

// Counts the spectrum view's paints: the window must keep repainting, not merely stay open.
class PaintCounter : public QObject {
public:
    PaintCounter(QObject* parent, QObject* viewport, long* paints)
        : QObject(parent), m_viewport(viewport), m_paints(paints) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == m_viewport) ++*m_paints;
        return false;
    }

private:
    QObject* m_viewport;
    long* m_paints;
};

// The run's clock, samples and verdict. Its Qt objects belong to the application and go with
// it; the figures stay for the report.
class Soak {
public:
    Soak(Options options, fs::path wav) : m_options(std::move(options)), m_wav(std::move(wav)) {}

    // On the first turn of the event loop: after the platform's devices are installed, before
    // the panel's queued start of the capture.
    void Begin() {
        m_started = Clock::now();
        if (g_capturing) Fail("the capture started before its counters were in place");
        SetWaveInFactory([](WaveIn::DataCallback onData) -> std::unique_ptr<WaveIn> {
            return std::make_unique<CountingWaveIn>(std::move(onData));
        });
        SetPassObserver(OnPassEnd);
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* frame = dynamic_cast<CMainFrame*>(window)) m_frame = frame;
        if (!m_frame) {
            Fail("no main window");
        } else {
            qApp->installEventFilter(
                new PaintCounter(qApp, m_frame->GraphView()->viewport(), &m_graphPaints));
        }
        m_player = new QProcess(qApp);
        m_player->setProgram(QStringLiteral("paplay"));
        m_player->setArguments(
            {QStringLiteral("--device=") + QString::fromStdString(m_options.feedSink),
             QString::fromStdString(m_wav.string())});
        m_player->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(m_player, &QProcess::finished, m_player,
                         [this](int code, QProcess::ExitStatus) {
                             if (m_ending) return;
                             if (code != 0) ++m_playerFailures;
                             ++m_playerRestarts;
                             m_player->start();
                         });
        QObject::connect(m_player, &QProcess::errorOccurred, m_player,
                         [this](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart) Fail("paplay could not be started");
                         });
        m_player->start();

        std::printf("soak: %.0f s, a line every %.0f s; tone into %s\n", m_options.seconds,
                    m_options.interval, m_options.feedSink.c_str());
        std::printf("%6s %8s %9s %9s %8s %8s %8s %7s %7s %8s %12s %5s\n", "sample", "t_s", "rss_MB",
                    "hwm_MB", "blocks", "handed", "passes", "dropped", "waiting", "in_short",
                    "graph_paints", "tone");
        std::fflush(stdout);
        m_tick = new QTimer(qApp);
        m_tick->setInterval(250);
        QObject::connect(m_tick, &QTimer::timeout, m_tick, [this] { Tick(); });
        m_tick->start();
    }

    // After the window has closed and the program's own clean-up has run.
    int Report(int windowStatus) {
        std::printf("\n");
        const double ran =
            m_finished ? m_finishedAt : (m_samples.empty() ? 0 : m_samples.back().seconds);
        std::printf("soak: ran %.1f s of %.0f s (%zu samples)%s\n", ran, m_options.seconds,
                    m_samples.size(), m_finished ? "" : ", stopped early");
        std::vector<std::string> misses = m_failures;
        if (!m_finished) misses.push_back("the run stopped before its time");
        if (windowStatus != 0)
            misses.push_back("the window ended with status " + std::to_string(windowStatus));
        if (g_counts.devices == 0) misses.push_back("the input was never counted");

        if (m_samples.empty()) {
            misses.push_back("no memory sample");
        } else {
            // The window has settled after its first minute; shorter intervals only add lines.
            size_t base = 0;
            while (base + 1 < m_samples.size() && m_samples[base].seconds < 59.99) ++base;
            const double first = m_samples[base].rssMb;
            double low = first, high = first, departure = 0;
            for (size_t i = base; i < m_samples.size(); ++i) {
                const Sample& s = m_samples[i];
                low = std::min(low, s.rssMb);
                high = std::max(high, s.rssMb);
                departure = std::max(departure, std::abs(s.rssMb - first));
            }
            const double last = m_samples.back().rssMb;
            const bool ok = departure <= kRssTargetMb;
            std::printf(
                "memory: VmRSS at %.0f s %.3f MB; from then min %.3f, max %.3f, last %.3f MB; "
                "drift last - first %+.3f MB; largest departure from the first %.3f MB "
                "(target <= %.1f MB): %s; VmHWM at the end %.3f MB\n",
                m_samples[base].seconds, first, low, high, last, last - first, departure,
                kRssTargetMb, ok ? "met" : "MISSED", m_samples.back().hwmMb);
            if (!ok) misses.push_back("resident memory left the 2 MB band");
        }
        const long dropped = m_finalDropped < 0 ? -1 : m_finalDropped;
        std::printf(
            "passes: blocks delivered by the input %ld, handed to the analysis %ld, passes %ld, "
            "dropped %ld (target 0): %s\n",
            g_counts.delivered.load(), g_counts.handedOver.load(), g_counts.passes.load(), dropped,
            dropped == 0 ? "met" : "MISSED");
        if (dropped != 0)
            misses.push_back(dropped < 0 ? "the last pass did not end" : "passes were dropped");
        std::printf(
            "input: %ld blocks short of the wall clock at the last sample (gaps while no buffer "
            "was queued; one may be a block due that moment; not a target); tone restarted %d "
            "times, %d ended in error; %ld graph "
            "paints\n",
            m_lastShort, m_playerRestarts, m_playerFailures, m_graphPaints);
        if (misses.empty()) {
            std::printf("verdict: PASS\n");
        } else {
            std::printf("verdict: FAIL");
            for (size_t i = 0; i < misses.size(); ++i)
                std::printf("%s %s", i ? ";" : ":", misses[i].c_str());
            std::printf("\n");
        }
        std::fflush(stdout);
        return misses.empty() ? 0 : 1;
    }

private:
    double Elapsed() const {
        return std::chrono::duration<double>(Clock::now() - m_started).count();
    }

    void Fail(const std::string& why) {
        std::fprintf(stderr, "soak: %s\n", why.c_str());
        m_failures.push_back(why);
    }

    void Tick() {
        if (g_captureLost && !m_toldLost) {
            m_toldLost = true;
            Fail("the input was lost during the run");
        }
        const double t = Elapsed();
        if (t >= m_options.interval * double(m_samples.size() + 1) - 0.01) TakeSample(t);
        if (t >= m_options.seconds - 0.01 && !m_ending) Finish();
    }

    // On the interface thread; blocks are handed over on the device's thread meanwhile, so one
    // may be on its way to a pass.
    void TakeSample(double t) {
        const Sample s{t, StatusMb("VmRSS"), StatusMb("VmHWM")};
        m_samples.push_back(s);
        const long handed = g_counts.handedOver, passes = g_counts.passes;
        const long minLag = g_counts.minLag.exchange(LONG_MAX);
        if (minLag == LONG_MAX) {
            Fail("no analysis pass in minute " + std::to_string(m_samples.size()));
        } else {
            m_droppedSoFar = std::max(m_droppedSoFar, minLag);
        }
        const int64_t first = g_counts.firstBlockNs;
        const long delivered = g_counts.delivered;
        // Blocks due by now on the wall clock, counting from the first one's arrival.
        if (first != 0)
            m_lastShort = long(std::floor((NowNs() - first) / 1e9 * kSampleRateHz / kBlockLength)) +
                          1 - delivered;
        std::printf("%6zu %8.1f %9.3f %9.3f %8ld %8ld %8ld %7ld %7ld %8ld %12ld %5d\n",
                    m_samples.size(), t, s.rssMb, s.hwmMb, delivered, handed, passes,
                    m_droppedSoFar, handed - passes, m_lastShort, m_graphPaints, m_playerRestarts);
        std::fflush(stdout);
    }

    // Stops the input, waits for the last pass, then closes the window the way a user does.
    void Finish() {
        m_ending = true;
        m_finished = true;
        m_finishedAt = Elapsed();
        m_tick->stop();
        StopCapture();
        m_player->terminate();
        const auto until = Clock::now() + 3s;
        auto* wait = new QTimer(qApp);
        QObject::connect(wait, &QTimer::timeout, wait, [this, wait, until] {
            const long behind = g_counts.handedOver - g_counts.passes;
            if (behind > 0 && Clock::now() < until) return;
            wait->stop();
            // The pass of the last block can end only while this thread answers the view, so
            // give it every chance before calling a block dropped.
            m_finalDropped = behind;
            if (m_player->state() != QProcess::NotRunning) m_player->waitForFinished(2000);
            if (m_frame) m_frame->close();
        });
        wait->start(10);
    }

    Options m_options;
    fs::path m_wav;
    Clock::time_point m_started;
    CMainFrame* m_frame = nullptr;
    QProcess* m_player = nullptr;
    QTimer* m_tick = nullptr;
    std::vector<Sample> m_samples;
    std::vector<std::string> m_failures;
    long m_graphPaints = 0;
    long m_droppedSoFar = 0;
    long m_finalDropped = -1;
    long m_lastShort = 0;
    double m_finishedAt = 0;
    int m_playerRestarts = 0;
    int m_playerFailures = 0;
    bool m_ending = false;
    bool m_finished = false;
    bool m_toldLost = false;
};

Soak* g_soak = nullptr;

// Runs inside the application's constructor: the queued call comes on the first turn of the
// event loop, after everything the start-up queued before it.
void ScheduleBegin() {
    QMetaObject::invokeMethod(
        qApp, [] { g_soak->Begin(); }, Qt::QueuedConnection);
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--seconds" && (v = value())) {
            options->seconds = std::atof(v);
        } else if (a == "--interval" && (v = value())) {
            options->interval = std::atof(v);
        } else if (a == "--feed-sink" && (v = value())) {
            options->feedSink = v;
        } else if (a == "--slow-pass-ms" && (v = value())) {
            options->slowPassMs = std::atoi(v);
        } else {
            std::fprintf(stderr,
                         "usage: soak_window [--seconds N] [--interval N] [--feed-sink NAME] "
                         "[--slow-pass-ms N]\n");
            return false;
        }
    }
    if (options->seconds <= 0 || options->interval <= 0) {
        std::fprintf(stderr, "soak_window: --seconds and --interval must be positive\n");
        return false;
    }
    if (options->feedSink.empty()) {
        const char* sink = std::getenv("MIC_FEED_SINK");
        options->feedSink = sink && *sink ? sink : "melvane_mic_feed";
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;
    std::string folder = (fs::temp_directory_path() / "melvane-soak-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::perror("soak_window: mkdtemp");
        return 1;
    }
    const fs::path wav = fs::path(folder) / "notes.wav";
    WriteNotesWav(wav);

    g_slowPassMs = options.slowPassMs;
    Soak soak(options, wav);
    g_soak = &soak;
    qAddPreRoutine(ScheduleBegin);
    char* windowArgs[] = {argv[0], nullptr};
    const int status = RunTunerWindow(1, windowArgs);
    SetPassObserver(nullptr);
    const int verdict = soak.Report(status);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return verdict;
}
