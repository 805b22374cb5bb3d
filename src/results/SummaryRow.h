#pragma once

#include <string>

// One file of --summary. Without a note (every block silent, or none analysed) only the
// counts mean anything.
struct SummaryRow {
    std::string file;
    long blocks = 0;      // blocks analysed
    long noteBlocks = 0;  // blocks that name `noteIndex`: the spread is over these
    bool hasNote = false;
    double frequency = 0.0;  // median over the blocks with a note
    int noteIndex = 0;
    double cents = 0.0;
    double spreadCents = 0.0;  // standard deviation
};
