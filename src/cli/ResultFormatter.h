#pragma once

#include <ostream>
#include <string>

#include "cli/CommandLine.h"

// One published analysis result. Without a note (the precise detector heard none) the
// frequency, note and cents fields are written empty, or null in JSON.
struct AnalysisRow {
    long block;
    double timeSeconds;
    double frequency;
    int noteIndex;
    double cents;
    bool hasNote = true;
};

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

// A file name as the console prints it in text, CSV and messages: a Linux name is any bytes,
// and control characters would reach the terminal as commands (an escape sequence can set its
// title or worse). Control characters (U+0000..U+001F, U+007F and the C1 controls
// U+0080..U+009F) and stray bytes 0x80..0x9F outside well-formed UTF-8 (C1 controls to a
// terminal that is not in UTF-8) are written as \xHH, one per byte; a backslash as \\, so
// every escape reads back one way. Everything else is kept byte for byte: UTF-8 names, and
// the other bytes of names in older encodings.
std::string PrintableFileName(const std::string& name);

// Writes results as aligned text for people, CSV, or JSON (one object per line, so a
// stream of results can be read as it comes).
class ResultFormatter {
public:
    // With `namesFiles` every row carries its file: a first CSV column, a JSON field, and
    // a heading line before each file's rows in text.
    ResultFormatter(OutputFormat format, std::ostream& out, bool namesFiles = false);
    void Header();
    // The rows that follow belong to `file`. Writes what a new file needs: in text its
    // heading and the column header, in CSV the column header once.
    void BeginFile(const std::string& file);
    void Row(const AnalysisRow& row);

    void SummaryHeader();
    void Summary(const SummaryRow& row);

private:
    OutputFormat m_format;
    std::ostream& m_out;
    bool m_namesFiles;
    bool m_begun = false;
    std::string m_file;
};
