#!/usr/bin/python3
"""The window with the precise detector, read as a screen reader reads it: notes played into
the microphone one after another, each after a moment of silence, are named by the note
panel, and the silence between them names none.

    precise_panel_test.py PROGRAM

With MELVANE_PANEL_ONSET_FIGURE=FILE it also writes, for each note, how long after its
first sample was due at the player the panel first named it (a figure, not checked here).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

NOTES = (("A4", 440.0), ("C5", 523.25), ("E4", 329.63), ("G4", 392.0), ("D5", 587.33))
SILENCE_S = 1.5
NOTE_S = 1.5


def write_sequence(path):
    """Silence, a note, silence, the next note, ...: mono 16-bit at 44100 Hz."""
    import math
    import struct
    import wave
    frames = bytearray()
    for _, hz in NOTES:
        frames += b"\0\0" * int(SILENCE_S * 44100)
        for n in range(int(NOTE_S * 44100)):
            t = n / 44100.0
            v = 9000 * (math.sin(2 * math.pi * hz * t) + 0.5 * math.sin(4 * math.pi * hz * t))
            frames += struct.pack("<h", int(v))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(bytes(frames))


def run(workdir):
    step("start the program with the precise detector")
    start_program(workdir)
    poll("the note panel to be on the accessibility bus", lambda: note_panel_text() is not None)
    wav = os.path.join(workdir, "sequence.wav")
    write_sequence(wav)

    step("notes after silence into the microphone: the panel names each, and nothing between")
    started = time.monotonic()
    player = start(["paplay", "-d", desktop.MIC_FEED, wav], desktop.ENV)
    figures = []
    for k, (name, _) in enumerate(NOTES):
        due = started + SILENCE_S + k * (SILENCE_S + NOTE_S)
        if k > 0:
            poll(f"the panel to name nothing in the silence before {name}",
                 lambda: note_panel_text() == "", limit=10, interval=0.005)
        poll(f"the note panel to read {name}", lambda: note_panel_text() == name, limit=10,
             interval=0.005)
        figures.append((name, (time.monotonic() - due) * 1000.0))
    stop(player)
    figure_file = os.environ.get("MELVANE_PANEL_ONSET_FIGURE")
    if figure_file:
        with open(figure_file, "w") as f:
            for name, ms in figures:
                f.write(f"{name} {ms:.1f}\n")
    close_program()


if __name__ == "__main__":
    sys.exit(main(run, profile="[Setting]\nPreciseDetection=1\n"))
