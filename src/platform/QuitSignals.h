#pragma once

#include <functional>

class QObject;

// SIGINT, SIGTERM and SIGHUP (Ctrl-C, `kill`, a desktop logout, a closed terminal or an ended
// session) call onSignal on the thread of parent's event loop, where the program can end the
// normal way: settings stored, devices closed, output complete. A SIGHUP ignored at start
// (`nohup`) stays ignored. The handlers stay until ResetQuitSignals.
void InstallQuitSignals(QObject* parent, std::function<void()> onSignal);
void ResetQuitSignals();
