#pragma once

#include <vector>

// The head of one column: its names and, in text, its place.
struct RowColumn {
    const char* name;   // the CSV header and the JSON key
    const char* label;  // the text header
    int width;          // text: right-aligned in `width` characters, left-aligned when negative
    // Text and CSV for a missing value, instead of the format's own ("no note" says more
    // than an empty field).
    const char* missing = nullptr;
};

// The columns of one kind of row, in order. A file that rows name is not a column: each
// format puts it where its readers look for it.
struct RowLayout {
    std::vector<RowColumn> columns;
    const char* textMissing;  // what text shows for a missing value
    bool textFileLast;        // text names the file after the figures, not in a heading
};
