#!/usr/bin/python3
"""The tool windows of the settings bar, driven as a person with a mouse and a screen reader
drives them: the metronome (clicks recorded from the speaker, tempo kept in the settings),
the recording-level window with the pitch detector's choice (noise and a tone played into the
microphone), the file player with a file chosen in the file chooser and one dropped from
a file manager, each heard by the tuner as a note, and the tuning window (a temperament, a
transposing instrument and another A4, each checked with a tone into the microphone).

    tool_windows_test.py PROGRAM

MELVANE_DRAG_SOURCE names the program that plays the file manager's part in the drop.
"""

import math
import os
import re
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

# The bar's buttons, centres in the view's pixels (dialog units of the bar's layout).
METRONOME_BUTTON = (455, 21)
SET_BUTTON = (455, 42)
MP3_BUTTON = (515, 21)
TUNING_BUTTON = (644, 40)

# Stored out of range on purpose: the metronome must bring them into 30..300 and 0..6. The
# precise detector is chosen from the start, so "Set" must show what start-up read.
PROFILE = "[Metronome]\nTempo=500\nRhythm=-2\n[Setting]\nPreciseDetection=1\n"
PRECISE = "Precise detection"


def button(window, name):
    return poll(f"the {name!r} button", lambda: find(window, desktop.pyatspi.ROLE_PUSH_BUTTON, name))


def enabled(node):
    return node.getState().contains(desktop.pyatspi.STATE_SENSITIVE)


def click_onsets(samples, threshold=3000, quiet=0.05):
    """Sample indices where a click starts: loud after at least `quiet` seconds of near-silence."""
    onsets, last_loud = [], None
    gap = int(RATE * quiet)
    for i, x in enumerate(samples):
        if abs(x) >= threshold:
            if last_loud is None or i - last_loud > gap:
                onsets.append(i)
            last_loud = i
    return onsets


def metronome(workdir, view):
    step('"Metronome" from the bar: 500 and -2 stored become 300 and meter "1"')
    click_in_view(view, METRONOME_BUTTON)
    window = poll("the 'Metronome' window to appear", lambda: window_titled("Metronome"))
    display = poll("the tempo display", lambda: find(window, desktop.pyatspi.ROLE_TEXT))
    check(text_of(display) == "300", f"the tempo display reads {text_of(display)!r}, not 300")
    poll("the clamped tempo and meter to be written back",
         lambda: profile_values(workdir, "Metronome") == {"Tempo": "300", "Rhythm": "0"})
    screenshot("metronome.png")

    step("Start: clicks 0.2 s apart on the speaker")
    recording = Recording(os.path.join(workdir, "clicks.raw"))
    press(button(window, "Start"))
    time.sleep(3.0)
    press(button(window, "Stop"))
    time.sleep(0.5)
    samples = recording.stop()
    onsets = click_onsets(samples)
    check(len(onsets) >= 10, f"only {len(onsets)} clicks were heard in 3 s at 300 beats per minute")
    gaps = [b - a for a, b in zip(onsets, onsets[1:])]
    beat = RATE * 60 // 300
    check(abs(statistics.median(gaps) - beat) <= RATE // 1000,
          f"clicks are {statistics.median(gaps) / RATE:.4f} s apart, not 0.2 s")
    check(min(gaps) > beat * 0.9, f"two clicks only {min(gaps) / RATE:.4f} s apart")
    tail = samples[-RATE // 4:]
    check(max(abs(x) for x in tail) < 3000, "the metronome still clicks after Stop")

    step('"-" makes 299, and the settings keep 299 and 0')
    press(button(window, "-"))
    poll("the tempo display to read 299", lambda: text_of(display) == "299")
    poll("the settings to keep tempo 299 and meter 0",
         lambda: profile_values(workdir, "Metronome") == {"Tempo": "299", "Rhythm": "0"})
    ask_to_close("Metronome")
    poll("the 'Metronome' window to go", lambda: not window_titled("Metronome"))


def precise_box():
    return find(window_titled("Set"), desktop.pyatspi.ROLE_CHECK_BOX, PRECISE)


def checked(node):
    return node.getState().contains(desktop.pyatspi.STATE_CHECKED)


def into_microphone(path):
    return start(["paplay", "-d", desktop.MIC_FEED, path], desktop.ENV)


def precise_detection(workdir):
    step(f'"{PRECISE}" is on, as the settings file started the program')
    box = poll(f"the '{PRECISE}' check box", precise_box)
    check(checked(box), f"'{PRECISE}' is off although the settings chose it")

    step("noise into the microphone: the note panel names nothing, the meter shows no number")
    noise = os.path.join(workdir, "noise.wav")
    subprocess.run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", noise, "synth", "5", "whitenoise",
                    "norm", "-30"], check=True, timeout=30)
    player = into_microphone(noise)
    time.sleep(1.5)  # the analysis hears noise alone by now
    for _ in range(10):
        shown = (note_panel_text(), meter_reading())
        check(shown == ("", ""), f"while noise plays the note panel and the meter show {shown}")
        time.sleep(0.2)
    stop(player)

    step("a steady A4 3.6 cents sharp: the meter reads it to a tenth of a cent")
    tone = os.path.join(workdir, "a4-sharp.wav")
    write_wav(tone, 440.0 * 2 ** (3.6 / 1200), 12)
    player = into_microphone(tone)

    def settled_tenths():
        shown = meter_reading() or ""
        match = re.fullmatch(r"([+-]\d+\.\d) cents", shown)
        return match and abs(float(match.group(1)) - 3.6) <= 1.0 and shown
    shown = poll("the meter to read about +3.6 with one decimal", settled_tenths, limit=20)
    check(note_panel_text() == "A4", f"the note panel reads {note_panel_text()!r} with the meter at {shown!r}")
    screenshot("precise.png")

    step(f'"{PRECISE}" off: whole cents again, and the settings keep the choice')
    press(precise_box())
    poll(f"'{PRECISE}' to be off", lambda: not checked(precise_box()))
    poll("the settings to keep PreciseDetection=0",
         lambda: profile_values(workdir, "Setting").get("PreciseDetection") == "0")
    poll("the meter to read whole cents", lambda: re.fullmatch(r"-?\d+ cents", meter_reading() or ""))
    stop(player)


