#!/usr/bin/python3
"""The program on a Wayland compositor (weston, headless, on a private socket), as most
desktops run it: the window reaches the accessibility bus, names an A4 played into the
microphone, opens the violin tuning window for the stored violin and sounds a string through
its button's accessible action, and a SIGTERM stores the settings, one changed through the
window among them, and ends with 0.
Without X input it is driven as a screen reader user drives it: by accessible actions.

    wayland_session_test.py PROGRAM
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

VIOLIN = 2  # the stored instrument: with the violin, the tuning window opens at start
PROFILE = f"[Setting]\nInstrument={VIOLIN}\n"
VIOLIN_WINDOW = "Violin Pythagorean Tuning"


def button(window, name):
    return poll(f"the {name!r} button", lambda: find(window, desktop.pyatspi.ROLE_PUSH_BUTTON, name))


def stored(workdir, key):
    values = [line.split("=", 1)[1] for line in profile_text(workdir).splitlines() if line.startswith(key + "=")]
    return values[0] if values else None


def run(workdir):
    step("start the program on the Wayland compositor")
    main = start_program(workdir, "/e")
    check(os.path.exists(os.path.join(workdir, "weston.log")), "the compositor wrote no log")

    step("an A4 into the microphone: the note panel names it")
    wav = os.path.join(workdir, "a4.wav")
    write_wav(wav, 440.0, 8)
    player = start(["paplay", "-d", desktop.MIC_FEED, wav], desktop.ENV)
    poll("the note panel to read A4 for a 440 Hz tone", lambda: note_panel_text() == "A4")
    stop(player)

    step(f"the stored violin opens the '{VIOLIN_WINDOW}' window; its A4 button's action sounds A4")
    violin = poll(f"the '{VIOLIN_WINDOW}' window to appear", lambda: window_titled(VIOLIN_WINDOW))
    string_a = poll("its 'A4' string button", lambda: find(violin, desktop.pyatspi.ROLE_PUSH_BUTTON, "A4"))
    recording = Recording(os.path.join(workdir, "a4-string.raw"))
    press(string_a)
    time.sleep(1.5)
    press(button(violin, "Stop"))
    time.sleep(0.5)
    blocks = windows(recording.stop())
    heard = [sounding(b, 440.0) for b in blocks]
    check(sum(heard) * 0.05 >= 1.0, f"the A4 string sounded for {sum(heard) * 0.05:.2f} s of the 1.5 s it was on")
    check(not any(heard[-4:]), "the A4 string still sounds after Stop")

    step("the graph scrolled through its scroll bar's Increase action; kept at the end only")
    view = poll("the spectrum view", lambda: find(main, desktop.pyatspi.ROLE_FILLER, "Spectrum"))
    scroll = poll("the graph's scroll bar", lambda: find(view, desktop.pyatspi.ROLE_SCROLL_BAR))
    before = scroll.queryValue().currentValue
    action = scroll.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check("Increase" in names, f"the scroll bar offers {names}, no Increase")
    for _ in range(3):
        action.doAction(names.index("Increase"))
    moved = poll("the graph to scroll", lambda: scroll.queryValue().currentValue > before and
                 scroll.queryValue().currentValue)
    check(stored(workdir, "ScrollPos") == str(SCROLL_POS),
          f"the scroll position was stored before the end: {stored(workdir, 'ScrollPos')}")

    step("SIGTERM: the settings are stored and the program ends with 0")
    desktop.PROGRAM.send_signal(signal.SIGTERM)
    try:
        code = desktop.PROGRAM.wait(15)
    except Exception:
        raise Failure("the program did not end within 15 s after SIGTERM")
    check(code == 0, f"the program ended with status {code} after SIGTERM")
    check(stored(workdir, "ScrollPos") == str(int(moved)),
          f"the settings keep ScrollPos={stored(workdir, 'ScrollPos')}, not the {int(moved)} scrolled to")
    check(stored(workdir, "Instrument") == str(VIOLIN), f"the instrument stored is {stored(workdir, 'Instrument')}")
    check(stored(workdir, "Height") is not None, "the violin window's size was not stored when it closed")


if __name__ == "__main__":
    sys.exit(desktop.main(run, PROFILE, wayland=True))
