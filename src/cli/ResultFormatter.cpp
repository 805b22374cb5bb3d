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

}  // namespace

ResultFormatter::ResultFormatter(OutputFormat format, std::ostream& out)
    : m_format(format), m_out(out) {}

void ResultFormatter::Header() {
    switch (m_format) {
        case OutputFormat::Csv:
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
            m_out << "{\"block\":" << row.block << ",\"time_s\":" << time
                  << ",\"frequency_hz\":" << JsonNumber(row.frequency, 6)
                  << ",\"note_index\":" << row.noteIndex << ",\"note\":\"" << note
                  << "\",\"cents\":" << JsonNumber(row.cents, 4) << "}\n";
            break;
    }
}
