/*
 * Turns result rows into cells and hands them to one writer, picked by format at construction. The
 * column tables decide which cells a row has, the writer how they look. When files are named,
 * BeginFile or BeginNoteFile must come before a file's rows, as those take their name from m_file.
 * Summaries bring their own.
 */
#include "cli/ResultFormatter.h"

#include "cli/TextRowWriter.h"
#include "results/CsvRowWriter.h"
#include "results/JsonRowWriter.h"
#include "results/ResultColumns.h"

namespace {

std::unique_ptr<RowWriter> MakeRowWriter(OutputFormat format, std::ostream& out) {
    switch (format) {
        case OutputFormat::Csv:
            return std::make_unique<CsvRowWriter>(out);
        case OutputFormat::Json:
            return std::make_unique<JsonRowWriter>(out);
        case OutputFormat::Text:
            // Text, like a value outside the enum, gets the writer after the switch.
            break;
    }
    return std::make_unique<TextRowWriter>(out);
}

}  // namespace

// m_rows is a reference, so the table that BlockColumns returns has to outlive the formatter.
ResultFormatter::ResultFormatter(OutputFormat format, std::ostream& out, bool namesFiles,
                                 bool endTimes, int partials)
    : m_writer(MakeRowWriter(format, out)),
      m_rows(BlockColumns(endTimes, partials)),
      m_namesFiles(namesFiles) {}

void ResultFormatter::Header() { m_writer->Header(m_rows.Layout(), m_namesFiles); }

void ResultFormatter::BeginFile(const std::string& file) {
    m_file = file;
    m_writer->BeginFile(m_rows.Layout(), file);
}

void ResultFormatter::Row(const AnalysisRow& row) {
    // Cells and Layout must come from the same table, as TextRowWriter matches cells to columns by
    // position.
    m_rows.Cells(row, m_cells);
    m_writer->Row(m_rows.Layout(), m_cells, m_namesFiles ? &m_file : nullptr);
}

void ResultFormatter::NoteHeader() { m_writer->Header(NoteColumns().Layout(), m_namesFiles); }

void ResultFormatter::BeginNoteFile(const std::string& file) {
    m_file = file;
    m_writer->BeginFile(NoteColumns().Layout(), file);
}

void ResultFormatter::Note(const HeldNote& row) {
    NoteColumns().Cells(row, m_cells);
    m_writer->Row(NoteColumns().Layout(), m_cells, m_namesFiles ? &m_file : nullptr);
}

// A summary always names its file: it is what each row is about.
void ResultFormatter::SummaryHeader() { m_writer->Header(SummaryColumns().Layout(), true); }

void ResultFormatter::Summary(const SummaryRow& row) {
    SummaryColumns().Cells(row, m_cells);
    m_writer->Row(SummaryColumns().Layout(), m_cells, &row.file);
}
