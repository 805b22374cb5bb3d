#pragma once

#include "analysis/PreciseDetectorParams.h"

// Where the newest note of a block starts, and the short window that holds only it. Just
// after an onset most of a block is the note before or silence; analysing only the samples
// since the onset names the new note as soon as a few of its periods have sounded. Keeps no
// state between blocks and allocates nothing.
class OnsetWindow {
public:
    OnsetWindow(int rate, int window, const PreciseDetectorParams& params);

    // How many of the block's newest samples follow its latest onset: a frame louder by
    // onsetRiseDb than every frame in the context before it. The whole window when the block
    // holds no onset, or when so much of it follows the onset that it makes no difference.
    int SamplesSinceOnset(const double* block) const;

    // Too few samples to look at at all.
    bool TooShort(int samples) const { return samples < m_shortest; }

    // The lowest fundamental a window of `samples` samples shows `periods` periods of.
    double LowestSupported(int samples, double periods) const;

    // The newest `samples` samples of the block under a Hann taper of their length, and under
    // the taper's time derivative (sin, without its pi / samples factor), each followed by
    // zeros up to the window's length.
    void Taper(const double* block, int samples, double* tapered, double* derivative) const;

private:
    int m_rate;
    int m_window;
    int m_frame;
    int m_context;  // frames
    int m_shortest;
    double m_rise;  // energy ratio
    double m_gate;  // mean square of a frame at the gate
};
