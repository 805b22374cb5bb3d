#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Polls until pred holds; bounded so a fault fails the test instead of hanging it.
inline bool WaitUntil(const std::function<bool()>& pred,
                      std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

}  // namespace testsupport
