#pragma once

#include <ostream>

#include "cli/CommandLine.h"

// One published analysis result.
struct AnalysisRow {
    long block;
    double timeSeconds;
    double frequency;
    int noteIndex;
    double cents;
};

// Writes results as aligned text for people, CSV, or JSON (one object per line, so a
// stream of results can be read as it comes).
class ResultFormatter {
public:
    ResultFormatter(OutputFormat format, std::ostream& out);
    void Header();
    void Row(const AnalysisRow& row);

private:
    OutputFormat m_format;
    std::ostream& m_out;
};
