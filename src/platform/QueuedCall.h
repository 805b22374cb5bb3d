#pragma once

#include <functional>

class QObject;

// Runs task later on the thread of receiver, from its event loop (a queued call).
void PostQueued(QObject* receiver, std::function<void()> task);
