#!/usr/bin/python3
"""The practice windows of the settings bar, driven as a person with a mouse and a screen
reader drives them: a pentatonic scale exercise played into the microphone in time, each note
a few cents off, judged row by row with the average at the end, once more with one wrong note;
and the count-down timer, whose alarm is recorded from the speaker and silenced with a click.

    practice_windows_test.py PROGRAM
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

# The bar's buttons, centres in the view's pixels (dialog units of the bar's layout).
SCALE_TRAINING_BUTTON = (600, 21)
TIMER_BUTTON = (579, 41)

# Pentatonic A: the exercise's twelve notes (A4 = 48) and the cents each is played off by.
PENTATONIC_A = [36, 38, 40, 43, 45, 48, 50, 52, 55, 57, 60, 62]
OFFSETS = [4, -6, 3, -2, 7, -5, 2, -8, 5, -3, 6, -4]
# Start counts down 3 s; note n sounds at 4 + 3n s and is judged at 6 + 3n s.
FIRST_JUDGEMENT = 6.0
STEP = 3.0
ALARM_HZ = 880.0


def role(name):
    return getattr(desktop.pyatspi, name)


def pick(combo, text):
    """Open a list, type the item, Enter: as a person does."""
    xdotool("mousemove", *centre(extents(combo)))
    xdotool("click", 1)
    time.sleep(0.5)  # the pop-up list takes the keyboard once it is mapped
    xdotool("type", "--delay", 30, text)
    xdotool("key", "Return")


def hz(note, cents=0.0):
    return 440.0 * 2 ** ((note - 48) / 12 + cents / 1200)


def write_exercise(path, notes, offsets):
    """What a violinist plays: each note from 1.4 s before its judgement to 1.4 s after."""
    samples = array.array("h")
    total = FIRST_JUDGEMENT + STEP * len(notes) + 1.0
    spans = [(FIRST_JUDGEMENT + STEP * n - 1.4, FIRST_JUDGEMENT + STEP * n + 1.4, hz(note, c))
             for n, (note, c) in enumerate(zip(notes, offsets))]
    phase = 0.0
    for i in range(int(total * RATE)):
        t = i / RATE
        tone = next((f for a, b, f in spans if a <= t < b), None)
        if tone is None:
            samples.append(0)
            phase = 0.0
            continue
        phase += 2 * math.pi * tone / RATE
        v = math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.3 * math.sin(3 * phase)
        samples.append(int(9000 * v / 1.8))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def rows_of(window):
    """The result of every row of the exercise list, as a screen reader reads the rows."""
    notes = find(window, role("ROLE_LIST"), "Notes")
    rows = []
    for row in children(notes) if notes else []:
        try:
            row.clearCache()  # results change after the row was first seen
        except Exception:
            pass
        rows.append(row.name)
    return rows


def status_text(window):
    """The text under the list: the countdown, then nothing, then the final text."""
    status = find(window, role("ROLE_LABEL"), test=lambda n: extents(n)[1] > extents(window)[1] + 380)
    return text_of(status) if status else None


def final_text(window):
    text = status_text(window)
    return text if text and (text.startswith("Average") or text == "NG") else None


def exercise(workdir, window, name, notes, offsets):
    wav = os.path.join(workdir, f"{name}.wav")
    write_exercise(wav, notes, offsets)
    start_button = poll("the 'Start' button", lambda: find(window, role("ROLE_PUSH_BUTTON"), "Start"))
    press(start_button)
    player = start(["paplay", "-d", desktop.MIC_FEED, wav], desktop.ENV)
    # The last exercise's final text stays until the countdown replaces it.
    poll("the countdown to show", lambda: status_text(window) in ("3", "2", "1"))
    final = poll("the exercise's final text", lambda: final_text(window),
                 limit=FIRST_JUDGEMENT + STEP * len(notes) + 10)
    stop(player)
    rows = rows_of(window)
    screenshot(f"{name}.png")
    return final, rows


def scale_training(workdir, view):
    step('"Violin Scale Training" from the bar; pentatonic A')
    click_in_view(view, SCALE_TRAINING_BUTTON)
    window = poll("the 'Violin Scale Training' window", lambda: window_titled("Violin Scale Training"))
    combos = sorted((c for c in walk(window) if c.getRole() == role("ROLE_COMBO_BOX")),
                    key=lambda c: extents(c)[1])
    check(len(combos) == 2, f"expected the key and scale lists, found {len(combos)}")
    key, scale = combos
    pick(scale, "5")
    poll("the scale list to show '5 NOtes'", lambda: find(window, role("ROLE_COMBO_BOX"), test=lambda n: n.name == "5 NOtes"))
    pick(key, "A")
    poll("the list to show the twelve notes of pentatonic A", lambda: len(rows_of(window)) == 12)

    step("every note played a few cents off: each row its cents, the average at the end")
    final, rows = exercise(workdir, window, "pentatonic-a", PENTATONIC_A, OFFSETS)
    cents = []
    for n, (row, offset) in enumerate(zip(rows, OFFSETS)):
        check(row.endswith("(cent)"), f"row {n} reads {row!r}, not a judged deviation")
        value = int(row.split(":")[-1].split()[0])
        check(abs(value - offset) <= 2, f"row {n} reads {value} cents for a note played {offset} cents off")
        cents.append(value)
    expected = f"Average {sum(abs(c) for c in cents) // 12} (cent)"
    check(final == expected, f"the final text is {final!r}, not {expected!r}")

    step("the same with the sixth note a semitone high: that row '(NG)', the end 'NG'")
    wrong = list(PENTATONIC_A)
    wrong[5] += 1
    final, rows = exercise(workdir, window, "one-wrong", wrong, OFFSETS)
    check(rows[5].endswith("(NG)"), f"the wrong note's row reads {rows[5]!r}")
    check(all(r.endswith("(cent)") for i, r in enumerate(rows) if i != 5),
          f"right notes lost their cents: {rows}")
    check(final == "NG", f"the final text is {final!r}, not 'NG'")
    ask_to_close("Violin Scale Training")
    poll("the window to go", lambda: not window_titled("Violin Scale Training"))


def timer(workdir, view):
    step('"Timer" from the bar; 0 h 0 min 3 s: the alarm sounds A5 after 3 s')
    click_in_view(view, TIMER_BUTTON)
    window = poll("the 'Timer' window", lambda: window_titled("Timer"))
    combos = sorted((c for c in walk(window) if c.getRole() == role("ROLE_COMBO_BOX")),
                    key=lambda c: extents(c)[0])
    check(len(combos) == 3, f"expected the hours, minutes and seconds lists, found {len(combos)}")
    hours, _, seconds = combos
    pick(hours, "0")
    pick(seconds, "3")
    poll("the lists to read 0 and 3", lambda: [c.name for c in sorted(
        (c for c in walk(window_titled("Timer")) if c.getRole() == role("ROLE_COMBO_BOX")),
        key=lambda c: extents(c)[0])] == ["0", "0", "3"])
    indicator = poll("the count-down indicator",
                     lambda: find(window, role("ROLE_PUSH_BUTTON"),
                                  test=lambda n: n.name not in ("Start", "Pause", "Restart")))
    recording = Recording(os.path.join(workdir, "alarm.raw"))
    # Samples recorded before the press: the count starts there.
    at_press = os.path.getsize(recording.path) // 2
    press(find(window, role("ROLE_PUSH_BUTTON"), "Start"))
    time.sleep(5.0)
    press(indicator)
    time.sleep(1.5)
    samples = recording.stop()
    blocks = windows(samples)
    heard = [sounding(b, ALARM_HZ) for b in blocks]
    check(any(heard), "no 880 Hz alarm was recorded from the speaker")
    after = heard.index(True) * 0.05 - at_press / RATE
    check(2.5 <= after <= 4.0, f"the alarm began {after:.2f} s after Start, not 3 s")
    check(not any(heard[-20:]), "the alarm still sounds after a click on the indicator")
    screenshot("timer.png")
    ask_to_close("Timer")
    poll("the window to go", lambda: not window_titled("Timer"))


def run(workdir):
    step("start the program on the private display and buses")
    main_window = start_program(workdir, "/e")
    view = spectrum_view(main_window)
    check(view[2] > SCALE_TRAINING_BUTTON[0] + 70, f"the spectrum view is at {view}, too narrow for the bar")
    bar_gone = show_settings_bar(view)
    timer(workdir, view)
    # The bar hides once the pointer has been away from it long enough; then it is called again.
    xdotool("mousemove", view[0] + 300, view[1] + PLOT_Y)
    poll("the settings bar to hide", bar_gone, limit=30)
    show_settings_bar(view)
    scale_training(workdir, view)
    close_program()


if __name__ == "__main__":
    sys.exit(desktop.main(run))
