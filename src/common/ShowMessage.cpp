#include "common/ShowMessage.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {
std::mutex g_handlerLock;
MessageHandler g_handler;
}  // namespace

void ShowMessage(const std::string& text, MessageIcon icon) {
    MessageHandler handler;
    {
        std::lock_guard lock(g_handlerLock);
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
