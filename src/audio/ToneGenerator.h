#pragma once

#include <cstdint>
#include <functional>

#include "audio/DoubleBufferedOutput.h"

// The reference tone: a steady note with a soft attack, played through two alternating
// buffers. Everything here runs on the user-interface thread; the device's completions are
// posted there before anything touches the buffers.
inline constexpr int kToneBufferSamples = 8192;
inline constexpr uint32_t kToneRate = 44100;
inline constexpr double kTonePeak = 28000.0;

// The note the tone plays (0..87, 48 = A4). Written by the windows before StartTone and
// whenever the user picks another note; read once per synthesised buffer, so a change is
// heard from the next refilled buffer.
extern int g_toneNote;

// One step of the oscillator phase: a value that lands exactly on twoPi stays there and
// is brought back on the following step.
double AdvanceTonePhase(double phase, double step, double twoPi);

class ToneGenerator : public DoubleBufferedOutput<kToneBufferSamples> {
public:
    ToneGenerator();

    // forwardDone receives every completed buffer on the user-interface thread; empty means
    // OnBufferDone is called while the tone plays. Does not open the device.
    void Init(std::function<void()> forwardDone);
    void Start();
    void Stop();

    double Phase() const { return m_phase; }
    double Envelope() const { return m_envelope; }

private:
    void Render(int k) override;

    double m_phase = 0.0;     // radians, 0..2pi
    double m_envelope = 0.0;  // attack, rising from 0 towards 1
};

extern ToneGenerator g_toneGenerator;

// The program's tone, as the windows use it.
void InitToneGenerator(std::function<void()> forwardDone);
void StartTone();
void StopTone();
void FillToneBuffer(int k);
bool IsTonePlaying();
