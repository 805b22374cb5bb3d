#pragma once

#include "music/Published.h"

// The one music-settings object. Written by the user-interface thread; the analysis and
// sound threads read single fields and only need a recent value of each.
class CDoreme {
public:
    CDoreme();
    virtual ~CDoreme();

    Published<int> m_nHarmonicsNote{39};    // fundamental whose harmonics are marked (C4)
    Published<int> m_nHarmonicsKind{0};     // 0 = by order, 1 = by interval
    Published<int> m_bPythagorean{0};       // violin strings sound in Pythagorean tuning
    Published<int> m_nInstrument{-1};       // row of g_instruments, -1 = none
    Published<double> m_dFreqA4{440.0};     // A4 reference in Hz
    Published<int> m_bPreciseDetection{0};  // 1 = the precise detector, 0 = the classic one
    Published<int> m_nTransposition{0};     // written note = concert note + this, -24..24
};

extern CDoreme g_doreme;
