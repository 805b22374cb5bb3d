/*
 * Routes message text to the installed handler or standard error, dropping repeats of one chosen
 * text until its event ends.
 */
#include "common/ShowMessage.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_handlerLock;
MessageHandler g_handler;
std::string g_onceText;
bool g_onceSaid = false;
}  // namespace

void ShowMessage(const std::string& text, MessageIcon icon) {
    MessageHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
        if (!g_onceText.empty() && text == g_onceText) {
            if (g_onceSaid) return;
            g_onceSaid = true;
        }
        // Copied out so the handler runs unlocked; one that called ShowMessage again would
        // otherwise deadlock.
        handler = g_handler;
    }
    if (handler) {
        handler(text, icon);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(g_handlerLock);
    return std::exchange(g_handler, std::move(handler));
}

void SetOncePerEventMessage(std::string text) {
    std::lock_guard lock(g_handlerLock);
    // g_onceSaid is left alone, so a new text set mid-event stays silent if the old one was said.
    g_onceText = std::move(text);
}

void EndMessageEvent() {
    std::lock_guard lock(g_handlerLock);
    g_onceSaid = false;
}
