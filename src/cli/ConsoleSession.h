#pragma once

#include <QObject>

#include <optional>

// What every console front end over the real devices needs: the event loop as the
// interface thread, the real audio devices, Ctrl-C, SIGTERM and SIGHUP ending the loop cleanly, and
// an optional time limit. Undone in the destructor.
class ConsoleSession : public QObject {
public:
    explicit ConsoleSession(std::optional<double> seconds);
    ~ConsoleSession() override;

    // Runs the event loop until Quit, the time limit or a signal.
    void Exec();
    void Quit();
    // Ends the loop `seconds` from now (for a limit that counts from a later start).
    void StartTimeLimit(double seconds);
};
