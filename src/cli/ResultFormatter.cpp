#include "cli/ResultFormatter.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "music/NoteTable.h"

namespace {

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string JsonNumber(double value, int decimals) {
    return std::isfinite(value) ? Fixed(value, decimals) : "null";
}

// A file name as one CSV field: quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            quoted += buf;
        } else {
            quoted += char(c);
        }
    }
    return quoted + '"';
}

}  // namespace

ResultFormatter::ResultFormatter(OutputFormat format, std::ostream& out, bool namesFiles)
    : m_format(format), m_out(out), m_namesFiles(namesFiles) {}

void ResultFormatter::BeginFile(const std::string& file) {
    m_file = file;
    const bool first = !m_begun;
    m_begun = true;
    switch (m_format) {
        case OutputFormat::Csv:
            if (first) Header();
            break;
        case OutputFormat::Text:
            if (!first) m_out << '\n';
            m_out << "==> " << file << " <==\n";
            Header();
            break;
        case OutputFormat::Json:
            break;
    }
}

void ResultFormatter::Header() {
    switch (m_format) {
        case OutputFormat::Csv:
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

void ResultFormatter::Row(const AnalysisRow& row) {
    const std::string note = NoteDisplayName(row.noteIndex);
    const std::string time = Fixed(row.timeSeconds, 4);
    switch (m_format) {
        case OutputFormat::Csv:
            if (m_namesFiles) m_out << CsvField(m_file) << ',';
            m_out << row.block << ',' << time << ',' << Fixed(row.frequency, 6) << ','
                  << row.noteIndex << ',' << note << ',' << Fixed(row.cents, 4) << '\n';
            break;
        case OutputFormat::Text: {
            char line[160];
            std::snprintf(line, sizeof line, "%7ld %10s %14s %5d %-8s %9s\n", row.block,
                          time.c_str(), Fixed(row.frequency, 6).c_str(), row.noteIndex,
                          note.c_str(), Fixed(row.cents, 4).c_str());
            m_out << line;
            break;
        }
        case OutputFormat::Json:
            m_out << '{';
            if (m_namesFiles) m_out << "\"file\":" << JsonString(m_file) << ',';
            m_out << "\"block\":" << row.block << ",\"time_s\":" << time
                  << ",\"frequency_hz\":" << JsonNumber(row.frequency, 6)
                  << ",\"note_index\":" << row.noteIndex << ",\"note\":\"" << note
                  << "\",\"cents\":" << JsonNumber(row.cents, 4) << "}\n";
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
            m_out << CsvField(row.file) << ',' << row.blocks << ',' << row.noteBlocks << ',';
            if (row.hasNote) {
                m_out << Fixed(row.frequency, 6) << ',' << row.noteIndex << ',' << note << ','
                      << Fixed(row.cents, 4) << ',' << Fixed(row.spreadCents, 4) << '\n';
            } else {
                m_out << ",,no note,,\n";
            }
            break;
        case OutputFormat::Text: {
            char line[200];
            if (row.hasNote) {
                std::snprintf(line, sizeof line, "%7ld %11ld %14s %5d %-8s %9s %12s  ", row.blocks,
                              row.noteBlocks, Fixed(row.frequency, 6).c_str(), row.noteIndex,
                              note.c_str(), Fixed(row.cents, 4).c_str(),
                              Fixed(row.spreadCents, 4).c_str());
            } else {
                std::snprintf(line, sizeof line, "%7ld %11ld %14s %5s %-8s %9s %12s  ", row.blocks,
                              row.noteBlocks, "-", "-", "no note", "-", "-");
            }
            m_out << line << row.file << '\n';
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
