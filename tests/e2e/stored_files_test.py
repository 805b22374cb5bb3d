#!/usr/bin/python3
"""The window started with stored files a user may have by mishap: a FIFO named as the Scala
file, a Scala temperament without a file, a settings file linked to a device node or a FIFO
and a 100 MB settings file. Each time the window comes up, says in its own words (read from the
accessibility bus) what it did, and nothing of the user's is destroyed.

    stored_files_test.py PROGRAM
"""

import hashlib
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import *  # noqa: F401,F403  the desktop's vocabulary: poll, press, find, ...
import desktop

TUNING_BUTTON = (644, 40)  # the settings bar's "Tuning", in the view's pixels

# The base of every settings file here: the window's place, and no web page.
BASE = (f"[User]\nHomePage=\n[Window]\nleft={WINDOW[0]}\ntop={WINDOW[1]}\nright={WINDOW[2]}\n"
        f"bottom={WINDOW[3]}\n")


def settings_file(workdir):
    return os.path.join(workdir, "config", "Vexalo", "TunerMelvane.conf")


def write_settings(workdir, text):
    path = settings_file(workdir)
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "w") as f:
        f.write(text)


def message_box():
    for window in top_windows():
        try:
            if showing(window) and window.getRole() == desktop.pyatspi.ROLE_ALERT:
                return window
        except Exception:
            continue
    return None


def box_text(box):
    return "\n".join(text_of(node) or "" for node in walk(box)
                     if node is not None and node.getRole() == desktop.pyatspi.ROLE_LABEL)


def answer(box):
    press(poll("the box's OK button", lambda: find(box, desktop.pyatspi.ROLE_PUSH_BUTTON, "OK")))
    poll("the box to close", lambda: message_box() is None)


def close_window_titled(title):
    """The close box of the main window in whatever language it speaks."""
    desktop.ask_to_close(title)
    check(desktop.PROGRAM.wait(15) == 0, "the program did not end normally")


