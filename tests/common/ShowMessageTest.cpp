// One event that every open device reports on its own (the sound server lost, seen by the
// input and each output, from their own threads) is said once until it is over.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ShowMessage.h"

namespace {

class ShowMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = SetMessageHandler([this](const std::string& text, MessageIcon) {
            std::lock_guard lock(m_lock);
            m_said.push_back(text);
        });
        SetOncePerEventMessage("lost");
        EndMessageEvent();
    }
    void TearDown() override {
        SetOncePerEventMessage({});
        SetMessageHandler(m_previous);
    }
    std::vector<std::string> Said() {
        std::lock_guard lock(m_lock);
        return m_said;
    }

    std::mutex m_lock;
    std::vector<std::string> m_said;
    MessageHandler m_previous;
};

TEST_F(ShowMessageTest, AnEventSeenByManyDevicesIsSaidOnceUntilItIsOver) {
    std::vector<std::thread> devices;
    for (int k = 0; k < 3; ++k) devices.emplace_back([] { ShowMessage("lost"); });
    for (std::thread& device : devices) device.join();
    ShowMessage("lost", MessageIcon::Warning);
    EXPECT_EQ(Said(), std::vector<std::string>{"lost"});

    // Other messages are never held back, repeated or not.
    ShowMessage("bad file");
    ShowMessage("bad file");
    EXPECT_EQ(Said(), (std::vector<std::string>{"lost", "bad file", "bad file"}));

    // Once it is over (the server answered again), the next loss is said again, once.
    EndMessageEvent();
    ShowMessage("lost");
    ShowMessage("lost");
    EXPECT_EQ(Said(), (std::vector<std::string>{"lost", "bad file", "bad file", "lost"}));
}

TEST_F(ShowMessageTest, WithoutAnEventMessageEverythingIsSaid) {
    SetOncePerEventMessage({});
    ShowMessage("lost");
    ShowMessage("lost");
    EXPECT_EQ(Said(), (std::vector<std::string>{"lost", "lost"}));
}

}  // namespace
