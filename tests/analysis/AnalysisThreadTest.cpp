#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "analysis/AnalysisState.h"
#include "analysis/AnalysisThread.h"
#include "music/CDoreme.h"
#include "music/NoteTable.h"
#include "support/FakeUiThread.h"
#include "support/TestAudio.h"
#include "support/WaitUntil.h"

namespace {

class AnalysisThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAnalysisState();
        StartAnalysisThread();
    }
    void TearDown() override {
        StopAnalysisThread();
        LivePublication().SetWatcher(nullptr);
        g_lockedNote = -1;
    }
    static double Newest() { return g_frequencyHistory[kHistoryLength - 1]; }

    // Outlives TearDown, so no pass can post to it after it is gone.
    testsupport::FakeUiThread m_ui;
};

TEST_F(AnalysisThreadTest, AnalysesAFedBlockAndStopsCleanly) {
    EXPECT_TRUE(IsAnalysisThreadRunning());
    StartAnalysisThread();  // a second start changes nothing
    FeedBlock(testsupport::Sine(441.0, 10000, kBlockSamples).data());
    // The checks below take the history entry as the sign that frequency, cents and note are out
    // as well.
    ASSERT_TRUE(testsupport::WaitUntil([] { return Newest() != 0.0; }));
    EXPECT_NEAR(g_detectedFrequency, 440.92, 0.005);
    EXPECT_NEAR(g_centsDeviation, 3.62, 0.005);
    EXPECT_EQ(g_noteIndex, 48);
    StopAnalysisThread();
    EXPECT_FALSE(IsAnalysisThreadRunning());
    StopAnalysisThread();  // stopping twice is harmless
}

// The interface thread may be busy for as long as it likes: every pass still publishes, and
// its notice waits in the queue instead of holding the pass.
TEST_F(AnalysisThreadTest, PassesPublishWhileTheInterfaceIsBusy) {
    testsupport::FakeUiThread& ui = m_ui;
    ui.SetPaused(true);
    std::atomic<int> notified{0};
    LivePublication().SetWatcher([&] { ui.Post([&] { ++notified; }); });
    const auto a = testsupport::Sine(441.0, 10000, kBlockSamples);
    const uint64_t before = LivePublication().Sequence();
    for (int i = 1; i <= 3; ++i) {
        FeedBlock(a.data());
        ASSERT_TRUE(
            testsupport::WaitUntil([&] { return LivePublication().Sequence() == before + i; }));
    }
    EXPECT_EQ(notified, 0);
    EXPECT_NEAR(LivePublication().Latest()->Frequency(), 440.92, 0.005);
    LivePublication().SetWatcher(nullptr);
    StopAnalysisThread();
    EXPECT_FALSE(IsAnalysisThreadRunning());
    ui.SetPaused(false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Pending() == 0; }));
}

// Displays read the published values while passes write them, and the reference changes
// under a running analysis; the sanitizer build checks that all of it is race-free.
TEST_F(AnalysisThreadTest, PublishedValuesAndTableChangesAreSafeAcrossThreads) {
    std::atomic<bool> stop{false};
    std::thread display([&] {
        volatile double sink = 0.0;
        while (!stop) {
            const AnalysisSnapshot latest = LivePublication().Latest();
            for (int k = 0; k < kSpectrumBins; k += 97) sink = sink + latest->spectrum[size_t(k)];
            for (int i = 0; i < kHistoryLength; ++i) sink = sink + g_frequencyHistory[i];
            sink = sink + g_centsDeviation + g_noteIndex + g_detectedFrequency;
        }
    });
    const auto a = testsupport::Sine(441.0, 10000, kBlockSamples);
    const auto e = testsupport::Sine(659.3, 10000, kBlockSamples);
    for (int i = 0; i < 12; ++i) {
        g_doreme.m_dFreqA4 = i % 2 ? 442.0 : 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = i % 3 == 0 ? 48 : -1;
        FeedBlock((i % 2 ? e : a).data());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_lockedNote = -1;
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
    FeedBlock(a.data());
    ASSERT_TRUE(testsupport::WaitUntil(
        [] { return g_noteIndex == 48 && std::abs(Newest() - 440.92) < 0.005; }));
    stop = true;
    display.join();
}

}  // namespace
