#!/usr/bin/python3
"""The main window driven as a person with a mouse and a screen reader drives it: A4 and the
instrument from the settings bar with tones played into the microphone, reference tones from
the graph recorded from the speaker, the lock and fundamental windows, and the settings kept
after the close box.

    desktop_session_test.py PROGRAM
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

A4, C4, D4 = 48, 39, 41
NAME_Y = 283  # the note-name row (276..291)
MARKER_Y = 46  # the fundamental marker (38..54)
IN_TUNE_GREEN = (0, 128, 0)
OFF_ORANGE = (196, 96, 0)


def run(workdir):
    step('start the program on the private display and buses')
    main = start_program(workdir, "/e")
    view = spectrum_view(main)
    sx, sy, sw, sh = view
    check(sx > WINDOW[0] and sy >= WINDOW[1] and sw > note_x(A4) + 50,
          f"the spectrum view is at {view}, too small to show A4 at the stored scroll")

    step('settings bar: A4 = 442.5 Hz, tones into the microphone')
    bar_gone = show_settings_bar(view)
    choose(view, FREQUENCY_LIST, "442.5 (hz)")
    text_rect = (WINDOW[0] + NOTE_TEXT[0], WINDOW[1] + NOTE_TEXT[1], 200, NOTE_TEXT[3])
    for name, hz in (("in-tune", 442.5), ("8-cents-sharp", 442.5 * 2 ** (8 / 1200))):
        wav = os.path.join(workdir, f"{name}.wav")
        write_wav(wav, hz, 8)
        player = start(["paplay", "-d", desktop.MIC_FEED, wav], desktop.ENV)
        poll(f"the note panel to read A4 for a {hz:.2f} Hz tone", lambda: note_panel_text() == "A4")
        # Green while within 15 cents of A4: against 440 Hz the sharp tone would be 17.8 cents
        # off and orange, so green proves the new A4 is in use.
        poll(f"'A4' to show in green for a {hz:.2f} Hz tone against A4 = 442.5 Hz",
             lambda: IN_TUNE_GREEN in colours_in(screenshot(f"a4-{name}.png"), text_rect))
        check(OFF_ORANGE not in colours_in(screenshot(f"a4-{name}.png"), text_rect),
              "the note name is also orange, as if A4 were still 440 Hz")
        stop(player)

    step('the violin tuning window comes with the violin and goes with the guitar')
    choose(view, INSTRUMENT_LIST, "Violin")
    poll("the status bar to name the violin", lambda: "Violin" in instrument_shown())
    poll("the 'Violin Pythagorean Tuning' window to appear", lambda: window_titled("Violin Pythagorean Tuning"))
    screenshot("violin.png")
    choose(view, INSTRUMENT_LIST, "Guitar")
    poll("the status bar to name the guitar", lambda: "Guitar" in instrument_shown())
    poll("the 'Violin Pythagorean Tuning' window to go", lambda: not window_titled("Violin Pythagorean Tuning"))

    # Away from the bar it hides, and the graph's top rows answer the pointer again.
    xdotool("mousemove", sx + note_x(A4) + 10, sy + PLOT_Y)
    poll("the settings bar to hide after the pointer left it", bar_gone, limit=30)

    step('reference tones from the A4 line: a short press, then a latching one')
    tone_hz = 442.5
    x, y = sx + note_x(A4), sy + PLOT_Y
    xdotool("mousemove", x, y)
    recording = Recording(os.path.join(workdir, "short.raw"))
    time.sleep(0.5)
    xdotool("mousedown", 1)
    time.sleep(0.3)
    xdotool("mouseup", 1)
    time.sleep(2.5)
    blocks = windows(recording.stop())
    heard = [sounding(b, tone_hz) for b in blocks]
    check(any(heard), "a press on the A4 line sounded no 442.5 Hz tone on the speaker")
    check(not any(heard[-20:]), "the tone of a short press still sounds 2 s after the release")

    recording = Recording(os.path.join(workdir, "latched.raw"))
    xdotool("mousedown", 1)
    time.sleep(3.0)  # well past the 1.5 s that latch it
    xdotool("mouseup", 1)
    time.sleep(2.5)
    blocks = windows(recording.stop())
    heard = [sounding(b, tone_hz) for b in blocks]
    check(any(heard), "a long press on the A4 line sounded no 442.5 Hz tone")
    check(all(heard[-20:]), "the latched tone stopped after the release")
    # A short press elsewhere in the plot stops it.
    xdotool("mousemove", sx + note_x(A4) + 15 + 30 // 2, y)
    xdotool("click", 1)
    recording = Recording(os.path.join(workdir, "stopped.raw"))
    time.sleep(1.0)
    check(not any(sounding(b, tone_hz) for b in windows(recording.stop())[-10:]),
          "the latched tone went on after a click beside the lines")

    step('a note name opens Lock; the fundamental marker opens its window')
    xdotool("mousemove", sx + note_x(D4), sy + NAME_Y)
    xdotool("click", 1)
    lock = poll("the 'Lock' window to appear after a click on D4's name", lambda: window_titled("Lock"))
    screenshot("lock.png")
    locked = find(lock, desktop.pyatspi.ROLE_COMBO_BOX)
    check(locked is not None and locked.name == "D4", f"the Lock window shows {locked and locked.name!r}, not D4")

    xdotool("mousemove", sx + note_x(C4) + 1, sy + MARKER_Y)
    xdotool("click", 1)
    harmonics = poll("the 'Select Fundamental Tone' window to appear after a click on H",
                     lambda: window_titled("Select Fundamental Tone"))
    fundamental = poll("its list of notes", lambda: find(harmonics, desktop.pyatspi.ROLE_COMBO_BOX))
    check(fundamental.name == "C4", f"the fundamental list shows {fundamental.name!r}, not C4")
    up = poll("its '>' button", lambda: find(harmonics, desktop.pyatspi.ROLE_PUSH_BUTTON, ">"))
    press(up)
    poll("the fundamental to move up to #C/bD4",
         lambda: find(window_titled("Select Fundamental Tone"), desktop.pyatspi.ROLE_COMBO_BOX).name == "#C/bD4")
    screenshot("fundamental.png")

    step('close through the close box; the settings survive')
    close_program()
    profile = profile_text(workdir)
    check("FreqOfA4=4425" in profile.split(), f"the profile does not keep A4 = 442.5 Hz:\n{profile}")


if __name__ == "__main__":
    sys.exit(desktop.main(run))
