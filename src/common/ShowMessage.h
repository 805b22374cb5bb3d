#pragma once

#include <functional>
#include <string>

enum class MessageIcon { None, Warning };

// Every message box of the program goes through here. The windows install a handler that
// shows a modal box; console modes print to standard error (the default); tests record.
using MessageHandler = std::function<void(const std::string& text, MessageIcon icon)>;

void ShowMessage(const std::string& text, MessageIcon icon = MessageIcon::None);
// Installs a handler and returns the previous one; an empty handler restores the default.
MessageHandler SetMessageHandler(MessageHandler handler);

// One event that several devices each report (the sound server lost: the input and every
// output see it): its message is said once, until EndMessageEvent. Empty: none.
void SetOncePerEventMessage(std::string text);
// The event is over (the server answered again); its next report is said.
void EndMessageEvent();
