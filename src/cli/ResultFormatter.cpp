/*
 * Writes analysis results to a stream as aligned text, CSV or one JSON object per line, with a row
 * per block or a row per file. For several files the order is BeginFile, then Row for each block;
 * a single unnamed source calls Header once and then Row. Summaries use SummaryHeader and Summary
 * and need no BeginFile. File names arrive as raw bytes and are escaped on output, by
 * PrintableFileName for text and CSV and by JsonString for JSON. Headers and rows spell out the
 * same columns separately, so a change to one has to be made in the other.
 */
#include "cli/ResultFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "music/NoteTable.h"

namespace {

// Infinities and NaN all become "nan", because printf's own spelling of them differs between
// platforms. Otherwise the value is rounded to the given places: Fixed(0.18576, 4) gives "0.1858".
std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// JSON has no literal for NaN or infinity, so such a value becomes null and the line still parses.
std::string JsonNumber(double value, int decimals) {
    return std::isfinite(value) ? Fixed(value, decimals) : "null";
}

// A file name as one CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
    // A quote inside a quoted field is doubled: a"b,c.wav becomes "a""b,c.wav". The callers pass
    // names already through PrintableFileName, where a line break has become \x0a, so in practice
    // a comma or a quote triggers this.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 if the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    // The index i must lie inside the text. ASCII bytes also give 0, so callers deal with bytes
    // below 0x80 first. As an example, C3 A9 has a lead in C2..DF, so length 2, and A9 lies in
    // 80..BF: the answer is 2.
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII. Continuation
    // bytes 80..BF and leads above F4 end in the last branch for the same kind of reason: no valid
    // sequence starts with them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // This has to come before any later byte is read. A name ending in E2 82 needs three bytes and
    // has two, so the answer is 0 and the callers handle E2 and 82 one at a time.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

// A C1 control (U+0080..U+009F) in UTF-8: a terminal may take it for a command as it takes
// ESC.
bool IsC1Control(const std::string& text, size_t i, size_t length) {
    // The length must come from Utf8SequenceLength: 2 guarantees that a second byte exists and is
    // at least 0x80, so only the upper bound is tested. C2 85 is a control, C2 A0 (a no-break
    // space) is not.
    return length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// The byte is unsigned so that the shift gives an index 0..15; ESC, 0x1b, is written as \x1b.
void AppendHexEscape(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
}

// A JSON string must be UTF-8, but a Linux file name is any bytes: a byte that is not part
// of a well-formed sequence becomes U+FFFD, so the line stays readable JSON.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    // The loop has no step of its own: the multi-byte branches advance i themselves and continue,
    // the others fall through to the ++i at the end.
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // Six characters and the terminator fit the buffer. JSON would allow 0x7F as it is,
            // but it is escaped as well since it is a control character.
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            quoted += buf;
        } else if (c >= 0x80) {
            const size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // Only one byte is skipped, so a valid character right after a bad byte is still
                // recognised.
                quoted += "\\ufffd";
                ++i;
                continue;
            }
            if (IsC1Control(text, i, length)) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
                quoted += buf;
                i += length;
                continue;
            }
            quoted.append(text, i, length);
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

// Makes text fit to print on a terminal while leaving well-formed UTF-8 letters readable. Use it
// once per text, since a second pass would double the backslashes again.
std::string PrintableFileName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\') {
            // Doubling keeps the result unambiguous: a name that really contains the four
            // characters \x1b prints as \\x1b, while an ESC byte prints as \x1b.
            out += "\\\\";
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendHexEscape(out, c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else {
            const size_t length = Utf8SequenceLength(name, i);
            // A stray byte 0x80..0x9F is a C1 control to a terminal that is not in UTF-8;
            // other stray bytes (a Latin-1 name's letters) are kept, so the name still opens.
            if ((length == 0 && c <= 0x9F) || IsC1Control(name, i, length)) {
                // Either a single stray byte or both bytes of a C1 control: a lone 85 gives \x85,
                // and C2 85 gives \xc2\x85.
                const size_t bytes = length == 0 ? 1 : length;
                for (size_t k = 0; k < bytes; ++k) {
                    AppendHexEscape(out, static_cast<unsigned char>(name[i + k]));
                }
                i += bytes;
            } else {
                // A stray byte from A0 up has length 0 and is copied alone; the minimum of 1 also
                // keeps the loop moving.
                const size_t bytes = std::max<size_t>(length, 1);
                out.append(name, i, bytes);
                i += bytes;
            }
        }
    }
    return out;
}

