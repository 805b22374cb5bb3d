"""Renders notes with fluidsynth for the bench and check scripts: one place for the sound fonts,
the MIDI file writer and the call to the synthesizer."""
import os
import struct
import subprocess

# The General MIDI sound fonts the set-up installs, those present.
FONTS = [f for f in ("/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3",
                     "/usr/share/sounds/sf2/TimGM6mb.sf2") if os.path.exists(f)]

TICKS_PER_QUARTER = 480  # at the default 120 beats a minute: 960 ticks a second


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def ticks(seconds):
    return int(round(seconds * 2 * TICKS_PER_QUARTER))


def write_midi_ticks(path, program, timed, end_tick, all_off=True):
    """One track: the program at 0, then (tick, message bytes) in time order, then (all notes
    off and) the track's end at end_tick."""
    events, last = bytearray(vlq(0) + bytes([0xC0, program])), 0
    for tick, msg in timed:
        events += vlq(tick - last) + msg
        last = tick
    end = max(last, end_tick)
    events += vlq(end - last) + (bytes([0xB0, 123, 0]) + vlq(0) if all_off else b"") + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_QUARTER))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + events)


def write_midi(path, program, timed, end_seconds, all_off=True):
    """The same with times in seconds."""
    write_midi_ticks(path, program, [(ticks(when), msg) for when, msg in timed], ticks(end_seconds),
                     all_off)


def render(font, mid, wav, rate=44100, effects=True):
    """effects=False: without the font's reverb and chorus."""
    dry = [] if effects else ["-R", "0", "-C", "0"]
    subprocess.run(["fluidsynth", "-ni", "-g", "1"] + dry + ["-r", str(rate), "-F", wav, "-T", "wav", font, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
