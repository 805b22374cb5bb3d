#pragma once

#include "music/HeldNote.h"
#include "results/AnalysisRow.h"
#include "results/ResultTable.h"
#include "results/SummaryRow.h"

// The columns of the console's results, in the order every format writes them: a new
// column is one entry here.
const ResultTable<AnalysisRow>& BlockColumns();
// The block columns with `end_s` after `time_s`, for results every hop.
const ResultTable<AnalysisRow>& HopColumns();
// Either of those, followed by p1_cents..pN_cents and the inharmonicity for `partials` N
// 1..8; with 0, the table itself.
const ResultTable<AnalysisRow>& BlockColumns(bool endTimes, int partials);
const ResultTable<SummaryRow>& SummaryColumns();
// One row per held note (--notes); the vibrato columns are empty without a vibrato.
const ResultTable<HeldNote>& NoteColumns();
