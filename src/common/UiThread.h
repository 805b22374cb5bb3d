#pragma once

#include <functional>

// The user-interface thread as the workers see it: they post work to it, or send work and
// wait until it has run. The windows (or a console front end) install the poster of their
// event loop; without one, posted work is dropped and sends return at once.
using UiPoster = std::function<void(std::function<void()>)>;

void SetUiThreadPoster(UiPoster poster);
void PostToUiThread(std::function<void()> task);
// Runs task on the user-interface thread and waits until it has run. Returns false without
// waiting when sends are cancelled (the program is ending), and ends a wait in progress
// when they become cancelled, so a worker can never hang on an interface that stopped.
bool SendToUiThread(std::function<void()> task);
void CancelUiThreadSends();
void ResumeUiThreadSends();