def program_output(workdir):
    with open(os.path.join(workdir, "program.out"), errors="replace") as f:
        return f.read()


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run(workdir):
    # The day's first exit opens the guide when the settings start from their defaults; a
    # stand-in opener records it instead of starting a browser.
    bin_dir = os.path.join(workdir, "bin")
    os.makedirs(bin_dir)
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" >> '{os.path.join(workdir, 'opened')}'\n")
    os.chmod(opener, 0o755)
    desktop.ENV["PATH"] = bin_dir + os.pathsep + desktop.ENV.get("PATH", "/usr/bin:/bin")

    step("a FIFO stored as the Scala file: the window comes up and says the file was refused")
    fifo = os.path.join(workdir, "tuning.scl")
    os.mkfifo(fifo)
    write_settings(workdir, BASE + f"[Setting]\nTemperament=scala\nScalaFile={fifo}\n")
    start_program(workdir, "/e")
    box = poll("a box about the stored Scala file", message_box, limit=30)
    text = box_text(box)
    check("The stored Scala file cannot be used; equal temperament is used instead." in text,
          f"the box says {text!r}")
    check(f"{fifo}: not a regular file" in text, f"the box does not give the reason: {text!r}")
    answer(box)
    close_program()
    profile = profile_text(workdir).split()
    check("Temperament=equal" in profile and "ScalaFile=" in profile,
          f"the refused file is still the stored choice:\n{profile_text(workdir)}")

    step("a Scala temperament without a file: the window's own sentence, here in Japanese")
    write_settings(workdir, BASE + "[Setting]\nTemperament=scala\n")
    start_program(workdir, "/j")
    box = poll("a box about the stored Scala file", message_box, limit=30)
    text = box_text(box)
    check("保存されたScalaファイルを使えないため、十二平均律を使います。" in text and
          "設定にScalaファイルが指定されていません。" in text, f"the box says {text!r}")
    check("unknown temperament" not in text and "one of" not in text,
          f"the box shows the console's text: {text!r}")
    answer(box)
    close_window_titled(next(w.name for w in top_windows() if showing(w)))

    step("the settings file linked to a device node or a FIFO: never read or written, said once")
    nodes = []
    device = os.path.join(workdir, "device")
    try:
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # the null device's numbers
        nodes.append((device, stat.S_ISCHR))
    except PermissionError:
        pass  # only the superuser makes device nodes; the FIFO stands in
    fifo_link = os.path.join(workdir, "settings-fifo")
    os.mkfifo(fifo_link)
    nodes.append((fifo_link, stat.S_ISFIFO))
    for node, kind in nodes:
        os.remove(settings_file(workdir))
        os.symlink(node, settings_file(workdir))
        start_program(workdir, "/e")
        time.sleep(1.5)
        box = message_box()
        check(box is None, f"a box came up: {box and box_text(box)!r}")
        close_program()
        check(kind(os.stat(node).st_mode), f"{node} was replaced by the settings")
        check(os.path.islink(settings_file(workdir)), "the link to the node was replaced")
        said = program_output(workdir)
        check(said.count("settings cannot be saved to") == 1,
              f"not said exactly once that the settings cannot be saved:\n{said}")
        check(f"{settings_file(workdir)}: not a regular file" in said, f"the reason is missing:\n{said}")

    step("a 100 MB settings file: set aside with its bytes, said once, defaults used")
    os.remove(settings_file(workdir))
    with open(settings_file(workdir), "w") as f:
        f.write(BASE + "[Setting]\nFreqOfA4=4423\n[Junk]\n")
        line = 0
        while f.tell() < 100 * 1000 * 1000:
            f.write("".join(f"key{n:08d}=junk junk junk junk junk junk junk {n}\n"
                            for n in range(line, line + 10000)))
            line += 10000
    size = os.path.getsize(settings_file(workdir))
    before = digest(settings_file(workdir))
    start_program(workdir, "/e")
    box = poll("a box about the settings file", message_box, limit=30)
    text = box_text(box)
    folder = os.path.dirname(settings_file(workdir))
    aside = [name for name in os.listdir(folder) if name.startswith("TunerMelvane.conf.too-large-")]
    check(len(aside) == 1, f"set aside as {aside}")
    aside = os.path.join(folder, aside[0])
    check(f"set aside as {aside}" in text, f"the box does not say where: {text!r}")
    answer(box)
    time.sleep(1.0)
    box = message_box()
    check(box is None, f"a second box came up: {box and box_text(box)!r}")
    close_program()
    check(os.path.getsize(aside) == size and digest(aside) == before,
          "the set-aside file does not hold the original bytes")
    profile = profile_text(workdir)
    check(len(profile) < 4096 and "FreqOfA4=4400" in profile.split(),
          f"the window did not start from the defaults:\n{profile[:2000]}")

    step('"Load Scala file…" of the FIFO: refused with the reason, and the window answers on')
    main = start_program(workdir, "/e")
    view = spectrum_view(main)
    show_settings_bar(view)
    click_in_view(view, TUNING_BUTTON)
    window = poll("the 'Tuning' window to appear", lambda: window_titled("Tuning"))
    press(poll("its 'Load Scala file…' button",
               lambda: find(window, desktop.pyatspi.ROLE_PUSH_BUTTON, "Load Scala file…")))
    known = {"Tuner Melvane", "Tuning"}
    chooser, field = poll("the file chooser to appear", lambda: file_chooser(known))
    xdotool("mousemove", *centre(extents(field)))
    xdotool("click", 1)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", 20, fifo)
    xdotool("key", "Return")
    box = poll("a box about the chosen file", message_box)
    text = box_text(box)
    check(f"{fifo}: not a regular file" in text, f"the box says {text!r}")
    answer(box)
    ask_to_close("Tuning")
    poll("the 'Tuning' window to go", lambda: not window_titled("Tuning"))
    close_program()
    check("Temperament=scala" not in profile_text(workdir).split(),
          f"the refused file was taken:\n{profile_text(workdir)}")


if __name__ == "__main__":
    sys.exit(desktop.main(run))
