#pragma once

#include <utility>
#include <vector>

#include "results/RowCell.h"
#include "results/RowLayout.h"

// The columns of one kind of result row, each with the field it reads from the row.
template <typename Row>
class ResultTable {
public:
    struct Column {
        RowColumn head;
        RowCell (*cell)(const Row& row);
    };

    ResultTable(std::vector<Column> columns, const char* textMissing, bool textFileLast)
        : m_columns(std::move(columns)), m_layout{{}, textMissing, textFileLast} {
        for (const Column& c : m_columns) m_layout.columns.push_back(c.head);
    }

    const RowLayout& Layout() const { return m_layout; }

    void Cells(const Row& row, std::vector<RowCell>& cells) const {
        cells.clear();
        for (const Column& c : m_columns) cells.push_back(c.cell(row));
    }

private:
    std::vector<Column> m_columns;
    RowLayout m_layout;
};
