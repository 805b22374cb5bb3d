#pragma once

#include <functional>

// When the display goes away (a logout, an X server or a Wayland compositor that ended), the
// window system's plugin ends the program: exit() from inside the event loop (X11), or a
// warning and _exit() (Wayland). The
// destructors of statics would then run while the audio and analysis threads still do, and
// nothing the exit stores would be stored. Armed while the window runs, an exit that is not
// the program's own runs the exit's stores, says so in one line and ends with status 1 before
// any static is destroyed.
class DisplayLoss {
public:
    // onLoss runs on the thread that called exit(); it must not need the display. The first
    // call registers the handler; later calls replace onLoss.
    static void Arm(std::function<void()> onLoss);
    // The program ends by itself from here on.
    static void Disarm();

    static constexpr char kMessage[] = "The display connection was lost; settings were stored.";
    static constexpr char kUnstoredMessage[] =
        "The display connection was lost; settings could not be stored.";
};
