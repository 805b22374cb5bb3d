#!/usr/bin/python3
"""The History view and the Notes window, driven as a person with a mouse and a screen reader
drives them: "History" in the Set window puts the view under the spectrum and is kept in the
settings; a melody played into the microphone is listed in the Notes window by note name and
count; "Save…" with a name typed into the file chooser writes the results and the notes as
CSV files that parse, with the columns of --analyze and --notes.

    notes_window_test.py PROGRAM
"""

import csv
import math
import os
import struct
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

# The bar's buttons, centres in the view's pixels (dialog units of the bar's layout).
SET_BUTTON = (455, 42)
NOTES_BUTTON = (694, 40)
NOTES_WINDOW = "Notes of the Session"
MELODY = (("A4", 440.0), ("C5", 523.25), ("E5", 659.26), ("A4", 440.0))
RESULT_COLUMNS = ["block", "time_s", "end_s", "frequency_hz", "note_index", "note", "cents"]
NOTE_COLUMNS = ["start_s", "end_s", "note_index", "note", "cents", "spread_cents", "vibrato_hz",
                "vibrato_cents", "level_db"]


def write_melody(path):
    """Each note for a second after half a second of silence, then silence."""
    frames = bytearray()
    for _, hz in MELODY:
        frames += b"\0\0" * int(0.5 * 44100)
        for n in range(44100):
            t = n / 44100.0
            v = 9000 * (math.sin(2 * math.pi * hz * t) + 0.4 * math.sin(4 * math.pi * hz * t))
            frames += struct.pack("<h", int(v))
    frames += b"\0\0" * 44100
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(bytes(frames))


def table_rows(window):
    """The Notes window's rows as a screen reader reads its table: a list of cell texts."""
    table = find(window, desktop.pyatspi.ROLE_TABLE, NOTES_WINDOW)
    if not table:
        return None
    cells = table.queryTable()
    return [[text_of(cells.getAccessibleAt(r, c)) for c in range(cells.nColumns)]
            for r in range(cells.nRows)]


def column_names(window):
    table = find(window, desktop.pyatspi.ROLE_TABLE, NOTES_WINDOW).queryTable()
    return [table.getColumnDescription(c) or text_of(table.getColumnHeader(c))
            for c in range(table.nColumns)]


def history_shown(main):
    node = next((n for n in walk(main) if n.name == "History"), None)
    return node is not None and showing(node)


def run(workdir):
    main = start_program(workdir)
    view = spectrum_view(main)
    check(not history_shown(main), "the History view shows before it was chosen")

    step('"History" in the Set window: the view appears under the spectrum, and is kept')
    show_settings_bar(view)
    click_in_view(view, SET_BUTTON)
    poll("the 'Set' window to appear", lambda: window_titled("Set"))
    box = poll("its 'History' check box",
               lambda: find(window_titled("Set"), desktop.pyatspi.ROLE_CHECK_BOX, "History"))
    press(box)
    poll("the History view to show", lambda: history_shown(window_titled("Tuner Melvane")))
    poll("the settings to keep History=1", lambda: "History=1" in profile_text(workdir))
    history = next(n for n in walk(window_titled("Tuner Melvane")) if n.name == "History")
    hx, hy, hw, _ = extents(history)
    sx, sy, sw, sh = spectrum_view(window_titled("Tuner Melvane"))
    check(hy >= sy + sh - 1 and abs(hx - sx) <= 1 and abs(hw - sw) <= 1,
          f"the History view at {extents(history)} is not under the spectrum at {(sx, sy, sw, sh)}")
    ask_to_close("Set")
    poll("the 'Set' window to go", lambda: not window_titled("Set"))

    step('"Notes" opens the Notes window; a melody into the microphone is listed in it')
    view = spectrum_view(window_titled("Tuner Melvane"))
    show_settings_bar(view)
    click_in_view(view, NOTES_BUTTON)
    window = poll(f"the '{NOTES_WINDOW}' window to appear", lambda: window_titled(NOTES_WINDOW))
    check(column_names(window) == ["Note", "Played", "Mean (cents)", "Spread (cents)", "Vibrato (Hz)",
                                   "Vibrato (± cents)"], f"the table's columns are {column_names(window)}")
    melody = os.path.join(workdir, "melody.wav")
    write_melody(melody)
    player = start(["paplay", "-d", desktop.MIC_FEED, melody], desktop.ENV)

    def listed():
        rows = table_rows(window_titled(NOTES_WINDOW)) or []
        return sorted((r[0], r[1]) for r in rows) == [("A4", "2"), ("C5", "1"), ("E5", "1")] and rows
    rows = poll("the Notes window to list A4 twice, C5 and E5", listed, limit=30)
    for row in rows:
        check(abs(float(row[2])) < 3.0, f"the mean deviation of {row[0]} reads {row[2]}")
    screenshot("notes.png")
    stop(player)

    step('"Save…": a name typed into the file chooser; the two files parse')
    press(poll("the 'Save…' button", lambda: find(window_titled(NOTES_WINDOW), desktop.pyatspi.ROLE_PUSH_BUTTON,
                                                 "Save…")))
    known = {"Tuner Melvane", NOTES_WINDOW}
    chooser, field = poll("the file chooser to appear", lambda: file_chooser(known))
    xdotool("mousemove", *centre(extents(field)))
    xdotool("click", 1)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 20, os.path.join(workdir, "session.csv"))
    xdotool("key", "Return")
    poll("the file chooser to close", lambda: not file_chooser(known))
    notes_file = os.path.join(workdir, "session-notes.csv")
    results_file = os.path.join(workdir, "session-results.csv")
    poll("both files to be written", lambda: os.path.exists(notes_file) and os.path.exists(results_file))
    with open(notes_file, newline="") as f:
        notes = list(csv.reader(f))
    check(notes[0] == NOTE_COLUMNS, f"the notes file's columns are {notes[0]}")
    check([n[3] for n in notes[1:]] == [name for name, _ in MELODY],
          f"the notes file names {[n[3] for n in notes[1:]]}")
    with open(results_file, newline="") as f:
        results = list(csv.reader(f))
    check(results[0] == RESULT_COLUMNS, f"the results file's columns are {results[0]}")
    check(len(results) > 150 and all(len(r) == len(RESULT_COLUMNS) for r in results),
          f"the results file has {len(results)} rows")
    check(sum(r[5] == "C5" for r in results[1:]) > 20, "the results file has few C5 rows")
    ask_to_close(NOTES_WINDOW)
    poll(f"the '{NOTES_WINDOW}' window to go", lambda: not window_titled(NOTES_WINDOW))
    close_program()


if __name__ == "__main__":
    sys.exit(desktop.main(run, "[Setting]\nPreciseDetection=1\n"))
