/*
 * Writes a result row as one JSON object on one line. Row takes each key from the layout and its
 * value from the cell at the same index, and passes strings through JsonString, which escapes what
 * would break the line or is not UTF-8.
 */
#include "results/JsonRowWriter.h"

#include <cstdio>

#include "results/Utf8Sequence.h"

namespace {

void AppendUnicodeEscape(std::string& out, unsigned char code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
}

// A JSON string must be UTF-8, but a Linux file name is any bytes: a byte that is not part
// of a well-formed sequence becomes U+FFFD, so the line stays readable JSON.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            AppendUnicodeEscape(quoted, c);
        } else if (c >= 0x80) {
            const size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                quoted += "\\ufffd";
                // Only this byte is skipped, so a valid sequence starting at the next one is still
                // read.
                ++i;
                continue;
            }
            if (IsC1Control(text, i, length)) {
                AppendUnicodeEscape(quoted, static_cast<unsigned char>(text[i + 1]));
            } else {
                quoted.append(text, i, length);
            }
            i += length;
            continue;
        } else {
            quoted += char(c);
        }
        ++i;
    }
    return quoted + '"';
}

}  // namespace

void JsonRowWriter::Row(const RowLayout& layout, const std::vector<RowCell>& cells,
                        const std::string* file) {
    std::string line = "{";
    if (file) line += "\"file\":" + JsonString(*file) + ',';
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += ',';
        line += '"';
        line += layout.columns[i].name;
        line += "\":";
        const RowCell& cell = cells[i];
        // Not finite means the text is "nan", which JSON has no number for.
        if (cell.kind == RowCell::Kind::None || !cell.finite) {
            line += "null";
        } else if (cell.kind == RowCell::Kind::String) {
            line += JsonString(cell.text);
        } else {
            line += cell.text;
        }
    }
    m_out << line << "}\n";
}
