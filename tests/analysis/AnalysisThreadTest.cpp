/*
 * Runs the real analysis thread against blocks fed from the test thread and checks what it
 * publishes, how it notifies a registered view and how it stops. A pass publishes its spectrum,
 * posts a notification to the view and waits there, then publishes the pitch. The tests wait for
 * the newest history entry to leave zero as the sign that a pass is through, which works because
 * the state is reset before the thread starts.
 */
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
#include "analysis/SpectrumReadyHook.h"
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
        // The thread stops first, so no pass is still using the view or the lock while they are
        // cleared. Some tests have stopped it already, which relies on a second stop doing
        // nothing.
        StopAnalysisThread();
        g_graphView.Unregister();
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

TEST_F(AnalysisThreadTest, ViewIsNotifiedAfterTheSpectrumAndBeforeThePitch) {
    testsupport::FakeUiThread& ui = m_ui;
    // Atomic because the callback writes these on the fake interface thread while the test thread
    // reads them.
    std::atomic<int> notified{0};
    std::atomic<bool> spectrumReady{false};
    std::atomic<bool> pitchAlreadyPublished{false};
    g_graphView.Register([&](std::function<void()> task) { ui.Post(std::move(task)); },
                         [&] {
                             // 441 Hz lies at 441 / 1.346, about 327.7, so bin 328 is the nearest.
                             // Both flags record what is visible at the moment of the call, while
                             // the pass is still waiting for it to return.
                             spectrumReady = g_spectrum[328] > 1000.0;
                             pitchAlreadyPublished = Newest() != 0.0;
                             ++notified;
                         });
    FeedBlock(testsupport::Sine(441.0, 10000, kBlockSamples).data());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Newest() != 0.0; }));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(spectrumReady);
    EXPECT_FALSE(pitchAlreadyPublished);
}

TEST_F(AnalysisThreadTest, UnregisteringReleasesAWaitingPassAndSilencesTheView) {
    testsupport::FakeUiThread& ui = m_ui;
    ui.SetPaused(true);  // the interface is busy: the notification waits in its queue
    std::atomic<int> notified{0};
    g_graphView.Register([&](std::function<void()> task) { ui.Post(std::move(task)); },
                         [&] { ++notified; });
    FeedBlock(testsupport::Sine(441.0, 10000, kBlockSamples).data());
    // One pending task shows that the pass has reached its notification; checking the history
    // sooner would prove nothing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Pending() == 1; }));
    EXPECT_EQ(Newest(), 0.0);  // the pass is held at the notification
    g_graphView.Unregister();
    // The queue is still paused here, so only Unregister can have let the pass go on to its pitch.
    ASSERT_TRUE(testsupport::WaitUntil([] { return Newest() != 0.0; }));
    // The leftover task now leaves the queue and must find its view gone.
    ui.SetPaused(false);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Pending() == 0; }));
    EXPECT_EQ(notified, 0);  // a view that left is never called
}

TEST_F(AnalysisThreadTest, StopDoesNotHangOnANotificationNobodyHandles) {
    std::atomic<int> posted{0};
    g_graphView.Register([&](std::function<void()>) { ++posted; }, [] {});  // drops every task
    FeedBlock(testsupport::Sine(441.0, 10000, kBlockSamples).data());
    // The pass has posted by now and waits for a task that will not run, so the stop has to end
    // that wait itself.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return posted == 1; }));
    StopAnalysisThread();
    EXPECT_FALSE(IsAnalysisThreadRunning());
}

// Displays read the published values while passes write them, and the reference changes
// under a running analysis; the sanitizer build checks that all of it is race-free.
TEST_F(AnalysisThreadTest, PublishedValuesAndTableChangesAreSafeAcrossThreads) {
    std::atomic<bool> stop{false};
    std::thread display([&] {
        // Volatile keeps the compiler from dropping reads whose sum is not used.
        volatile double sink = 0.0;
        while (!stop) {
            for (int k = 0; k < kSpectrumBins; k += 97) sink = sink + g_spectrum[k];
            for (int i = 0; i < kHistoryLength; ++i) sink = sink + g_frequencyHistory[i];
            sink = sink + g_centsDeviation + g_noteIndex + g_detectedFrequency;
        }
    });
    const auto a = testsupport::Sine(441.0, 10000, kBlockSamples);
    const auto e = testsupport::Sine(659.3, 10000, kBlockSamples);
    for (int i = 0; i < 12; ++i) {
        // Reference, lock and tone change on different rhythms, and no round waits for its pass,
        // so a change can land at any point of a running analysis.
        g_doreme.m_dFreqA4 = i % 2 ? 442.0 : 440.0;
        BuildNoteTable(g_doreme);
        g_lockedNote = i % 3 == 0 ? 48 : -1;
        FeedBlock((i % 2 ? e : a).data());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Back to known settings and one last block, so the outcome no longer depends on how the
    // rounds above interleaved.
    g_lockedNote = -1;
    g_doreme.m_dFreqA4 = 440.0;
    BuildNoteTable(g_doreme);
    FeedBlock(a.data());
    // Results of earlier blocks may still arrive, so the wait asks for the exact value: a pass
    // locked to note 48 would give about 441.02 Hz, outside the tolerance around 440.92.
    ASSERT_TRUE(testsupport::WaitUntil(
        [] { return g_noteIndex == 48 && std::abs(Newest() - 440.92) < 0.005; }));
    stop = true;
    display.join();
}

}  // namespace