ResultFormatter::ResultFormatter(OutputFormat format, std::ostream& out, bool namesFiles)
    : m_format(format), m_out(out), m_namesFiles(namesFiles) {}

void ResultFormatter::BeginFile(const std::string& file) {
    // Kept for the rows that follow: Row writes it in CSV and JSON when files are named, so
    // BeginFile has to come before the first Row of each file.
    m_file = file;
    const bool first = !m_begun;
    m_begun = true;
    switch (m_format) {
        case OutputFormat::Csv:
            // One header for the whole run keeps the CSV a single table. Text instead repeats the
            // header under each file's title, with a blank line before every title but the first.
            if (first) Header();
            break;
        case OutputFormat::Text:
            if (!first) m_out << '\n';
            m_out << "==> " << PrintableFileName(file) << " <==\n";
            Header();
            break;
        case OutputFormat::Json:
            break;
    }
}

void ResultFormatter::Header() {
    switch (m_format) {
        case OutputFormat::Csv:
            // Depends on the same flag as the file field in Row, so the header and the rows have
            // equal numbers of columns.
            if (m_namesFiles) m_out << "file,";
            m_out << "block,time_s,frequency_hz,note_index,note,cents\n";
            break;
        case OutputFormat::Text: {
            char line[128];
            std::snprintf(line, sizeof line, "%7s %10s %14s %5s %-8s %9s\n", "block", "time_s",
                          "frequency_hz", "index", "note", "cents");
            m_out << line;
            break;
        }
        case OutputFormat::Json:
            break;
    }
}

// A row without a note keeps its block and time, but its other figures are left empty (null in
// JSON) and its note index is not looked up. With 8192-sample blocks at 44100 Hz, block 1 starts
// at 0.18576 s and shows 0.1858.
void ResultFormatter::Row(const AnalysisRow& row) {
    const std::string time = Fixed(row.timeSeconds, 4);
    const std::string note = row.hasNote ? NoteDisplayName(row.noteIndex) : "";
    const std::string frequency = row.hasNote ? Fixed(row.frequency, 6) : "";
    const std::string index = row.hasNote ? std::to_string(row.noteIndex) : "";
    const std::string cents = row.hasNote ? Fixed(row.cents, 4) : "";
    switch (m_format) {
        case OutputFormat::Csv:
            // Escaping comes first and quoting second. JSON below takes the raw name instead,
            // because JsonString does its own escaping.
            if (m_namesFiles) m_out << CsvField(PrintableFileName(m_file)) << ',';
            m_out << row.block << ',' << time << ',' << frequency << ',' << index << ',' << note
                  << ',' << cents << '\n';
            break;
        case OutputFormat::Text: {
            char line[160];
            std::snprintf(line, sizeof line, "%7ld %10s %14s %5s %-8s %9s", row.block, time.c_str(),
                          frequency.c_str(), index.c_str(), note.c_str(), cents.c_str());
            // A row without a note ends at its last figure, not in blanks.
            std::string text = line;
            // The block number is printed in every row, so there is a character other than a blank
            // to find.
            text.erase(text.find_last_not_of(' ') + 1);
            m_out << text << '\n';
            break;
        }
        case OutputFormat::Json:
            m_out << '{';
            if (m_namesFiles) m_out << "\"file\":" << JsonString(m_file) << ',';
            m_out << "\"block\":" << row.block << ",\"time_s\":" << time;
            if (row.hasNote) {
                m_out << ",\"frequency_hz\":" << JsonNumber(row.frequency, 6)
                      << ",\"note_index\":" << row.noteIndex << ",\"note\":\"" << note
                      << "\",\"cents\":" << JsonNumber(row.cents, 4) << "}\n";
            } else {
                m_out
                    << ",\"frequency_hz\":null,\"note_index\":null,\"note\":null,\"cents\":null}\n";
            }
            break;
    }
}

