#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/ResultFormatter.h"
#include "results/TerminalEscaping.h"
#include "support/TempDir.h"
#include "support/TestAudio.h"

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

// CSV and text keep the bytes of a name in an older encoding: they carry none of their own.
TEST(ResultFormatterJson, CsvKeepsTheBytesOfTheName) {
    std::ostringstream out;
    ResultFormatter formatter(OutputFormat::Csv, out, true);
    formatter.Summary({"caf\xE9,1.wav"});
    EXPECT_TRUE(out.str().starts_with("\"caf\xE9,1.wav\",")) << out.str();
}

namespace {

// File names whose control characters would reach the terminal: each as the console prints it.
// ESC ] 0 ; ... BEL sets a terminal's title; CSI (U+009B) starts a command on its own.
const struct {
    const char* what;
    std::string name;
    std::string printed;
} kNames[] = {
    {"escape sequence", "\x1b]0;pwned\x07.wav", "\\x1b]0;pwned\\x07.wav"},
    {"bell", "ring\x07.wav", "ring\\x07.wav"},
    {"newline", "two\nlines.wav", "two\\x0alines.wav"},
    {"tab", "a\tb.wav", "a\\x09b.wav"},
    {"carriage return", "over\rwrite.wav", "over\\x0dwrite.wav"},
    {"delete", "del\x7f.wav", "del\\x7f.wav"},
    {"NUL-free C0 at both ends", "\x01mid\x1f.wav", "\\x01mid\\x1f.wav"},
    {"C1 control U+0080", "c1\xC2\x80.wav", "c1\\xc2\\x80.wav"},
    {"C1 CSI U+009B",
     "csi\xC2\x9B"
     "31m.wav",
     "csi\\xc2\\x9b31m.wav"},
    {"C1 control U+009F", "c1\xC2\x9F.wav", "c1\\xc2\\x9f.wav"},
    {"stray CSI byte",
     "csi\x9B"
     "31m.wav",
     "csi\\x9b31m.wav"},
    {"backslash", "back\\x1b.wav", "back\\\\x1b.wav"},
    // Kept byte for byte: UTF-8 beyond the C1 block, and a Latin-1 letter.
    {"U+00A0 and accents", "\xC2\xA0G\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xBB.wav",
     "\xC2\xA0G\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xBB.wav"},
    {"Latin-1", "caf\xE9.wav", "caf\xE9.wav"},
    {"plain", "a4 tone (take 2).wav", "a4 tone (take 2).wav"},
};

TEST(PrintableFileNames, ControlCharactersAreEscapedAndUtf8Kept) {
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PrintableFileName(c.name), c.printed);
    }
}

// Every place the rows name a file: the text heading and summary, the CSV column; JSON
// escapes in its own way (C1 controls too).
TEST(PrintableFileNames, TextAndCsvRowsNameTheFileEscaped) {
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.what);
        std::ostringstream text;
        ResultFormatter rows(OutputFormat::Text, text, true);
        rows.BeginFile(c.name);
        EXPECT_TRUE(text.str().starts_with("==> " + c.printed + " <==\n")) << text.str();

        std::ostringstream csv;
        ResultFormatter csvRows(OutputFormat::Csv, csv, true);
        csvRows.BeginFile(c.name);
        csvRows.Row({0, 0.0, 440.0, 48, 0.0});
        const std::string csvText = csv.str();
        const std::string row = csvText.substr(csvText.find('\n') + 1);
        EXPECT_TRUE(row.starts_with(c.printed + ",0,")) << row;

        std::ostringstream summary;
        ResultFormatter summaryRows(OutputFormat::Text, summary, true);
        summaryRows.Summary({c.name});
        EXPECT_TRUE(summary.str().ends_with(c.printed + "\n")) << summary.str();

        std::ostringstream csvSummary;
        ResultFormatter csvSummaryRows(OutputFormat::Csv, csvSummary, true);
        csvSummaryRows.Summary({c.name});
        EXPECT_TRUE(csvSummary.str().starts_with(c.printed + ",")) << csvSummary.str();
        EXPECT_EQ(JsonFileValue(c.name).find_first_of("\x1b\x07\n\r\t\x7f"), std::string::npos);
    }
    EXPECT_EQ(JsonFileValue("csi\xC2\x9B"
                            "31m.wav"),
              "\"csi\\u009b31m.wav\"");
}

struct ProgramRun {
    int status;
    std::string out, err;
};

ProgramRun Program(const std::vector<std::string>& args, const testsupport::TempDir& dir) {
    // Arguments go through the shell in single quotes, so any byte but ' passes as it is.
    std::string cmd = std::string("'") + MELVANE_EXECUTABLE + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int raw = std::system(cmd.c_str());
    const auto slurp = [&](const char* name) {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp("out"), slurp("err")};
}

// The program as a user runs it on such files: rows and messages name them escaped, and no
// control character of a name reaches standard output or standard error.
TEST(PrintableFileNames, AnalyzeNamesFilesEscapedInRowsAndMessages) {
    testsupport::TempDir dir;
    const auto tone = testsupport::ToPcm16(testsupport::Sine(440.0, 12000, 2 * 8192));
    for (const auto& c : kNames) {
        SCOPED_TRACE(c.what);
        const std::string folder = (dir / "files").string();
        const std::string good = folder + "/" + c.name;
        const std::string missing = folder + "/missing " + c.name;
        const std::string refused = folder + "/refused " + c.name;
        std::filesystem::create_directories(folder);
        testsupport::WriteWav16(good, tone);
        testsupport::WriteFileBytes(refused, std::vector<uint8_t>(100, 0x42));
        for (const char* format : {"text", "csv"}) {
            SCOPED_TRACE(format);
            const ProgramRun run = Program(
                {"--analyze", good, missing, refused, "--format", format, "--jobs", "1"}, dir);
            EXPECT_EQ(run.status, 1);
            const std::string printedFolder = PrintableFileName(folder) + "/";
            const std::string heading = "==> " + printedFolder + c.printed + " <==\n";
            if (std::string(format) == "text") {
                EXPECT_NE(run.out.find(heading), std::string::npos) << run.out;
            } else {
                EXPECT_NE(run.out.find("\n" + printedFolder + c.printed + ",0,"), std::string::npos)
                    << run.out;
            }
            EXPECT_EQ(run.err, printedFolder + "missing " + c.printed +
                                   ": Can not open file. (No such file or directory)\n" +
                                   printedFolder + "refused " + c.printed + ": Is not wav file.\n");
            const std::string all = run.out + run.err;
            // Line breaks are the rows' own; every other control is gone.
            for (const char control : {'\x1b', '\x07', '\t', '\r', '\x7f', '\x01', '\x1f'}) {
                EXPECT_EQ(all.find(control), std::string::npos) << int(control);
            }
            EXPECT_EQ(all.find("\xC2\x9B"), std::string::npos);
            EXPECT_EQ(all.find("\xC2\x80"), std::string::npos);
        }
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
