#pragma once

#include <QTableWidget>

#include <string>
#include <vector>

namespace testsupport {

// The texts of one column of a table, top to bottom, as a screen reader lists them.
inline std::vector<std::string> Column(const QTableWidget* table, int column) {
    std::vector<std::string> cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells.push_back(table->item(row, column)->text().toStdString());
    return cells;
}

}  // namespace testsupport