void ResultFormatter::SummaryHeader() {
    switch (m_format) {
        case OutputFormat::Csv:
            m_out << "file,blocks,note_blocks,frequency_hz,note_index,note,cents,spread_cents\n";
            break;
        case OutputFormat::Text: {
            // The file comes last: names have any length.
            char line[160];
            std::snprintf(line, sizeof line, "%7s %11s %14s %5s %-8s %9s %12s  %s\n", "blocks",
                          "note_blocks", "frequency_hz", "index", "note", "cents", "spread_cents",
                          "file");
            m_out << line;
            break;
        }
        case OutputFormat::Json:
            break;
    }
}

void ResultFormatter::Summary(const SummaryRow& row) {
    const std::string note = row.hasNote ? NoteDisplayName(row.noteIndex) : "";
    switch (m_format) {
        case OutputFormat::Csv:
            // The name comes from the row itself, so the summary does not depend on BeginFile or
            // on whether files are named.
            m_out << CsvField(PrintableFileName(row.file)) << ',' << row.blocks << ','
                  << row.noteBlocks << ',';
            if (row.hasNote) {
                m_out << Fixed(row.frequency, 6) << ',' << row.noteIndex << ',' << note << ','
                      << Fixed(row.cents, 4) << ',' << Fixed(row.spreadCents, 4) << '\n';
            } else {
                // Together with the comma already written this fills all eight columns: a file of
                // 12 blocks without a note reads a.wav,12,0,,,no note,,
                m_out << ",,no note,,\n";
            }
            break;
        case OutputFormat::Text: {
            char line[200];
            if (row.hasNote) {
                // The temporary strings from Fixed live until the call ends, so their c_str()
                // pointers are valid inside it. The file name is left out of the buffer and
                // streamed afterwards, so its length cannot cut the line short.
                std::snprintf(line, sizeof line, "%7ld %11ld %14s %5d %-8s %9s %12s  ", row.blocks,
                              row.noteBlocks, Fixed(row.frequency, 6).c_str(), row.noteIndex,
                              note.c_str(), Fixed(row.cents, 4).c_str(),
                              Fixed(row.spreadCents, 4).c_str());
            } else {
                std::snprintf(line, sizeof line, "%7ld %11ld %14s %5s %-8s %9s %12s  ", row.blocks,
                              row.noteBlocks, "-", "-", "no note", "-", "-");
            }
            m_out << line << PrintableFileName(row.file) << '\n';
            break;
        }
        case OutputFormat::Json:
            m_out << "{\"file\":" << JsonString(row.file) << ",\"blocks\":" << row.blocks
                  << ",\"note_blocks\":" << row.noteBlocks;
            if (row.hasNote) {
                m_out << ",\"frequency_hz\":" << JsonNumber(row.frequency, 6)
                      << ",\"note_index\":" << row.noteIndex << ",\"note\":\"" << note
                      << "\",\"cents\":" << JsonNumber(row.cents, 4)
                      << ",\"spread_cents\":" << JsonNumber(row.spreadCents, 4) << "}\n";
            } else {
                m_out << ",\"frequency_hz\":null,\"note_index\":null,\"note\":null,\"cents\":null,"
                         "\"spread_cents\":null}\n";
            }
            break;
    }
}
