#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/ResultFormatter.h"

namespace {

// The "file" value of a JSON summary line for a file of that name.
std::string JsonFileValue(const std::string& name) {
    std::ostringstream out;
    ResultFormatter formatter(OutputFormat::Json, out, true);
    formatter.Summary({name});
    const std::string line = out.str();
    const std::string head = "{\"file\":";
    const size_t end = line.find(",\"blocks\":");
    if (!line.starts_with(head) || end == std::string::npos) return "unexpected: " + line;
    return line.substr(head.size(), end - head.size());
}

struct NameCase {
    const char* what;
    std::string name;
    std::string json;
};

std::string Formatted(OutputFormat format, bool namesFiles, const AnalysisRow& row) {
    std::ostringstream out;
    ResultFormatter formatter(format, out, namesFiles);
    if (namesFiles) formatter.BeginFile("a.wav");
    const std::string header = out.str();
    formatter.Row(row);
    return out.str().substr(header.size());
}

}  // namespace

// A block without a note keeps its block number and time; its frequency, note and cents are
// empty in CSV and text and null in JSON, and a block with a note is written as always.
TEST(ResultFormatterRows, BlocksWithoutANoteHaveEmptyNoteFields) {
    const AnalysisRow none{3, 0.5573, 0.0, 48, 0.0, false};
    const AnalysisRow note{3, 0.5573, 440.920998, 48, 3.62, true};
    const struct {
        OutputFormat format;
        bool namesFiles;
        const AnalysisRow& row;
        std::string line;
    } cases[] = {
        {OutputFormat::Csv, false, none, "3,0.5573,,,,\n"},
        {OutputFormat::Csv, true, none, "a.wav,3,0.5573,,,,\n"},
        {OutputFormat::Csv, false, note, "3,0.5573,440.920998,48,A4,3.6200\n"},
        {OutputFormat::Text, false, none, "      3     0.5573\n"},
        {OutputFormat::Text, true, none, "      3     0.5573\n"},
        {OutputFormat::Text, false, note,
         "      3     0.5573     440.920998    48 A4          3.6200\n"},
        {OutputFormat::Json, false, none,
         "{\"block\":3,\"time_s\":0.5573,\"frequency_hz\":null,\"note_index\":null,"
         "\"note\":null,\"cents\":null}\n"},
        {OutputFormat::Json, true, none,
         "{\"file\":\"a.wav\",\"block\":3,\"time_s\":0.5573,\"frequency_hz\":null,"
         "\"note_index\":null,\"note\":null,\"cents\":null}\n"},
        {OutputFormat::Json, false, note,
         "{\"block\":3,\"time_s\":0.5573,\"frequency_hz\":440.920998,\"note_index\":48,"
         "\"note\":\"A4\",\"cents\":3.6200}\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Formatted(c.format, c.namesFiles, c.row), c.line)
            << int(c.format) << ' ' << c.namesFiles << ' ' << c.row.hasNote;
    }
}

// A Linux file name is any bytes but a JSON string must be well-formed UTF-8: what is UTF-8
// passes as it is, what is not becomes U+FFFD byte by byte, so every line stays readable JSON
// and nothing after the bad bytes is lost.
TEST(ResultFormatterJson, FileNamesBecomeValidJsonStrings) {
    const NameCase cases[] = {
        {"plain", "take 1.wav", "\"take 1.wav\""},
        {"quote and backslash", "a\"b\\c.wav", "\"a\\\"b\\\\c.wav\""},
        {"control characters", "a\tb\nc\x7f.wav", "\"a\\u0009b\\u000ac\\u007f.wav\""},
        {"two-, three- and four-byte UTF-8", "G\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xBB.mp3",
         "\"G\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xBB.mp3\""},
        {"Latin-1 byte", "caf\xE9.wav", "\"caf\\ufffd.wav\""},
        {"lone continuation and 0xFF", "\x80x\xFF", "\"\\ufffdx\\ufffd\""},
        {"sequence cut by the end", "a\xE6\x97", "\"a\\ufffd\\ufffd\""},
        {"sequence cut by ASCII", "\xE6\x97z", "\"\\ufffd\\ufffdz\""},
        {"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"overlong three-byte", "\xE0\x80\xAF", "\"\\ufffd\\ufffd\\ufffd\""},
        {"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(JsonFileValue(c.name), c.json) << c.what;
    }
}

// CSV and text keep the name's bytes: they carry no encoding of their own.
TEST(ResultFormatterJson, CsvKeepsTheBytesOfTheName) {
    std::ostringstream out;
    ResultFormatter formatter(OutputFormat::Csv, out, true);
    formatter.Summary({"caf\xE9,1.wav"});
    EXPECT_TRUE(out.str().starts_with("\"caf\xE9,1.wav\",")) << out.str();
}
