/*
 * Checks that SendToUiThread runs its task on the interface thread and waits, and that it returns
 * false when sends are cancelled or no poster is set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/UiThread.h"
#include "support/FakeUiThread.h"
#include "support/WaitUntil.h"

namespace {

class UiThreadTest : public ::testing::Test {
protected:
    // The poster and the cancelled state outlive a test, and the posters capture a local queue by
    // reference, so both are reset here.
    void TearDown() override {
        SetUiThreadPoster(nullptr);
        ResumeUiThreadSends();
    }
};

TEST_F(UiThreadTest, SendRunsOnTheInterfaceThreadAndWaitsForIt) {
    testsupport::FakeUiThread ui;
    SetUiThreadPoster([&](std::function<void()> task) { ui.Post(std::move(task)); });
    std::thread::id ranOn;
    EXPECT_TRUE(SendToUiThread([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // A default id belongs to no thread, so this fails if the task never ran.
    EXPECT_NE(ranOn, std::thread::id());
}

TEST_F(UiThreadTest, CancellingEndsAWaitOnAnInterfaceThatStopped) {
    testsupport::FakeUiThread ui;
    ui.SetPaused(true);  // the interface no longer runs its queue
    SetUiThreadPoster([&](std::function<void()> task) { ui.Post(std::move(task)); });
    std::atomic<int> result{-1};
    std::thread worker([&] { result = SendToUiThread([] {}) ? 1 : 0; });
    // Cancelling must hit a send already waiting, so the test first sees its task queued.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Pending() == 1; }));
    EXPECT_EQ(result, -1);
    CancelUiThreadSends();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(SendToUiThread([] {}));  // later sends return at once
}

TEST_F(UiThreadTest, WithoutAnInterfaceNothingRunsAndNothingWaits) {
    bool ran = false;
    PostToUiThread([&] { ran = true; });
    EXPECT_FALSE(SendToUiThread([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

}  // namespace
