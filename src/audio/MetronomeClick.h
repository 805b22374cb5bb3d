#pragma once

#include <array>
#include <cstdint>

// The metronome's click: a short knock, loud enough to reach both limits of 16-bit sound,
// so an accent factor below 1 scales it down from the loudest the output can play.
inline constexpr int kMetronomeClickSamples = 864;

extern const std::array<int16_t, kMetronomeClickSamples> kMetronomeClick;
