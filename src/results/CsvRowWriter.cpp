#include "results/CsvRowWriter.h"

#include "results/TerminalEscaping.h"

namespace {

// One CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

void CsvRowWriter::Header(const RowLayout& layout, bool namesFiles) {
    if (namesFiles) m_out << "file,";
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        if (i > 0) m_out << ',';
        m_out << layout.columns[i].name;
    }
    m_out << '\n';
}

// One header for the whole run: a reader takes the file's column for the rows of each.
void CsvRowWriter::BeginFile(const RowLayout& layout, const std::string&) {
    if (!m_begun) Header(layout, true);
    m_begun = true;
}

void CsvRowWriter::Row(const RowLayout& layout, const std::vector<RowCell>& cells,
                       const std::string* file) {
    if (file) m_out << CsvField(PrintableFileName(*file)) << ',';
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) m_out << ',';
        if (cells[i].kind != RowCell::Kind::None) {
            m_out << CsvField(cells[i].text);
        } else if (layout.columns[i].missing) {
            m_out << layout.columns[i].missing;
        }
    }
    m_out << '\n';
}
