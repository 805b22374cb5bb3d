/*
 * Builds the column tables for block, hop and summary results, pairing each column's names and
 * width with a function that takes its cell from a row. Block and hop results share RowColumns, so
 * a column changed there changes in both. Fields that need a note pass through IfNote, which gives
 * a default cell otherwise.
 */
#include "cli/ResultColumns.h"

#include "music/NoteTable.h"

namespace {

// A field that only a row with a note has.
template <typename Row>
RowCell IfNote(const Row& row, RowCell cell) {
    // The caller has built the cell before this test, so NoteDisplayName also runs on the
    // noteIndex of a row without a note.
    return row.hasNote ? std::move(cell) : RowCell{};
}

using BlockColumn = ResultTable<AnalysisRow>::Column;

std::vector<BlockColumn> RowColumns(bool endTimes) {
    using R = AnalysisRow;
    std::vector<BlockColumn> columns = {
        {{"block", "block", 7}, [](const R& r) { return RowCell::Integer(r.block); }},
        {{"time_s", "time_s", 10}, [](const R& r) { return RowCell::Number(r.timeSeconds, 4); }},
        {{"frequency_hz", "frequency_hz", 14},
         [](const R& r) { return IfNote(r, RowCell::Number(r.frequency, 6)); }},
        {{"note_index", "index", 5},
         [](const R& r) { return IfNote(r, RowCell::Integer(r.noteIndex)); }},
        {{"note", "note", -8},
         [](const R& r) { return IfNote(r, RowCell::String(NoteDisplayName(r.noteIndex))); }},
        {{"cents", "cents", 9}, [](const R& r) { return IfNote(r, RowCell::Number(r.cents, 4)); }},
    };
    if (endTimes) {
        const BlockColumn end{{"end_s", "end_s", 10},
                              [](const R& r) { return RowCell::Number(r.endSeconds, 4); }};
        // Position 2 is right after block and time_s; a column put before or between them in the
        // list would move end_s off its place.
        columns.insert(columns.begin() + 2, end);
    }
    return columns;
}

}  // namespace

const ResultTable<AnalysisRow>& BlockColumns() {
    // Made at the first call and kept until the program ends, so callers may hold the reference.
    static const ResultTable<AnalysisRow> table(RowColumns(false), "", false);
    return table;
}

const ResultTable<AnalysisRow>& HopColumns() {
    static const ResultTable<AnalysisRow> table(RowColumns(true), "", false);
    return table;
}

const ResultTable<SummaryRow>& SummaryColumns() {
    using R = SummaryRow;
    // The two counts are written even without a note; the columns after them depend on hasNote.
    static const ResultTable<SummaryRow> table(
        {
            {{"blocks", "blocks", 7}, [](const R& r) { return RowCell::Integer(r.blocks); }},
            {{"note_blocks", "note_blocks", 11},
             [](const R& r) { return RowCell::Integer(r.noteBlocks); }},
            {{"frequency_hz", "frequency_hz", 14},
             [](const R& r) { return IfNote(r, RowCell::Number(r.frequency, 6)); }},
            {{"note_index", "index", 5},
             [](const R& r) { return IfNote(r, RowCell::Integer(r.noteIndex)); }},
            {{"note", "note", -8, "no note"},
             [](const R& r) { return IfNote(r, RowCell::String(NoteDisplayName(r.noteIndex))); }},
            {{"cents", "cents", 9},
             [](const R& r) { return IfNote(r, RowCell::Number(r.cents, 4)); }},
            {{"spread_cents", "spread_cents", 12},
             [](const R& r) { return IfNote(r, RowCell::Number(r.spreadCents, 4)); }},
        },
        "-", true);
    return table;
}
