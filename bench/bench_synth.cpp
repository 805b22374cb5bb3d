// Cost of refilling one buffer of the reference tone (8192 samples) and of the metronome
// (16384 samples). Both run on the user-interface thread between two device completions,
// so each must stay well inside a frame: target at most 0.2 ms per buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "audio/MetronomeEngine.h"
#include "audio/ToneGenerator.h"
#include "audio/WaveDevice.h"

namespace {

// Accepts every format and every buffer, and never completes one: the benchmark refills
// by hand.
class SilentWaveOut : public WaveOut {
public:
    uint32_t Open(const WAVEFORMATEX&) override { return kWaveOk; }
    void Write(WaveHeader*) override {}
    bool Pause() override { return true; }
    bool Restart() override { return true; }
    void Reset() override {}
    uint64_t PositionBytes() override { return 0; }
    void Close() override {}
};

void InstallSilentDevice() {
    SetWaveOutFactory([](WaveOut::DoneCallback) { return std::make_unique<SilentWaveOut>(); });
}

void BM_ToneBufferRefill(benchmark::State& state) {
    InstallSilentDevice();
    g_toneNote = 48;
    InitToneGenerator({});
    StartTone();
    if (!IsTonePlaying()) {
        state.SkipWithError("the tone did not start");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        FillToneBuffer(k);
        benchmark::DoNotOptimize(g_toneGenerator.Buffer(k)[kToneBufferSamples - 1]);
        k ^= 1;
    }
    StopTone();
    state.SetItemsProcessed(state.iterations() * kToneBufferSamples);
}
BENCHMARK(BM_ToneBufferRefill)->Unit(benchmark::kMicrosecond);

void BM_MetronomeBufferRefill(benchmark::State& state) {
    InstallSilentDevice();
    g_metronome.tempo = 120;
    g_metronome.meter = 3;
    InitMetronomeEngine({});
    StartMetronome();
    if (!IsMetronomePlaying()) {
        state.SkipWithError("the metronome did not start");
        return;
    }
    int k = 0;
    for (auto _ : state) {
        FillMetronomeBuffer(k);
        benchmark::DoNotOptimize(g_metronome.Buffer(k)[kMetronomeBufferSamples - 1]);
        k ^= 1;
    }
    StopMetronome();
    state.SetItemsProcessed(state.iterations() * kMetronomeBufferSamples);
}
BENCHMARK(BM_MetronomeBufferRefill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
