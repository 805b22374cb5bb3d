#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/DoubleBufferedOutput.h"

// The metronome: one loop of whole bars is rendered ahead (up to 12 s) and played round
// and round through two alternating buffers. Everything here runs on the user-interface
// thread; the device's completions are posted there before anything touches the buffers.
inline constexpr int kMetronomeBufferSamples = 16384;
inline constexpr int kMetronomeLoopCapacity = 529200;  // 12 s at 44100 Hz
inline constexpr uint32_t kMetronomeRate = 44100;
inline constexpr int kMetronomeMinTempo = 30;
inline constexpr int kMetronomeMaxTempo = 300;
inline constexpr int kMetronomeInitialTempo = 120;
// Samples per beat are this divided by the tempo (beats per minute), rounded down.
inline constexpr int kSamplesPerMinute = 2646000;

// The meters the dialog offers: its text, beats per bar and each beat's loudness
// relative to the downbeat.
inline constexpr int kMeterCount = 7;
inline constexpr int kMaxBeatsPerBar = 6;
struct MeterInfo {
    const char* text;
    int beats;
    double accents[kMaxBeatsPerBar];
};
inline constexpr MeterInfo kMeters[kMeterCount] = {
    {"1", 1, {1.0}},
    {"2", 2, {1.0, 0.1}},
    {"3", 3, {1.0, 0.1, 0.1}},
    {"4", 4, {1.0, 0.1, 0.3, 0.1}},
    {"3+2", 5, {1.0, 0.1, 0.1, 0.3, 0.1}},
    {"2+3", 5, {1.0, 0.1, 0.3, 0.1, 0.1}},
    {"6", 6, {1.0, 0.1, 0.1, 0.3, 0.1, 0.1}},
};

class MetronomeEngine : public DoubleBufferedOutput<kMetronomeBufferSamples> {
public:
    MetronomeEngine();

    // Beats per minute; BuildPattern brings it into 30..300 and stores it back.
    int tempo = kMetronomeInitialTempo;
    // Row of kMeters; anything outside the table plays as "1".
    int meter = 0;

    // forwardDone receives every completed buffer on the user-interface thread; empty means
    // OnBufferDone is called while the metronome plays. Allocates the loop on the first call
    // and renders it. Does not open the device.
    void Init(std::function<void()> forwardDone);
    // Renders the loop for the current tempo and meter. While playing, the read position
    // is kept unless it lies in the last buffer's length of the new loop; then the loop
    // starts over. Does nothing before Init.
    void BuildPattern();
    // Plays from the start of the loop. Does nothing before Init or while playing.
    void Start();
    void Stop();

    int ReadPosition() const { return m_readPosition; }
    int LoopLength() const { return m_loopLength; }
    // Null before Init; kMetronomeLoopCapacity samples after it, LoopLength() of them in use.
    const int16_t* Loop() const { return m_loop.get(); }

private:
    // Copies the next buffer's length of the loop, wrapping round at its end.
    void Render(int k) override;

    int m_readPosition = 0;
    int m_loopLength = 0;
    std::unique_ptr<int16_t[]> m_loop;
};

extern MetronomeEngine g_metronome;

// The program's metronome, as the windows use it.
void InitMetronomeEngine(std::function<void()> forwardDone);
void BuildMetronomePattern();
void StartMetronome();
void StopMetronome();
void FillMetronomeBuffer(int k);
int OnMetronomeBufferDone();
bool IsMetronomePlaying();
