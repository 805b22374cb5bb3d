#pragma once

#include <string>
#include <vector>

#include "results/RowCell.h"
#include "results/RowLayout.h"

// Writes rows in one output format. Rows come as cells in the layout's order, so a new
// column is one entry in a layout, not a change to every format.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // The column header; with `namesFiles` the rows that follow name their file.
    virtual void Header(const RowLayout& layout, bool namesFiles) = 0;
    // The rows that follow belong to `file`: what a new file needs before its rows.
    virtual void BeginFile(const RowLayout& layout, const std::string& file) = 0;
    // `file` is null when rows do not name their file.
    virtual void Row(const RowLayout& layout, const std::vector<RowCell>& cells,
                     const std::string* file) = 0;
};
