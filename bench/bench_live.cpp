// Live audio on a private sound server: how soon a change of the played note is published,
// what the console tuner costs while it listens, the metronome's timing, and how soon and in
// how little memory the player plays an hour-long file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchWav.h"
#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "analysis/Capture.h"
#include "audio/CFilePlayThread.h"
#include "audio/MetronomeEngine.h"
#include "common/UiThread.h"
#include "platform/AudioDevices.h"

// Each benchmark drives real audio through a sound server that main starts on its own socket under
// kDir, with the environment set so that this process and the children it spawns use that server.
// Test tones are written as WAV files and played into the virtual microphone, while results come
// back through shared analysis state, a child's CSV output, a recording of the virtual speaker,
// listener callbacks or a child's rusage. The tests that run audio code in this process must keep
// processing Qt events, because tasks posted to the UI thread are queued there.
extern char** environ;

namespace {

// The server's files, the env file and the generated audio share this folder, and main creates it
// before any benchmark runs.
const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "melvane-bench-sound";

// Each part is a frequency in Hz and a length in seconds, and 0 Hz gives silence because both
// sines stay at zero. The phase starts again at zero in every part. The sum of the two partials
// peaks near 1.3, so samples reach about 10400, well inside 16 bits.
void WriteTone(const std::filesystem::path& path,
               const std::vector<std::pair<double, double>>& parts) {
    std::vector<int16_t> samples;
    for (auto [hz, seconds] : parts) {
        for (int n = 0; n < int(seconds * 44100); ++n) {
            const double t = n / 44100.0;
            samples.push_back(
                int16_t(8000 * (std::sin(2 * M_PI * hz * t) + 0.5 * std::sin(4 * M_PI * hz * t))));
        }
    }
    WriteMonoWav16(path, samples);
}

// The program is looked up on PATH and inherits environ, which carries the PULSE_ variables set in
// main. The caller has to wait for the returned pid. The argument pointers refer to the strings in
// argv, which outlive the call.
pid_t Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    return pid;
}

// A device name the sound server's env file exports.
std::string ServerDevice(const std::string& variable, const std::string& fallback) {
    const std::string prefix = "export " + variable + "=";
    std::ifstream env(kDir / "env");
    for (std::string line; std::getline(env, line);) {
        if (line.rfind(prefix, 0) == 0) {
            std::string name = line.substr(prefix.size());
            // Strips one pair of shell quotes: 'abc' has five characters, and three of them are
            // kept from position 1.
            if (!name.empty() && name.front() == '\'') name = name.substr(1, name.size() - 2);
            return name;
        }
    }
    return fallback;
}

// Looked up at each call, not kept in a constant, because the server is started in main, after the
// file's constants are initialised.
std::string MicFeedSink() { return ServerDevice("MIC_FEED_SINK", "melvane_mic_feed"); }

