// Speed of the console analyser over a batch: one run of the whole program over 100 files
// of 3 seconds must analyse at least 200 times faster than the recordings last.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchWav.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr int kFiles = 100;
constexpr double kFileSeconds = 3.0;

// A plucked-string-like tone: three partials and a decay, a different note in every file.
std::vector<int16_t> Tone(double hz, int samples) {
    std::vector<int16_t> out(samples);
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / kRate;
        const double v = 0.5 * std::sin(2 * M_PI * hz * t) + 0.3 * std::sin(4 * M_PI * hz * t) +
                         0.2 * std::sin(6 * M_PI * hz * t);
        out[n] = int16_t(std::lround(v * 20000 * std::exp(-0.6 * t)));
    }
    return out;
}

class Batch {
public:
    Batch() {
        char pattern[] = "/tmp/melvane-bench-batch-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "";
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = m_dir + "/take-" + std::to_string(i) + ".wav";
            // Notes from G3 upwards, three octaves, a few cents off now and then.
            const double hz = 196.0 * std::pow(2.0, (i % 36) / 12.0 + (i % 7 - 3) / 1200.0);
            WriteMonoWav16(path, Tone(hz, int(kFileSeconds * kRate)));
            m_files.push_back(path);
        }
    }
    ~Batch() {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }
    bool ok() const { return !m_dir.empty(); }
    const std::vector<std::string>& files() const { return m_files; }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// The whole program, as a user runs it over a folder: process start, then every file
// decoded, converted and analysed in turn, output to /dev/null.
void RunBatch(benchmark::State& state, bool summary) {
    Batch batch;
    if (!batch.ok()) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    std::vector<const char*> argv = {MELVANE_EXECUTABLE, "--analyze"};
    for (const std::string& f : batch.files()) argv.push_back(f.c_str());
    argv.insert(argv.end(), {"--format", "csv"});
    if (summary) argv.push_back("--summary");
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()),
                        environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.counters["times_real_time"] = benchmark::Counter(
        kFiles * kFileSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void AnalyzeHundredFiles(benchmark::State& state) { RunBatch(state, false); }
void SummariseHundredFiles(benchmark::State& state) { RunBatch(state, true); }
BENCHMARK(AnalyzeHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SummariseHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
