/*
 * Lays out rows as padded columns with a blank between them, building a whole line before it goes
 * to the stream. Header and Row pad to the same widths, so labels stand over their figures.
 * BeginFile calls Header itself, so a file begun with it needs no separate call.
 */
#include "cli/TextRowWriter.h"

#include "results/TerminalEscaping.h"

namespace {

// A negative width aligns left: "42" in 7 gets five blanks before it, "A4" in -8 six after. Longer
// text is not cut, and length counts bytes, not characters.
void AppendAligned(std::string& line, const std::string& text, int width) {
    const size_t room = size_t(width < 0 ? -width : width);
    const size_t pad = text.size() < room ? room - text.size() : 0;
    if (width >= 0) line.append(pad, ' ');
    line += text;
    if (width < 0) line.append(pad, ' ');
}

// A row without a note ends at its last figure, not in blanks.
void TrimEnd(std::string& line) { line.erase(line.find_last_not_of(' ') + 1); }

}  // namespace

void TextRowWriter::Header(const RowLayout& layout, bool namesFiles) {
    std::string line;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        if (i > 0) line += ' ';
        AppendAligned(line, layout.columns[i].label, layout.columns[i].width);
    }
    TrimEnd(line);
    if (namesFiles && layout.textFileLast) line += "  file";
    m_out << line << '\n';
}

void TextRowWriter::BeginFile(const RowLayout& layout, const std::string& file) {
    if (m_begun) m_out << '\n';
    m_begun = true;
    m_out << "==> " << PrintableFileName(file) << " <==\n";
    Header(layout, false);
}

void TextRowWriter::Row(const RowLayout& layout, const std::vector<RowCell>& cells,
                        const std::string* file) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        const RowColumn& column = layout.columns[i];
        if (i > 0) line += ' ';
        const bool missing = cells[i].kind == RowCell::Kind::None;
        // The column's own word for a missing cell wins over the layout's.
        AppendAligned(line,
                      !missing         ? cells[i].text
                      : column.missing ? column.missing
                                       : layout.textMissing,
                      column.width);
    }
    // Trimmed before the name is added, so the name is left alone. An all-blank line becomes
    // empty, as npos + 1 is 0.
    TrimEnd(line);
    if (file && layout.textFileLast) line += "  " + PrintableFileName(*file);
    m_out << line << '\n';
}
