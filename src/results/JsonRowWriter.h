#pragma once

#include <ostream>

#include "results/RowWriter.h"

// One object per line and no header, so a stream of results can be read as it comes; a
// missing value is null, and a file that rows name is the first field.
class JsonRowWriter : public RowWriter {
public:
    explicit JsonRowWriter(std::ostream& out) : m_out(out) {}
    void Header(const RowLayout&, bool) override {}
    void BeginFile(const RowLayout&, const std::string&) override {}
    void Row(const RowLayout& layout, const std::vector<RowCell>& cells,
             const std::string* file) override;

private:
    std::ostream& m_out;
};
