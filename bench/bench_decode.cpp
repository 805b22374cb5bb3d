// Decoding speed and peak memory for a 5-minute 128 kbit/s stereo MP3 at 44.1 kHz.
// Targets: at least 100x faster than real time, and peak extra memory while reading and
// decoding no more than 2.5x the decoded PCM size.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/Mp3Decoder.h"
#include "audio/Mp3File.h"

namespace {

constexpr int kSeconds = 300;

// Made once with sox and lame and kept in the temporary folder for later runs. The sound is
// sawtooth chords with pink noise, so the encoder spends its bits as on music, not silence.
std::filesystem::path BenchMp3() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / "melvane-bench";
        std::filesystem::create_directories(dir);
        const auto mp3 = dir / "decode-300s-128k-stereo.mp3";
        if (std::filesystem::exists(mp3)) {
            return mp3;
        }
        const auto wav = dir / "decode-source.wav";
        const auto partial = dir / "decode-partial.mp3";
        const std::string synth = "sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " +
                                  std::to_string(kSeconds) + " sawtooth 220 sawtooth 330 synth " +
                                  std::to_string(kSeconds) + " pinknoise mix vol 0.5";
        const std::string encode =
            "lame --quiet -b 128 '" + wav.string() + "' '" + partial.string() + "'";
        if (std::system(synth.c_str()) != 0 || std::system(encode.c_str()) != 0) {
            return std::filesystem::path();
        }
        std::filesystem::remove(wav);
        std::filesystem::rename(partial, mp3);
        return mp3;
    }();
    return path;
}

void BM_DecodeMp3(benchmark::State& state) {
    Mp3File file;
    if (BenchMp3().empty() || ReadMp3File(BenchMp3(), file) != DecodeError::kNone) {
        state.SkipWithError("could not make or read the 5-minute MP3 (sox and lame needed)");
        return;
    }
    double seconds = 0.0;
    size_t pcmBytes = 0;
    double audioSeconds = 0.0;
    for (auto _ : state) {
        PcmClip clip;
        const auto start = std::chrono::steady_clock::now();
        const DecodeError error =
            DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (error != DecodeError::kNone) {
            state.SkipWithError(DecodeErrorText(error));
            return;
        }
        pcmBytes = clip.length;
        audioSeconds = double(clip.length) / clip.format.nAvgBytesPerSec;
        benchmark::DoNotOptimize(clip.data.data());
    }
    const double perDecode = seconds / double(state.iterations());
    state.counters["decode_ms"] = perDecode * 1000.0;
    state.counters["audio_s"] = audioSeconds;
    state.counters["x_realtime"] = audioSeconds / perDecode;
    state.counters["pcm_MB"] = double(pcmBytes) / 1e6;
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A "VmHWM:" or "VmRSS:" line of /proc/self/status, in kB; -1 when unreadable.
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t keyLength = std::char_traits<char>::length(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0) {
            return std::strtol(line.c_str() + keyLength, nullptr, 10);
        }
    }
    return -1;
}

// Reading and decoding run in a forked child with a fresh high-water mark, so nothing else
// this process did (earlier benchmarks, the library loading) counts. Free heap memory left by
// earlier benchmarks is handed back first; reusing it would hide part of the peak.
void BM_DecodeMp3PeakMemory(benchmark::State& state) {
    if (BenchMp3().empty()) {
        state.SkipWithError("could not make the 5-minute MP3 (sox and lame needed)");
        return;
    }
    long peakExtraKb = -1;
    long pcmBytes = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            malloc_trim(0);
            // Resets VmHWM to the current resident size.
            std::ofstream("/proc/self/clear_refs") << "5";
            long result[2] = {-1, 0};
            const long baseKb = StatusKb("VmRSS:");
            Mp3File file;
            PcmClip clip;
            if (ReadMp3File(BenchMp3(), file) == DecodeError::kNone &&
                DecodeMp3(file.audio.format, file.AudioData(), file.audio.length, clip) ==
                    DecodeError::kNone) {
                result[0] = StatusKb("VmHWM:") - baseKb;
                result[1] = long(clip.length);
            }
            const ssize_t written = write(fds[1], result, sizeof result);
            _exit(written == sizeof result ? 0 : 1);
        }
        close(fds[1]);
        long result[2] = {-1, 0};
        const ssize_t got = child > 0 ? read(fds[0], result, sizeof result) : -1;
        close(fds[0]);
        if (child > 0) {
            waitpid(child, nullptr, 0);
        }
        if (got != sizeof result || result[0] < 0) {
            state.SkipWithError("the measuring child failed");
            return;
        }
        peakExtraKb = result[0];
        pcmBytes = result[1];
    }
    state.counters["peak_extra_MB"] = double(peakExtraKb) * 1024.0 / 1e6;
    state.counters["pcm_MB"] = double(pcmBytes) / 1e6;
    state.counters["peak_per_pcm"] = double(peakExtraKb) * 1024.0 / double(pcmBytes);
}
BENCHMARK(BM_DecodeMp3PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
