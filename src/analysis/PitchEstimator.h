#pragma once

#include "music/NoteTable.h"

// One pass's view of its input: the noise-floored magnitude spectrum (bins 0..16383), the
// analysed block multiplied by the half-sine window, and the note table of the pass.
struct PitchInput {
    const double* spectrum;
    const double* windowedBlock;
    const NoteTable* table;
};

struct HarmonicGuess {
    int harmonic;        // 1..4: which harmonic of the tone the peak is
    double fundamental;  // whole Hz, truncated
};

// The detected frequency in Hz; *cents receives the deviation of the strongest partial.
// The peak is taken for its tone's h-th harmonic (h = 2..4) only when the comb says so and
// the windowed block also holds a partial of at least 3 % of the peak at one of m * f / h,
// m not a multiple of h: a pure sine has none, and is always its own fundamental.
double EstimatePitch(const PitchInput& input, double* cents);

// Index of the largest bin in lo..hi; the lowest index among equal maxima; lo if lo > hi.
int FindPeak(const double* spectrum, int lo, int hi);

// The frequency among f0 * 2^(c/1200), c = -49..49, at which the block has the most power;
// ties keep the lower candidate, a silent block gives f0.
double FineScan(const double* windowedBlock, double f0);

// The fine scan's vector kernels: the widest the processor runs (what FineScan uses), or
// one in particular, so each can be checked on a machine that has it.
enum class FineScanKernel { Best, Wide, Avx2, Plain };
bool FineScanKernelAvailable(FineScanKernel kernel);
// FineScan with the given kernel; f0 if the processor cannot run it.
double FineScanWith(FineScanKernel kernel, const double* windowedBlock, double f0);

// Decides whether bin k is the 1st..4th harmonic by six-harmonic comb scores alone.
HarmonicGuess IdentifyHarmonic(const double* spectrum, int k);

// block[n] * sin(pi * n / 8192): the window the fine scan applies, applied once per pass.
void ApplyFineScanWindow(const double* block, double* windowed);
