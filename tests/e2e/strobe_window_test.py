#!/usr/bin/python3
"""The strobe as a screen reader meets it: started from the settings in the meter's place,
named "Strobe" with a track "Partial 1" ... "Partial 4", each telling its partial's cents
while a tone plays into the microphone; "Strobe" in the Set window takes it away again, the
needle comes back, and the settings keep the choice.

    strobe_window_test.py PROGRAM
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

SET_BUTTON = (455, 42)  # the settings bar's "Set", from the spectrum view's corner
CENTS = re.compile(r"[+-]\d+\.\d")


def named(root, name):
    return next((n for n in walk(root) if n is not None and n.name == name and showing(n)), None)


def strobe():
    main = window_titled("Tuner Melvane")
    return main and named(main, "Strobe")


def checked(node):
    return node.getState().contains(desktop.pyatspi.STATE_CHECKED)


def run(workdir):
    step("start the program with the strobe stored on")
    main = start_program(workdir)
    shown = poll("the strobe named 'Strobe' in the note panel", strobe)
    x, y = window_origin()
    check(extents(shown) == (x + METER[0], y + METER[1], METER[2], METER[3]),
          f"the strobe is at {extents(shown)}, not in the meter's place")
    check(meter_reading() is None, "the needle meter shows beside the strobe")
    for k in range(1, 5):
        poll(f"the track 'Partial {k}'", lambda: named(strobe(), f"Partial {k}"))
    check(named(strobe(), "Partial 5") is None, "a fifth track shows of four")

    step("an A4 with three partials into the microphone: the first three tracks tell their cents")
    tone = os.path.join(workdir, "a4.wav")
    write_wav(tone, 440.0, 15)
    player = start(["paplay", "-d", desktop.MIC_FEED, tone], desktop.ENV)
    poll("the note panel to read A4", lambda: note_panel_text() == "A4", limit=20)
    for k in range(1, 4):
        poll(f"'Partial {k}' to tell its cents",
             lambda: CENTS.fullmatch(named(strobe(), f"Partial {k}").description or ""))
    screenshot("strobe.png")

    step('"Strobe" off in the Set window: the needle is back, and the settings keep it')
    view = spectrum_view(main)
    show_settings_bar(view)
    click_in_view(view, SET_BUTTON)
    window = poll("the 'Set' window to appear", lambda: window_titled("Set"))
    box = poll("its 'Strobe' check box", lambda: find(window, desktop.pyatspi.ROLE_CHECK_BOX, "Strobe"))
    check(checked(box), "'Strobe' is off although the settings chose it")
    poll("the Partials line to give B",
         lambda: find(window_titled("Set"), desktop.pyatspi.ROLE_LABEL,
                      test=lambda n: text_of(n).startswith("Partials: B = ")))
    press(box)
    poll("the strobe to go", lambda: strobe() is None)
    poll("the needle meter to be back", lambda: meter_reading() is not None)
    poll("the settings to keep Strobe=0", lambda: profile_values(workdir, "Setting").get("Strobe") == "0")
    stop(player)
    ask_to_close("Set")
    poll("the 'Set' window to go", lambda: not window_titled("Set"))
    close_program()


if __name__ == "__main__":
    sys.exit(desktop.main(run, profile="[Setting]\nStrobe=1\n"))
