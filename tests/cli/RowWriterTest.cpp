#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/TextRowWriter.h"
#include "results/CsvRowWriter.h"
#include "results/JsonRowWriter.h"

namespace {

// Every writer takes its columns from the layout (names, labels, widths, the stand-in for a
// missing value, where the file goes), so a new column is one entry in a layout and no
// format needs to know of it.
TEST(RowWriters, WriteWhateverColumnsTheLayoutHas) {
    const RowLayout layout{
        {{"id", "ident", 6}, {"name", "name", -5, "none"}, {"x", "x", 4}}, "-", true};
    const std::vector<RowCell> full = {RowCell::Integer(7), RowCell::String("a,\"b"),
                                       RowCell::Number(1.5, 1)};
    const std::vector<RowCell> empty = {RowCell::Integer(8), RowCell{},
                                        RowCell::Number(std::nan(""), 1)};
    const std::string file = "f.wav";
    const struct {
        const char* format;
        std::unique_ptr<RowWriter> (*make)(std::ostream&);
        std::string written;
    } cases[] = {
        {"text",
         [](std::ostream& o) -> std::unique_ptr<RowWriter> {
             return std::make_unique<TextRowWriter>(o);
         },
         " ident name     x  file\n"
         "     7 a,\"b   1.5  f.wav\n"
         "     8 none   nan  f.wav\n"},
        {"csv",
         [](std::ostream& o) -> std::unique_ptr<RowWriter> {
             return std::make_unique<CsvRowWriter>(o);
         },
         "file,id,name,x\n"
         "f.wav,7,\"a,\"\"b\",1.5\n"
         "f.wav,8,none,nan\n"},
        {"json",
         [](std::ostream& o) -> std::unique_ptr<RowWriter> {
             return std::make_unique<JsonRowWriter>(o);
         },
         "{\"file\":\"f.wav\",\"id\":7,\"name\":\"a,\\\"b\",\"x\":1.5}\n"
         "{\"file\":\"f.wav\",\"id\":8,\"name\":null,\"x\":null}\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        const std::unique_ptr<RowWriter> writer = c.make(out);
        writer->Header(layout, true);
        writer->Row(layout, full, &file);
        writer->Row(layout, empty, &file);
        EXPECT_EQ(out.str(), c.written) << c.format;
    }
}

}  // namespace
