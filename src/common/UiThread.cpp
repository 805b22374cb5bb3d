/*
 * Hands tasks to the installed poster; sends also block on a shared condition variable until their
 * task finishes or sends are cancelled.
 */
#include "common/UiThread.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_ran;
UiPoster g_poster;
bool g_cancelled = false;

}  // namespace

void SetUiThreadPoster(UiPoster poster) {
    std::lock_guard lock(g_lock);
    g_poster = std::move(poster);
}

void PostToUiThread(std::function<void()> task) {
    UiPoster poster;
    {
        std::lock_guard lock(g_lock);
        poster = g_poster;
    }
    if (poster) poster(std::move(task));
}

bool SendToUiThread(std::function<void()> task) {
    UiPoster poster;
    {
        std::lock_guard lock(g_lock);
        if (g_cancelled || !g_poster) return false;
        poster = g_poster;
    }
    // Shared ownership, because the task may run after a cancelled wait has returned and this
    // frame is gone.
    auto done = std::make_shared<bool>(false);
    poster([task = std::move(task), done] {
        task();
        {
            // Set under the waiter's lock, so the notification cannot fall between its check and
            // its sleep.
            std::lock_guard lock(g_lock);
            *done = true;
        }
        g_ran.notify_all();
    });
    std::unique_lock lock(g_lock);
    g_ran.wait(lock, [&] { return *done || g_cancelled; });
    // False here means cancelled before completion; the posted task may still run later.
    return *done;
}

void CancelUiThreadSends() {
    {
        std::lock_guard lock(g_lock);
        g_cancelled = true;
    }
    g_ran.notify_all();
}

void ResumeUiThreadSends() {
    std::lock_guard lock(g_lock);
    g_cancelled = false;
}
