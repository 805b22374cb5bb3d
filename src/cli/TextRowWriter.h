#pragma once

#include <ostream>

#include "results/RowWriter.h"

// Aligned columns for people. With several files each file's rows follow a heading line
// "==> FILE <==" and a header of their own; a summary names its file after the figures, as
// names have any length.
class TextRowWriter : public RowWriter {
public:
    explicit TextRowWriter(std::ostream& out) : m_out(out) {}
    void Header(const RowLayout& layout, bool namesFiles) override;
    void BeginFile(const RowLayout& layout, const std::string& file) override;
    void Row(const RowLayout& layout, const std::vector<RowCell>& cells,
             const std::string* file) override;

private:
    std::ostream& m_out;
    bool m_begun = false;
};
