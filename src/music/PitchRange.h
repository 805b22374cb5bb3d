#pragma once

// The concert pitch range the tuner accepts for A4: wide enough for period and orchestral
// pitches (415 baroque, 430 classical, 466 high baroque) and modern bands up to 445 with room
// on both sides. A4 is kept in tenths of a Hz, so both ends are whole tenths.
namespace music {

inline constexpr double kMinFreqA4 = 400.0;
inline constexpr double kMaxFreqA4 = 480.0;
inline constexpr double kDefaultFreqA4 = 440.0;
inline constexpr int kMinFreqA4Tenths = 4000;
inline constexpr int kMaxFreqA4Tenths = 4800;

}  // namespace music
