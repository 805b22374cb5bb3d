#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>

#include "cli/ResultFormatter.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"

// The console prints results on the analysis thread while A4 may be changed on the
// interface thread; every printed name must come from one whole table, never from a table
// that has just been freed.
TEST(ResultFormatterThreads, RowsStayWholeWhileTheNoteTableIsRebuilt) {
    std::string expected[kNoteCount];
    {
        const auto table = g_noteTable.Snapshot();
        for (int i = 0; i < kNoteCount; ++i) expected[i] = table->rows[i].fullName;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::atomic<long> rows{0};
    std::thread printer([&] {
        std::ostringstream out;
        ResultFormatter formatter(OutputFormat::Csv, out);
        long block = 0;
        while (!stop || block < 1000) {
            const int note = int(block % kNoteCount);
            out.str({});
            formatter.Row({block, 0.0, NoteFrequency(note), note, 0.0});
            const std::string line = out.str();
            if (line.find(',' + expected[note] + ',') == std::string::npos) ++wrong;
            ++block;
        }
        rows = block;
    });
    for (int i = 0; i < 2000; ++i) {
        g_doreme.m_dFreqA4 = 435.0 + (i % 101) * 0.1;
        BuildNoteTable(g_doreme);
    }
    stop = true;
    printer.join();
    EXPECT_EQ(wrong, 0) << "of " << rows << " rows";
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
}
