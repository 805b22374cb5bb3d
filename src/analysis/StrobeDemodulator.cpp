#include "analysis/StrobeDemodulator.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Each of the three filter stages is cut off at this share of the target, within the limits
// below: the passband keeps beats of a few hertz and a vibrato's sway, and a neighbouring
// partial, a whole fundamental away, is some 80 dB down even for the lowest notes.
constexpr double kCutoffShare = 0.04;
constexpr double kLowestCutoffHz = 1.0;
constexpr double kHighestCutoffHz = 8.0;
// Phases are read this often: a beat below rate / (2 * kChunk) Hz unwraps without doubt.
constexpr int kChunk = 64;
// A partial is heard when its amplitude reaches this share of the whole signal's (about
// -34 dB) and stands above the quietest level the capture's own noise makes.
constexpr double kHeardShare = 0.02;
constexpr double kHeardFloor = 8.0;
// How quickly the beat rate follows the phase, per call.
constexpr double kBeatSmoothing = 0.3;

double Fraction(double cycles) { return cycles - std::floor(cycles); }

}  // namespace

StrobeDemodulator::StrobeDemodulator(int sampleRate) : m_rate(sampleRate) {
    assert(sampleRate > 0);
    Reset();
}

void StrobeDemodulator::Reset() {
    m_result = StrobeResult{};
    m_counter = 0;
    m_power = 0.0;
    m_channels = {};
}

void StrobeDemodulator::Tune(int note, double targetHz, int count) {
    count = std::clamp(count, 1, kMaxPartials);
    if (!(targetHz > 0.0)) return;
    if (note == m_result.note && targetHz == m_result.targetHz && count == m_result.partials)
        return;
    Reset();
    m_result.note = note;
    m_result.targetHz = targetHz;
    m_result.partials = count;
    const double cutoff = std::clamp(kCutoffShare * targetHz, kLowestCutoffHz, kHighestCutoffHz);
    m_coefficient = 1.0 - std::exp(-2.0 * M_PI * cutoff / m_rate);
}

void StrobeDemodulator::Process(const double* samples, int count) {
    if (m_result.partials == 0 || count <= 0) return;
    std::array<double, kMaxPartials> before{};
    for (int k = 0; k < m_result.partials; ++k) before[k] = m_result.tracks[k].phase;
    for (int done = 0; done < count; done += kChunk)
        ProcessChunk(samples + done, std::min(kChunk, count - done));

    const double seconds = double(count) / m_rate;
    for (int k = 0; k < m_result.partials; ++k) {
        StrobeTrack& track = m_result.tracks[k];
        if (!track.heard) {
            track.beat = 0.0;
            continue;
        }
        const double rate = (track.phase - before[k]) / seconds;
        track.beat += kBeatSmoothing * (rate - track.beat);
    }
}

void StrobeDemodulator::ProcessChunk(const double* samples, int count) {
    const double a = m_coefficient;
    for (int i = 0; i < count; ++i) m_power += a * (samples[i] * samples[i] - m_power);
    const double signalAmplitude = std::sqrt(2.0 * std::max(m_power, 0.0));

    for (int k = 0; k < m_result.partials; ++k) {
        const double cyclesPerSample = (k + 1) * m_result.targetHz / m_rate;
        // The carrier's phase at the chunk's start comes from the counter, not from a sum of
        // steps, so rounding never piles up.
        std::complex<double> carrier =
            std::polar(1.0, -2.0 * M_PI * Fraction(cyclesPerSample * double(m_counter)));
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * cyclesPerSample);
        Channel& channel = m_channels[k];
        for (int i = 0; i < count; ++i) {
            std::complex<double> x = samples[i] * carrier;
            for (std::complex<double>& stage : channel.stages) {
                stage += a * (x - stage);
                x = stage;
            }
            carrier *= step;
        }

        StrobeTrack& track = m_result.tracks[k];
        const std::complex<double> filtered = channel.stages.back();
        // A real partial of amplitude A leaves A / 2 after mixing.
        track.level = 2.0 * std::abs(filtered);
        track.heard = track.level >= kHeardFloor && track.level >= kHeardShare * signalAmplitude;
        const double wrapped = std::arg(filtered) / (2.0 * M_PI);
        if (!channel.started) {
            channel.started = true;
            channel.wrapped = wrapped;
            track.phase = wrapped;
            continue;
        }
        double change = wrapped - channel.wrapped;
        change -= std::round(change);
        channel.wrapped = wrapped;
        // A partial not heard has no phase worth showing: its band stands still.
        if (track.heard) track.phase += change;
    }
    m_counter += uint64_t(count);
}
