// Speed of the console analyser over a batch: one run of the whole program over 100 files
// of 3 seconds must analyse at least 200 times faster than the recordings last, and with two
// jobs at least 1.8 times faster than with one on a two-core machine. Memory of one
// long file: the program's resident peak analysing an hour of WAV or MP3 must stay within
// 60 MB, whatever the length.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchProgram.h"
#include "BenchWav.h"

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

std::vector<const char*> BatchArguments(const Batch& batch, bool summary, const char* jobs) {
    std::vector<const char*> argv = {MELVANE_EXECUTABLE, "--analyze"};
    for (const std::string& f : batch.files()) argv.push_back(f.c_str());
    argv.insert(argv.end(), {"--format", "csv"});
    if (summary) argv.push_back("--summary");
    if (jobs) argv.insert(argv.end(), {"--jobs", jobs});
    argv.push_back(nullptr);
    return argv;
}

// The whole program, as a user runs it over a folder: process start, then every file
// decoded, converted and analysed (on every core, the default), output to /dev/null.
void RunBatch(benchmark::State& state, bool summary) {
    Batch batch;
    if (!batch.ok()) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::vector<const char*> argv = BatchArguments(batch, summary, nullptr);
    for (auto _ : state) {
        if (!RunProgramQuietly(state, argv.data())) break;
    }
    state.counters["times_real_time"] = benchmark::Counter(
        kFiles * kFileSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void AnalyzeHundredFiles(benchmark::State& state) { RunBatch(state, false); }
void SummariseHundredFiles(benchmark::State& state) { RunBatch(state, true); }
BENCHMARK(AnalyzeHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SummariseHundredFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The batch with --jobs 1 and --jobs 2 in turn, seven times each; the counter is the median
// time of one job over the median time of two (target: at least 1.8 on two cores).
void TwoJobsAgainstOne(benchmark::State& state) {
    Batch batch;
    if (!batch.ok()) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const auto one = BatchArguments(batch, false, "1");
    const auto two = BatchArguments(batch, false, "2");
    std::vector<double> times[2];
    for (auto _ : state) {
        for (int run = 0; run < 7; ++run) {
            for (int j = 0; j < 2; ++j) {
                const auto start = std::chrono::steady_clock::now();
                if (!RunProgramQuietly(state, (j == 0 ? one : two).data())) return;
                times[j].push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["one_job_ms"] = median(times[0]) * 1000.0;
    state.counters["two_jobs_ms"] = median(times[1]) * 1000.0;
    state.counters["speedup"] = median(times[0]) / median(times[1]);
}
BENCHMARK(TwoJobsAgainstOne)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// An hour of takes, as one recording: the tones of the batch, three seconds each.
constexpr int kHourSeconds = 3600;
constexpr double kTargetMaxRssMb = 60.0;
const char* const kHourWav = "/tmp/melvane-bench-hour.wav";
const char* const kHourMp3 = "/tmp/melvane-bench-hour.mp3";

uint64_t FileBytes(const char* path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

// Written piece by piece and kept in /tmp between runs (an hour is 318 MB of WAV, and lame
// takes a minute over it); a file of the wrong size is made again.
bool MakeHourWav() {
    const uint32_t data = uint32_t(kHourSeconds) * kRate * 2;
    if (FileBytes(kHourWav) == 44 + uint64_t(data)) return true;
    const std::string partial = std::string(kHourWav) + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        WriteMonoWav16Header(out, data);
        const int takes = int(kHourSeconds / kFileSeconds);
        for (int i = 0; i < takes; ++i) {
            const double hz = 196.0 * std::pow(2.0, (i % 36) / 12.0 + (i % 7 - 3) / 1200.0);
            const std::vector<int16_t> take = Tone(hz, int(kFileSeconds * kRate));
            out.write(reinterpret_cast<const char*>(take.data()), std::streamsize(take.size() * 2));
        }
        if (!out) return false;
    }
    std::filesystem::rename(partial, kHourWav);
    return true;
}

bool MakeHourMp3() {
    if (FileBytes(kHourMp3) > 0) return true;
    if (!MakeHourWav()) return false;
    const std::string partial = std::string(kHourMp3) + ".partial";
    const std::string cmd =
        std::string("lame --quiet -b 64 -m m '") + kHourWav + "' '" + partial + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    std::filesystem::rename(partial, kHourMp3);
    return true;
}

// The whole program over the hour; the counter is the child's resident peak (ru_maxrss).
void RunHour(benchmark::State& state, bool (*make)(), const char* path) {
    if (!make()) {
        state.SkipWithError("cannot make the hour of audio");
        return;
    }
    const char* argv[] = {MELVANE_EXECUTABLE, "--analyze", path, "--format", "csv", nullptr};
    long maxRssKb = 0;
    for (auto _ : state) {
        rusage usage{};
        if (!RunProgramQuietly(state, argv, &usage)) break;
        maxRssKb = std::max(maxRssKb, usage.ru_maxrss);
    }
    state.counters["maxrss_MB"] = double(maxRssKb) / 1024.0;
    state.counters["target_MB"] = kTargetMaxRssMb;
    state.counters["times_real_time"] = benchmark::Counter(
        double(kHourSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void AnalyzeHourWav(benchmark::State& state) { RunHour(state, MakeHourWav, kHourWav); }
void AnalyzeHourMp3(benchmark::State& state) { RunHour(state, MakeHourMp3, kHourMp3); }
BENCHMARK(AnalyzeHourWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(AnalyzeHourMp3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
