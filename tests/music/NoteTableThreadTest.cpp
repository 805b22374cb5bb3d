/*
 * Rebuilds the global note table 2000 times with changing references while a second thread takes
 * snapshots and counts the inconsistent ones.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "music/CDoreme.h"
#include "music/NoteTable.h"

// A reader on another thread must always see one whole build: rows and reference agreeing.
TEST(NoteTableThreads, ReaderNeverSeesAHalfBuiltTable) {
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const auto table = g_noteTable.Snapshot();
            const double a4 = table->freqA4;
            // Row 24 is two octaves below A4, hence a4 / 4; row 87 is 39 semitones above it, a
            // factor of 2^(39/12), about 9.5137.
            if (table->rows[48].frequency != a4 || table->rows[24].frequency != a4 / 4 ||
                std::abs(table->rows[87].frequency / a4 - 9.513656920021768) > 1e-12) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        g_doreme.m_dFreqA4 = 435.0 + (i % 101) * 0.1;
        BuildNoteTable(g_doreme);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
}
