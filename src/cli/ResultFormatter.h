#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "music/HeldNote.h"
#include "results/AnalysisRow.h"
#include "results/ResultTable.h"
#include "results/RowWriter.h"
#include "results/SummaryRow.h"

// Writes results as aligned text for people, CSV, or JSON (one object per line, so a
// stream of results can be read as it comes).
class ResultFormatter {
public:
    // With `namesFiles` every row carries its file: a first CSV column, a JSON field, and
    // a heading line before each file's rows in text. With `endTimes` every row also has
    // the time of its newest sample (results every hop). With `partials` N, every row ends
    // with the cents of partials 1..N and the inharmonicity.
    ResultFormatter(OutputFormat format, std::ostream& out, bool namesFiles = false,
                    bool endTimes = false, int partials = 0);
    void Header();
    // The rows that follow belong to `file`. Writes what a new file needs: in text its
    // heading and the column header, in CSV the column header once.
    void BeginFile(const std::string& file);
    void Row(const AnalysisRow& row);

    // --notes: one row per held note, in place of Header, BeginFile and Row.
    void NoteHeader();
    void BeginNoteFile(const std::string& file);
    void Note(const HeldNote& row);

    void SummaryHeader();
    void Summary(const SummaryRow& row);

private:
    std::unique_ptr<RowWriter> m_writer;
    const ResultTable<AnalysisRow>& m_rows;
    bool m_namesFiles;
    std::string m_file;
    std::vector<RowCell> m_cells;  // kept, so a row allocates no list of its own
};
