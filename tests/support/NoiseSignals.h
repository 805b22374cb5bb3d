#pragma once

#include <vector>

// Noises that must never read as a note, shared by the detector's tests and the accuracy
// tool. Samples are unrounded raw 16-bit values (full scale 32768) in doubles; each is scaled
// to the RMS asked for and is the same for the same seed.
namespace testsupport {

std::vector<double> WhiteNoise(int samples, double rms, unsigned seed);
// About -3 dB per octave over the audio band (Kellet's filter of white noise).
std::vector<double> PinkNoise(int samples, double rms, unsigned seed);
// -6 dB per octave, most of it in the bass: white noise integrated with a slight leak.
std::vector<double> BrownNoise(int samples, double rms, unsigned seed);
// White noise with every bin of its whole-length spectrum outside lowHz..highHz zeroed: a
// band with edges as sharp as a spectrum can have.
std::vector<double> BrickWallNoise(int samples, double rms, unsigned seed, double lowHz,
                                   double highHz, int rate = 44100);
// Breath: noise through two broad resonances (700 and 1800 Hz) with a slow swell.
std::vector<double> Breath(int samples, double rms, unsigned seed, int rate = 44100);

double Rms(const std::vector<double>& x);

}  // namespace testsupport
