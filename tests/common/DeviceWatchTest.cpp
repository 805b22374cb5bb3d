// The device watch on behalf of an owner that may go away: what it hands to the interface
// thread never reaches an owner that has stopped its watch, however late it comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/DeviceWatch.h"
#include "common/UiThread.h"
#include "support/WaitUntil.h"

namespace {

// The interface thread is the test's own: posted calls wait until the test runs them.
class PostedCalls {
public:
    PostedCalls() {
        SetUiThreadPoster([this](std::function<void()> call) {
            std::lock_guard lock(m_lock);
            m_calls.push_back(std::move(call));
        });
    }
    ~PostedCalls() { SetUiThreadPoster(nullptr); }
    size_t Count() {
        std::lock_guard lock(m_lock);
        return m_calls.size();
    }
    void RunAll() {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(m_lock);
            calls.swap(m_calls);
        }
        for (auto& call : calls) call();
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_calls;
};

// A gate the watch's thread waits at, as it waits for a server that is slow to answer.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
    void Pass() {
        std::unique_lock guard(lock);
        reached = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    }
    void Open() {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    bool Reached() {
        std::lock_guard guard(lock);
        return reached;
    }
};

// An owner that lives only as long as the test wants: it records into a log that outlives it.
struct Owner {
    explicit Owner(std::shared_ptr<std::vector<std::string>> log) : log(std::move(log)) {}
    std::shared_ptr<std::vector<std::string>> log;
    DeviceWatch watch;
};

TEST(DeviceWatchTest, AReopeningThatEndsAfterTheOwnerIsGoneNeverReachesIt) {
    PostedCalls ui;
    auto log = std::make_shared<std::vector<std::string>>();
    auto gate = std::make_shared<Gate>();
    auto owner = std::make_unique<Owner>(log);
    Owner* raw = owner.get();
    owner->watch.Start({[raw] { raw->log->push_back("stalled"); },
                        [gate, raw]() -> std::function<void()> {
                            gate->Pass();  // the server takes its time
                            return [raw] { raw->log->push_back("handed over"); };
                        }});
    owner->watch.SetLost(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return gate->Reached(); }));
    owner.reset();  // the window closes while the question is out
    gate->Open();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Count() == 1; }));
    ui.RunAll();
    EXPECT_TRUE(log->empty());
}

TEST(DeviceWatchTest, HandOverAndStallReachALiveOwnerOnTheInterfaceThreadOnly) {
    PostedCalls ui;
    auto log = std::make_shared<std::vector<std::string>>();
    Owner owner(log);
    owner.watch.Start({[&] { log->push_back("stalled"); },
                       [&]() -> std::function<void()> {
                           return [&] {
                               log->push_back("handed over");
                               owner.watch.SetLost(false);
                           };
                       }});
    owner.watch.SetLost(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Count() == 1; }));
    EXPECT_TRUE(log->empty());  // nothing ran on the watch's own thread
    ui.RunAll();
    EXPECT_EQ(*log, std::vector<std::string>{"handed over"});
    // No sign of life for the stall limit: the stall is posted, and runs while the owner
    // watches; a stall posted before a Stop does not run after it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Count() == 1; }));
    ui.RunAll();
    EXPECT_EQ(*log, (std::vector<std::string>{"handed over", "stalled"}));
    owner.watch.Alive();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Count() == 1; }));
    owner.watch.Stop();
    ui.RunAll();
    EXPECT_EQ(log->size(), 2u);
}

// An owner on a stand-in works, yet wants its own device: the watch keeps trying for it, and
// stops once the owner has it.
TEST(DeviceWatchTest, AnOwnerOnAStandInIsOfferedItsDeviceUntilItTakesIt) {
    PostedCalls ui;
    auto log = std::make_shared<std::vector<std::string>>();
    Owner owner(log);
    std::atomic<int> tries{0};
    owner.watch.Start({[] {},
                       [&]() -> std::function<void()> {
                           ++tries;
                           return [&] {
                               log->push_back("handed over");
                               owner.watch.SetStandIn(false);
                           };
                       }});
    owner.watch.SetStandIn(true);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ui.Count() == 1; }));
    owner.watch.Alive();
    ui.RunAll();
    EXPECT_EQ(*log, std::vector<std::string>{"handed over"});
    const int tried = tries;
    // Well past the next try's time: nothing more is opened for an owner that has its device.
    std::this_thread::sleep_for(DeviceWatch::kRetryInterval + DeviceWatch::kStallLimit / 2);
    owner.watch.Alive();
    EXPECT_EQ(tries, tried);
    owner.watch.Stop();
}

}  // namespace