// From the moment the played note changes (A4 to C5) until C5 is published.
void CaptureToPublishLatency(benchmark::State& state) {
    const auto wav = kDir / "change.wav";
    WriteTone(wav, {{440.0, 1.0}, {523.25, 1.5}});
    ResetAnalysisState();
    InitCapture({});
    StartCapture();
    if (!g_capturing) {
        state.SkipWithError("no capture device");
        return;
    }
    for (auto _ : state) {
        // Clears the 51 left by the previous measurement, which would otherwise count as the new
        // note.
        g_noteIndex = 0;
        // Taken before the player is spawned, so the player's start-up and buffering are part of
        // the measured delay.
        const auto started = std::chrono::steady_clock::now();
        const pid_t player = Spawn({"paplay", "-d", MicFeedSink(), wav.string()});
        const auto change = started + std::chrono::seconds(1);
        bool seen = false;
        while (std::chrono::steady_clock::now() < started + std::chrono::seconds(3)) {
            // Runs tasks posted to the UI thread, for at most 2 ms at a time so that the note is
            // checked often.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            // 51 is the index awaited for C5. It counts only after the nominal change, one second
            // into the file, so the latency cannot be negative.
            if (std::chrono::steady_clock::now() > change && g_noteIndex == 51) {
                seen = true;
                break;
            }
        }
        const double latency =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - change).count();
        int status = 0;
        ::kill(player, SIGINT);
        ::waitpid(player, &status, 0);
        if (!seen) {
            state.SkipWithError("the new note was never published");
            break;
        }
        // With UseManualTime this value is the result, so the second of A4 before the change is
        // left out.
        state.SetIterationTime(latency);
    }
    StopCapture();
    StopAnalysisThread();
}
// Each repetition calls the function afresh for one measurement, and the seven results are
// reported only as aggregates.
BENCHMARK(CaptureToPublishLatency)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// CPU time of `tuner-melvane --listen` while it analyses live input, as a share of one core:
// the difference between a 25-second and a 5-second run, so start-up does not count.
double ListenCpuSeconds(const std::filesystem::path& wav, int seconds, bool precise = false) {
    // The player starts first and its file outlasts the longest listening run (27 s against 25 s).
    // The listener ends by itself after its --seconds; the player is then interrupted and reaped.
    const pid_t player = Spawn({"paplay", "-d", MicFeedSink(), wav.string()});
    std::vector<std::string> argv = {MELVANE_EXECUTABLE,      "--listen", "--seconds",
                                     std::to_string(seconds), "--format", "csv"};
    if (precise) argv.insert(argv.end(), {"--detector", "precise"});
    const pid_t listen = Spawn(argv);
    int status = 0;
    struct rusage usage = {};
    ::wait4(listen, &status, 0, &usage);
    ::kill(player, SIGINT);
    ::waitpid(player, &status, 0);
    // User and system time together, from the rusage that wait4 filled for the listener alone, so
    // the player's own cost is left out.
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

void ListenCpuShare(benchmark::State& state) {
    const auto wav = kDir / "long.wav";
    WriteTone(wav, {{440.0, 27.0}});
    double share = 0;
    for (auto _ : state) {
        const double shortRun = ListenCpuSeconds(wav, 5);
        const double longRun = ListenCpuSeconds(wav, 25);
        // The runs differ by 20 s of listening. If they used 0.3 s and 1.1 s of CPU, the share
        // would be 0.8 / 20 = 0.04, shown as 4 percent.
        share = (longRun - shortRun) / 20.0;
    }
    state.counters["cpu_percent_of_one_core"] = share * 100.0;
}
BENCHMARK(ListenCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

// `--listen --detector precise` on notes fed into the virtual microphone, each after a second
// of silence: rows a second (of stream time), and from the moment each note's first sample
// was due at the player (so the player's and the server's buffering count) until the console
// printed the first row naming it, median and worst.
struct OnsetRun {
    std::vector<double> latencies;  // seconds
    // Stays 0 unless at least two rows with increasing end times arrive.
    double rowsPerSecond = 0.0;
};

// Each note is a name and the second at which it begins in the file. Notes are matched strictly in
// order, so a note that is not named holds back all later ones and leaves fewer latencies than
// notes, which the caller treats as a failure.
OnsetRun PreciseListenOnsets(const std::filesystem::path& wav,
                             const std::vector<std::pair<std::string, double>>& notes) {
    OnsetRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, so its rows can be timed as they
    // arrive.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    // Two seconds a note plus a margin: five notes give 11.5, rounded up to 12 whole seconds for
    // --seconds.
    const double seconds = 2.0 * double(notes.size()) + 1.5;
    std::vector<std::string> argv = {
        MELVANE_EXECUTABLE, "--listen", "--detector", "precise",
        "--format",         "csv",      "--seconds",  std::to_string(int(std::ceil(seconds)))};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t listen = -1;
    posix_spawn(&listen, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    FILE* rows = ::fdopen(pipeEnds[0], "r");
    // The header comes once capture has started.
    char line[256];
    if (!std::fgets(line, sizeof line, rows)) return run;
    // Zero of the clock for the due times, taken just before the player is spawned so that its
    // start-up counts.
    const auto started = std::chrono::steady_clock::now();
    const pid_t player = Spawn({"paplay", "-d", MicFeedSink(), wav.string()});
    size_t next = 0;
    double firstEnd = -1.0, lastEnd = 0.0;
    long count = 0;
    // The parent closed its copy of the write end before spawning the player, so the listener's
    // exit brings end of file and ends this loop.
    while (std::fgets(line, sizeof line, rows)) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::string> cells;
        std::string cell;
        for (const char* c = line; *c && *c != '\n'; ++c) {
            if (*c == ',') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += *c;
            }
        }
        // The last cell has no comma after it, so it is added here.
        cells.push_back(cell);
        if (cells.size() < 7) continue;
        // The third cell is read as the row's end in stream seconds, and the sixth, below, as the
        // note name.
        const double end = std::atof(cells[2].c_str());
        if (firstEnd < 0.0) firstEnd = end;
        lastEnd = end;
        ++count;
        // Rows after the last note has been found still count towards the row rate.
        if (next >= notes.size()) continue;
        const double due = notes[next].second;
        const double since = std::chrono::duration<double>(now - started).count();
        // A row printed before the note is due cannot match. For the second note, due at 3.0 s, a
        // row naming C5 at 3.12 s gives 0.12 s.
        if (since > due && cells[5] == notes[next].first) {
            run.latencies.push_back(since - due);
            ++next;
        }
    }
    std::fclose(rows);
    int status = 0;
    ::waitpid(listen, &status, 0);
    ::kill(player, SIGINT);
    ::waitpid(player, &status, 0);
    // Rows are counted by the gaps between them: 41 rows whose ends run from 0.5 s to 4.5 s make
    // 40 / 4 = 10 a second.
    if (count > 1 && lastEnd > firstEnd)
        run.rowsPerSecond = double(count - 1) / (lastEnd - firstEnd);
    return run;
}

void PreciseListenOnset(benchmark::State& state) {
    const std::vector<std::pair<std::string, double>> names = {
        {"A4", 440.0}, {"C5", 523.25}, {"E4", 329.63}, {"G4", 392.0}, {"D5", 587.33}};
    std::vector<std::pair<double, double>> parts;
    std::vector<std::pair<std::string, double>> notes;
    for (size_t k = 0; k < names.size(); ++k) {
        parts.push_back({0.0, 1.0});  // silence
        parts.push_back({names[k].second, 1.0});
        // Silence fills the even seconds, so the notes begin at 1, 3, 5, 7 and 9 s. This must
        // agree with the parts pushed above.
        notes.push_back({names[k].first, 2.0 * double(k) + 1.0});
    }
    const auto wav = kDir / "onsets.wav";
    WriteTone(wav, parts);
    std::vector<double> all;
    // A start value above any real rate, so the first run replaces it and the slowest run is kept.
    double rows = 1e9;
    for (auto _ : state) {
        const OnsetRun run = PreciseListenOnsets(wav, notes);
        if (run.latencies.size() != notes.size()) {
            state.SkipWithError("a note was never named");
            return;
        }
        all.insert(all.end(), run.latencies.begin(), run.latencies.end());
        rows = std::min(rows, run.rowsPerSecond);
    }
    std::sort(all.begin(), all.end());
    // Four runs of five notes give 20 latencies, and index 10 is the upper of the two middle ones.
    state.counters["onset_to_row_median_ms"] = all[all.size() / 2] * 1000.0;
    state.counters["onset_to_row_worst_ms"] = all.back() * 1000.0;
    state.counters["rows_per_second_least"] = rows;
}
BENCHMARK(PreciseListenOnset)->Iterations(4)->Unit(benchmark::kSecond);

// The same subtraction of a short run from a long one as in ListenCpuShare, with the precise
// detector chosen.
void PreciseListenCpuShare(benchmark::State& state) {
    const auto wav = kDir / "long.wav";
    WriteTone(wav, {{440.0, 27.0}});
    double share = 0;
    for (auto _ : state) {
        const double shortRun = ListenCpuSeconds(wav, 5, true);
        const double longRun = ListenCpuSeconds(wav, 25, true);
        share = (longRun - shortRun) / 20.0;
    }
    state.counters["cpu_percent_of_one_core"] = share * 100.0;
}
BENCHMARK(PreciseListenCpuShare)->Iterations(1)->Unit(benchmark::kSecond);

// The metronome at 120 beats per minute for 60 s, recorded from the virtual speaker: how far
// each click's onset lies from the tempo grid laid from the first one.
void MetronomeClickTiming(benchmark::State& state) {
    constexpr int kSeconds = 60;
    constexpr int kTempo = 120;
    constexpr int kRate = 44100;
    const auto raw = kDir / "metronome.raw";
    std::filesystem::remove(raw);
    double worstMs = 0;
    int clicks = 0;
    for (auto _ : state) {
        const pid_t recorder = Spawn(
            {"parecord", "-d", ServerDevice("SPEAKER_CAPTURE_SOURCE", "melvane_speaker_capture"),
             "--raw", "--format=s16le", "--rate=44100", "--channels=1", "--latency-msec=20",
             raw.string()});
        // Gives the recorder time to connect, so that the first click is in the recording.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        g_metronome.tempo = kTempo;
        g_metronome.meter = 0;
        InitMetronomeEngine({});
        StartMetronome();
        if (!IsMetronomePlaying()) {
            ::kill(recorder, SIGINT);
            ::waitpid(recorder, nullptr, 0);
            state.SkipWithError("the metronome could not open the output");
            return;
        }
        // An event loop instead of a sleep, so that tasks posted to this thread still run while
        // the metronome plays.
        QEventLoop loop;
        QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        StopMetronome();
        ::kill(recorder, SIGINT);
        ::waitpid(recorder, nullptr, 0);

        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        std::vector<int16_t> pcm(bytes.size() / 2);  // little-endian 16-bit
        // Both bytes go through uint8_t, since a negative char would spread its sign bits over the
        // other byte. Bytes 0x18 0xFC become 0xFC18, which is -1000.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
        // An onset: the first loud sample after 50 ms of quiet.
        std::vector<long> onsets;
        // Far enough back that a loud sample at index 0 still counts as an onset.
        long lastLoud = -kRate;
        for (long i = 0; i < long(pcm.size()); ++i) {
            if (std::abs(int(pcm[i])) < 3000) continue;
            // 44100 / 20 is 2205 samples, or 50 ms. lastLoud moves with every loud sample, so the
            // oscillations within one click do not start new onsets.
            if (i - lastLoud > kRate / 20) onsets.push_back(i);
            lastLoud = i;
        }
        clicks = int(onsets.size());
        // 44100 * 60 / 120 = 22050 samples between clicks.
        const double beat = kRate * 60.0 / kTempo;
        for (size_t k = 0; k < onsets.size(); ++k) {
            // Each place is computed from the first onset and rounded once, so rounding errors do
            // not add up and the output's constant delay drops out. An onset 22 samples off counts
            // as about 0.5 ms.
            const long expected = onsets[0] + std::lround(k * beat);
            worstMs = std::max(worstMs, std::abs(onsets[k] - expected) * 1000.0 / kRate);
        }
        state.SetIterationTime(kSeconds);
    }
    state.counters["clicks"] = clicks;
    state.counters["expected_clicks"] = kSeconds * kTempo / 60;
    state.counters["worst_offset_ms"] = worstMs;
}
BENCHMARK(MetronomeClickTiming)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// An hour of a steady 441 Hz tone (mono, 16-bit, 44100 Hz: 318 MB), written once.
std::filesystem::path HourLongWav() {
    const auto wav = kDir / "hour.wav";
    constexpr uint32_t kSeconds = 3600;
    // The exact size is checked, 317520044 bytes with the header, so a file cut short by an
    // interrupted run is written again.
    if (std::filesystem::exists(wav) &&
        std::filesystem::file_size(wav) == 44 + uint64_t(kSeconds) * 44100 * 2)
        return wav;
    // One second holds exactly 441 periods of 100 samples each, so repeating it joins without a
    // jump.
    std::vector<int16_t> second(44100);
    for (size_t n = 0; n < second.size(); ++n)
        second[n] = int16_t(8000 * std::sin(2 * M_PI * 441.0 * double(n) / 44100.0));
    std::ofstream out(wav, std::ios::binary);
    WriteMonoWav16Header(out, kSeconds * 44100 * 2);
    for (uint32_t s = 0; s < kSeconds; ++s)
        out.write(reinterpret_cast<const char*>(second.data()), std::streamsize(second.size() * 2));
    return wav;
}

// The player from asking to open a file to its first piece on the output device, for an
// hour-long file: it must not wait for the file to be read.
class FirstSoundListener : public PlaybackListener {
public:
    // Keeps only a reference, so the thread object must outlive any callback that uses it.
    explicit FirstSoundListener(CFilePlayThread& thread) : m_thread(thread) {}
    void OnOpened(int kind, uint64_t) override {
        if (kind == kLoadedNothing)
            failed = true;
        else
            m_thread.Play(0);
    }
    void OnStarted() override { started = std::chrono::steady_clock::now(); }
    void OnPosition(uint64_t, uint64_t) override {}
    void OnEnded(uint64_t, bool) override {}
    void OnFailed(uint32_t) override { failed = true; }
    std::optional<std::chrono::steady_clock::time_point> started;
    bool failed = false;

private:
    CFilePlayThread& m_thread;
};

void PlayerFirstSound(benchmark::State& state) {
    const auto wav = HourLongWav();
    for (auto _ : state) {
        auto thread = CFilePlayThread::Create();
        auto listener = std::make_shared<FirstSoundListener>(*thread);
        // The clock starts after the file exists and the thread object is made, so neither is
        // measured.
        const auto asked = std::chrono::steady_clock::now();
        thread->Open(wav.string(), listener);
        while (!listener->started && !listener->failed &&
               std::chrono::steady_clock::now() < asked + std::chrono::seconds(10)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (!listener->started) {
            state.SkipWithError("the player did not start");
            break;
        }
        // Uses the moment stored by OnStarted, so the polling interval of the loop above does not
        // add to the result.
        state.SetIterationTime(std::chrono::duration<double>(*listener->started - asked).count());
        thread->Stop(true);
        thread->Quit();
        // Events are still processed while the thread winds down, so tasks it posts here can run,
        // and the next iteration starts only once the wait reports the end.
        while (!CFilePlayThread::WaitForAllToEnd(std::chrono::milliseconds(1)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}
BENCHMARK(PlayerFirstSound)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak memory of `tuner-melvane --play` over the hour-long file for 5 s: it must not grow
// with the file.
void PlayLongFileMemory(benchmark::State& state) {
    const auto wav = HourLongWav();
    long peakKb = 0;
    for (auto _ : state) {
        // The shell is there for the redirection. exec replaces it with the player, so the pid
        // waited for, and its peak memory, are the player's.
        const pid_t play = Spawn({"sh", "-c",
                                  std::string("exec '") + MELVANE_EXECUTABLE + "' --play '" +
                                      wav.string() + "' --seconds 5 --format csv >/dev/null"});
        int status = 0;
        struct rusage usage = {};
        ::wait4(play, &status, 0, &usage);
        peakKb = usage.ru_maxrss;
    }
    // ru_maxrss is in kB on Linux, so this is in units of 1024 * 1024 bytes, while file_MB counts
    // millions of bytes.
    state.counters["peak_MB"] = double(peakKb) / 1024.0;
    state.counters["file_MB"] = double(std::filesystem::file_size(wav)) / 1e6;
}
BENCHMARK(PlayLongFileMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::create_directories(kDir);
    const std::string start = "bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' start '" +
                              kDir.string() + "' >/dev/null";
    if (std::system(start.c_str()) != 0) return 1;
    ::setenv("PULSE_SERVER", ("unix:" + (kDir / "native").string()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (kDir / "client.conf").c_str(), 1);
    ::setenv("PULSE_COOKIE", (kDir / "cookie").c_str(), 1);
    int status = 0;
    {
        // The PULSE_ variables are set before this block, ahead of any connection to the server.
        // The block ends before the server is stopped, so the application object is gone by then.
        QCoreApplication app(argc, argv);
        // Tasks are queued on the application's thread and run when it next processes events, not
        // inside the posting call.
        SetUiThreadPoster([](std::function<void()> task) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                      Qt::QueuedConnection);
        });
        InstallPlatformAudioDevices();
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Runs while the application object still exists and the server is still up.
        ShutdownPlatformAudio();
    }
    const std::string stop = "bash '" MELVANE_SOURCE_DIR "/scripts/sound-server.sh' stop '" +
                             kDir.string() + "' >/dev/null";
    status = std::system(stop.c_str());
    return status == 0 ? 0 : 1;
}
