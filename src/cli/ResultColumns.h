#pragma once

#include "cli/AnalysisRow.h"
#include "cli/ResultTable.h"
#include "cli/SummaryRow.h"

// The columns of the console's results, in the order every format writes them: a new
// column is one entry here.
const ResultTable<AnalysisRow>& BlockColumns();
// The block columns with `end_s` after `time_s`, for results every hop.
const ResultTable<AnalysisRow>& HopColumns();
const ResultTable<SummaryRow>& SummaryColumns();
