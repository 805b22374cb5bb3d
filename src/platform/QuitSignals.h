#pragma once

#include <functional>

class QObject;

// SIGINT and SIGTERM (Ctrl-C, `kill`, a desktop logout) call onSignal on the thread of
// parent's event loop, where the program can end the normal way: settings stored, devices
// closed, output complete. The handlers stay until ResetQuitSignals.
void InstallQuitSignals(QObject* parent, std::function<void()> onSignal);
void ResetQuitSignals();
