/*
 * Builds the column tables that turn analysis, summary and held-note rows into cells. Each column
 * pairs its names and width with a function that reads one row, so a heading and its value stay
 * together. The tables are function-local statics, built once and handed out by reference. Block
 * tables grow in steps: RowColumns gives the base, PartialColumns appends to it, and BlockColumns
 * picks the finished table.
 */
#include "results/ResultColumns.h"

#include <array>
#include <cmath>
#include <utility>

#include "music/NoteTable.h"

namespace {

// A field that only a row with a note has.
template <typename Row>
RowCell IfNote(const Row& row, RowCell cell) {
    // The cell is an argument, so it is already formatted by now even for a row without a note;
    // here it is only kept or dropped.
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
        // Position 2 is just after block and time_s; a column added before them would have to move
        // it.
        columns.insert(columns.begin() + 2, end);
    }
    return columns;
}

// Taken from the row's array, so the cell functions follow its size; kPartialNames needs as many
// entries.
constexpr int kPartialColumns = std::tuple_size_v<decltype(AnalysisRow::partialCents)>;

template <int K>
RowCell PartialCents(const AnalysisRow& r) {
    const double cents = r.partialCents[K];
    // NaN is caught here because RowCell::Number would turn it into the text "nan" instead of a
    // missing value.
    return r.hasNote && !std::isnan(cents) ? RowCell::Number(cents, 4) : RowCell{};
}

template <int... K>
constexpr std::array<RowCell (*)(const AnalysisRow&), sizeof...(K)> PartialCells(
    std::integer_sequence<int, K...>) {
    // A column holds a plain function pointer, which cannot capture a partial's number, so each K
    // gets its own function; K = 0 reads partial 1.
    return {&PartialCents<K>...};
}

constexpr const char* kPartialNames[] = {"p1_cents", "p2_cents", "p3_cents", "p4_cents",
                                         "p5_cents", "p6_cents", "p7_cents", "p8_cents"};

// Millionths tell a bass string's B from a treble one's; a harmonic tone's value just below
// 0 is written as 0, not as -0.000000.
RowCell Inharmonicity(const AnalysisRow& r) {
    if (!r.hasNote || std::isnan(r.inharmonicity)) return RowCell{};
    // For B = -0.0000003 the rounding gives -0.0, and adding 0.0 turns that into +0.0, written
    // 0.000000.
    return RowCell::Number(std::round(r.inharmonicity * 1e6) / 1e6 + 0.0, 6);
}

// `partials` indexes kPartialNames and cells, so it must not exceed kPartialColumns. The
// inharmonicity comes last whatever the count.
std::vector<BlockColumn> PartialColumns(bool endTimes, int partials) {
    std::vector<BlockColumn> columns = RowColumns(endTimes);
    constexpr auto cells = PartialCells(std::make_integer_sequence<int, kPartialColumns>());
    for (int k = 0; k < partials; ++k)
        columns.push_back({{kPartialNames[k], kPartialNames[k], 9}, cells[k]});
    columns.push_back({{"inharmonicity", "inharmonicity", 13}, Inharmonicity});
    return columns;
}

}  // namespace

const ResultTable<AnalysisRow>& BlockColumns(bool endTimes, int partials) {
    using Table = ResultTable<AnalysisRow>;
    // Every combination, made once, so that a formatter only ever refers to one.
    static const std::vector<Table> tables = [] {
        // The order is what the lookup below relies on: 1 to 8 partials without end times at 0 to
        // 7, then the same with them at 8 to 15.
        std::vector<Table> made;
        for (bool end : {false, true}) {
            for (int k = 1; k <= kPartialColumns; ++k)
                made.emplace_back(PartialColumns(end, k), "", false);
        }
        return made;
    }();
    if (partials <= 0) return endTimes ? HopColumns() : BlockColumns();
    // End times with 3 partials give 8 + 3 - 1 = 10; a request for 12 is cut to 8 and gives 15.
    return tables[(endTimes ? kPartialColumns : 0) + std::min(partials, kPartialColumns) - 1];
}

const ResultTable<AnalysisRow>& BlockColumns() {
    static const ResultTable<AnalysisRow> table(RowColumns(false), "", false);
    return table;
}

const ResultTable<AnalysisRow>& HopColumns() {
    static const ResultTable<AnalysisRow> table(RowColumns(true), "", false);
    return table;
}

const ResultTable<SummaryRow>& SummaryColumns() {
    using R = SummaryRow;
    // Without a note, the two block counts are still written. CSV then shows "no note" in the note
    // column and leaves the other note fields empty, while JSON writes null for them all.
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

const ResultTable<HeldNote>& NoteColumns() {
    using R = HeldNote;
    // Each row is itself a note, so these cells need no IfNote; only the two vibrato columns can
    // be missing, and both test hasVibrato, so they are filled or empty together.
    static const ResultTable<HeldNote> table(
        {
            {{"start_s", "start_s", 10},
             [](const R& r) { return RowCell::Number(r.startSeconds, 4); }},
            {{"end_s", "end_s", 10}, [](const R& r) { return RowCell::Number(r.endSeconds, 4); }},
            {{"note_index", "index", 5}, [](const R& r) { return RowCell::Integer(r.noteIndex); }},
            {{"note", "note", -8},
             [](const R& r) { return RowCell::String(NoteDisplayName(r.noteIndex)); }},
            {{"cents", "cents", 9}, [](const R& r) { return RowCell::Number(r.cents, 4); }},
            {{"spread_cents", "spread_cents", 12},
             [](const R& r) { return RowCell::Number(r.spreadCents, 4); }},
            {{"vibrato_hz", "vibrato_hz", 10},
             [](const R& r) { return r.hasVibrato ? RowCell::Number(r.vibratoHz, 4) : RowCell{}; }},
            {{"vibrato_cents", "vibrato_cents", 13},
             [](const R& r) {
                 return r.hasVibrato ? RowCell::Number(r.vibratoCents, 4) : RowCell{};
             }},
            {{"level_db", "level_db", 8}, [](const R& r) { return RowCell::Number(r.levelDb, 2); }},
        },
        "", false);
    return table;
}
