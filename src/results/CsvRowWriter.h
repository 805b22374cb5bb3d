#pragma once

#include <ostream>

#include "results/RowWriter.h"

// A header line, then comma-separated values; a file that rows name is the first column.
class CsvRowWriter : public RowWriter {
public:
    explicit CsvRowWriter(std::ostream& out) : m_out(out) {}
    void Header(const RowLayout& layout, bool namesFiles) override;
    void BeginFile(const RowLayout& layout, const std::string& file) override;
    void Row(const RowLayout& layout, const std::vector<RowCell>& cells,
             const std::string* file) override;

private:
    std::ostream& m_out;
    bool m_begun = false;
};
