#include "audio/MetronomeClick.h"

#include <algorithm>

namespace {

// Two damped resonators, a woody body near 1100 Hz (decay time 150 samples) and a bright
// tick near 3300 Hz (50 samples), struck by 24 samples of fading noise. The coefficients are
// cos(2*pi*f/44100) and exp(-1/decay), written out so the whole click is a compile-time
// constant.
constexpr double kBodyCos = 0.9877439982757228;
constexpr double kBodyDamping = 0.9933555062550344;
constexpr double kTickCos = 0.8914911355452896;
constexpr double kTickDamping = 0.9801986733067553;
constexpr double kTickMix = 0.6;
constexpr int kStrikeSamples = 24;
// The loudest point is driven to 1.6 times full scale and hard-limited: the click sounds
// firm and reaches both limits.
constexpr double kDrive = 1.6;
// The tail fades to exactly zero so the click does not end in a step.
constexpr int kFadeSamples = 256;

constexpr std::array<int16_t, kMetronomeClickSamples> MakeClick() {
    std::array<double, kMetronomeClickSamples> raw{};
    uint32_t seed = 0x2545F491u;
    double body1 = 0.0, body2 = 0.0, tick1 = 0.0, tick2 = 0.0;
    for (int n = 0; n < kMetronomeClickSamples; ++n) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const double noise = double(seed) / 4294967296.0 * 2.0 - 1.0;
        const double strike = n < kStrikeSamples ? noise * (1.0 - double(n) / kStrikeSamples) : 0.0;
        const double body =
            2.0 * kBodyDamping * kBodyCos * body1 - kBodyDamping * kBodyDamping * body2 + strike;
        const double tick =
            2.0 * kTickDamping * kTickCos * tick1 - kTickDamping * kTickDamping * tick2 + strike;
        body2 = body1;
        body1 = body;
        tick2 = tick1;
        tick1 = tick;
        raw[n] = body + kTickMix * tick;
    }
    double peak = 0.0;
    for (double x : raw) {
        peak = std::max(peak, x < 0.0 ? -x : x);
    }
    std::array<int16_t, kMetronomeClickSamples> click{};
    for (int n = 0; n < kMetronomeClickSamples; ++n) {
        const int fadeStart = kMetronomeClickSamples - kFadeSamples;
        const double fade =
            n < fadeStart ? 1.0 : double(kMetronomeClickSamples - 1 - n) / (kFadeSamples - 1);
        const double v = raw[n] / peak * kDrive * 32768.0 * fade;
        click[n] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return click;
}

constexpr std::array<int16_t, kMetronomeClickSamples> kClick = MakeClick();

constexpr bool Contains(int16_t value) {
    return std::find(kClick.begin(), kClick.end(), value) != kClick.end();
}
static_assert(Contains(32767) && Contains(-32768), "the click must reach both limits");
static_assert(kClick.back() == 0, "the click must end in silence");

}  // namespace

const std::array<int16_t, kMetronomeClickSamples> kMetronomeClick = kClick;