def recording_level(workdir, view):
    step('"Set" opens the recording-level window with "3D"')
    click_in_view(view, SET_BUTTON)
    window = poll("the 'Set' window to appear", lambda: window_titled("Set"))
    three_d = poll("its '3D' check box", lambda: find(window, desktop.pyatspi.ROLE_CHECK_BOX, "3D"))
    was = three_d.getState().contains(desktop.pyatspi.STATE_CHECKED)
    press(three_d)
    poll("'3D' to change state",
         lambda: find(window_titled("Set"), desktop.pyatspi.ROLE_CHECK_BOX, "3D").getState().contains(
             desktop.pyatspi.STATE_CHECKED) != was)
    screenshot("set.png")
    press(find(window_titled("Set"), desktop.pyatspi.ROLE_CHECK_BOX, "3D"))
    precise_detection(workdir)
    ask_to_close("Set")
    poll("the 'Set' window to go", lambda: not window_titled("Set"))


def play_and_hear(player, note, what):
    play = button(player, "PLAY")
    poll(f"PLAY to be enabled after {what}", lambda: enabled(play))
    press(play)
    poll(f"the note panel to read {note} while {what} plays", lambda: note_panel_text() == note, limit=20)
    press(button(player, "STOP"))


def player(workdir, view):
    step('"MP3" opens the player; OPEN, the file chooser, PLAY: the tuner hears E4')
    click_in_view(view, MP3_BUTTON)
    window = poll("the 'MP3 Player' window to appear", lambda: window_titled("MP3 Player"))
    for name in ("PLAY", "PAUSE", "STOP"):
        check(not enabled(button(window, name)), f"{name} is enabled before a file is open")
    e4 = os.path.join(workdir, "e4.wav")
    write_wav(e4, 329.63, 10)
    press(button(window, "OPEN"))
    chooser, field = poll("the file chooser to appear",
                          lambda: file_chooser({"Tuner Melvane", "MP3 Player"}))
    screenshot("file-chooser.png")
    xdotool("mousemove", *centre(extents(field)))
    xdotool("click", 1)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 20, e4)
    xdotool("key", "Return")
    poll("the file chooser to close", lambda: not file_chooser({"Tuner Melvane", "MP3 Player"}))
    play_and_hear(window, "E4", "the chosen file")

    step("a file dropped from a file manager opens in the player: the tuner hears G4")
    g4 = os.path.join(workdir, "g4.wav")
    write_wav(g4, 392.0, 10)
    a3 = os.path.join(workdir, "a3.wav")
    write_wav(a3, 220.0, 10)
    target = centre(extents(window))
    source = start([os.environ["MELVANE_DRAG_SOURCE"], "40", "860", g4, a3], desktop.ENV,
                   stdout=subprocess.PIPE, text=True)
    poll("the file manager's window to appear",
         lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Drag Source$"], env=desktop.ENV,
                                capture_output=True, timeout=30).stdout.strip(), limit=20)
    time.sleep(0.5)
    xdotool("mousemove", 100, 900)
    xdotool("mousedown", 1)
    x, y = 100, 900
    for i in range(1, 21):
        xdotool("mousemove", x + (target[0] - x) * i // 20, y + (target[1] - y) * i // 20)
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", 1)
    ready, _, _ = select.select([source.stdout], [], [], 15)
    check(ready, "the drag did not end within 15 s")
    answer = source.stdout.readline().strip()
    check(answer == "dropped", f"the player did not take the dropped files ({answer!r})")
    play_and_hear(window, "G4", "the dropped file (the first of two)")

    ask_to_close("MP3 Player")
    poll("the 'MP3 Player' window to go", lambda: not window_titled("MP3 Player"))


def werckmeister_e4():
    """E4 of Werckmeister III on C with A4 = 440 Hz, from its fifths: C-G, G-D, D-A and B-F# a
    quarter Pythagorean comma narrow, the others pure. A-E is pure, so E4 lies a pure fourth
    below A4."""
    pure = 1200 * math.log2(3 / 2)
    return 440.0 * 2 ** ((pure - 1200) / 1200)


def pick(window, shown, typed):
    """Open the window's list that shows `shown` (a screen reader names a list by its current
    item), type the start of another item, Enter: as a person does."""
    box = poll(f"the list showing {shown!r}", lambda: find(window, desktop.pyatspi.ROLE_COMBO_BOX, shown))
    xdotool("mousemove", *centre(extents(box)))
    xdotool("click", 1)
    time.sleep(0.5)  # the pop-up list takes the keyboard once it is mapped
    xdotool("type", "--delay", 30, typed)
    xdotool("key", "Return")


def meter_label():
    main = window_titled("Tuner Melvane")
    wanted = (WINDOW[0] + METER[0], WINDOW[1] + METER[1], METER[2], METER[3])
    meter = main and find(main, desktop.pyatspi.ROLE_PUSH_BUTTON, test=lambda n: extents(n) == wanted)
    return meter.name if meter else None


def reads(workdir, note, hz, what, in_tune=True):
    """Plays `hz` into the microphone until the note panel names `note`, at 0 (+-1) cents
    when it is `in_tune`."""
    path = os.path.join(workdir, f"{what}.wav")
    write_wav(path, hz, 10)
    player = into_microphone(path)
    poll(f"the note panel to read {note}{' at 0 +-1 cents' if in_tune else ''} for {hz:.2f} Hz ({what})",
         lambda: note_panel_text() == note and (
             not in_tune or re.fullmatch(r"-?[01] cents", meter_reading() or "")),
         limit=20)
    stop(player)


def tuning(workdir, view):
    step('"Tuning": Werckmeister III on C, its E4 reads E4 at 0 cents and the meter names it')
    # The top edge brings the bar back if it has hidden itself meanwhile, and keeps it up if not.
    xdotool("mousemove", view[0] + 300, view[1] + desktop.BAR_Y)
    time.sleep(1.0)
    click_in_view(view, TUNING_BUTTON)
    window = poll("the 'Tuning' window to appear", lambda: window_titled("Tuning"))
    pick(window, "12-TET", "Werck")
    poll("the settings to keep Werckmeister III",
         lambda: profile_values(workdir, "Setting").get("Temperament") == "werckmeister3")
    reads(workdir, "E4", werckmeister_e4(), "werckmeister-e4")
    check(meter_label() == "Werckmeister III", f"the meter is labelled {meter_label()!r}")
    screenshot("tuning-werckmeister.png")

    step("a B-flat instrument: a concert Bb3 reads C4, and the status bar says so")
    pick(window_titled("Tuning"), "Concert pitch", "B")
    poll("the status bar to name the B-flat instrument", lambda: "B\u266d instrument" in instrument_shown())
    # Werckmeister's Bb lies some cents off the equal-tempered one: only the name counts here.
    reads(workdir, "C4", 440.0 * 2 ** (-11 / 12), "concert-b-flat3", in_tune=False)

    step("concert pitch again and A4 = 415.0 Hz: a 415 Hz tone reads A4 at 0 cents")
    pick(window_titled("Tuning"), "B\u266d instrument", "Con")
    spin = poll("the 'A4 (Hz)' field",
                lambda: find(window_titled("Tuning"), desktop.pyatspi.ROLE_SPIN_BUTTON, "A4 (Hz)"))
    xdotool("mousemove", *centre(extents(spin)))
    xdotool("click", 1)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 30, "415.0")
    xdotool("key", "Return")
    poll("the settings to keep A4 = 415.0",
         lambda: profile_values(workdir, "Setting").get("FreqOfA4") == "4150")
    reads(workdir, "A4", 415.0, "a4-415")
    ask_to_close("Tuning")
    poll("the 'Tuning' window to go", lambda: not window_titled("Tuning"))


def run(workdir):
    step("start the program on the private display and buses")
    main_window = start_program(workdir, "/e")
    view = spectrum_view(main_window)
    check(view[2] > TUNING_BUTTON[0] + 40, f"the spectrum view is at {view}, too narrow for the bar's buttons")
    show_settings_bar(view)

    metronome(workdir, view)
    recording_level(workdir, view)
    player(workdir, view)
    tuning(workdir, view)

    step("close through the close box; the metronome's and the tuning's settings survive")
    close_program()
    check(profile_values(workdir, "Metronome") == {"Tempo": "299", "Rhythm": "0"},
          f"the settings lost the metronome:\n{profile_text(workdir)}")
    setting = profile_values(workdir, "Setting")
    check((setting.get("FreqOfA4"), setting.get("Temperament"), setting.get("Transposition")) == ("4150", "werckmeister3", "0"),
          f"the settings lost the tuning:\n{profile_text(workdir)}")


if __name__ == "__main__":
    sys.exit(desktop.main(run, PROFILE))
