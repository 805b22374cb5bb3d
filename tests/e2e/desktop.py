"""The desktop the end-to-end tests drive the program on, as a person with a mouse and a
screen reader would.

The program runs on the private X display with the private sound server, on a D-Bus session
of the test's own with the accessibility bus, so every window, list and button is found by
the name a screen reader would speak. The pointer and the keyboard are real X input
(xdotool), tones go into the virtual microphone, what the program sounds is recorded from the
virtual speaker, and screenshots land in the artifact folder.

A test script calls main(run, profile): run(workdir) holds its steps; profile is added to the
settings file the program starts with. Needs MELVANE_DISPLAY_DIR (the display's folder), the
sound server's variables (PULSE_SERVER ...) and optionally MELVANE_ARTIFACT_DIR.

main(run, profile, wayland=True) puts the program on a Wayland compositor of the test's own
instead (weston, headless, on a private socket), as most desktops run it today. There is no
X input there and no reading the screen back: the program is driven by the accessibility
bus alone, and screenshot() gives None.
"""

import array
import ctypes
import ctypes.util
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import wave
import zlib

# Window placement and horizontal scroll the program reads from its profile, so screen
# positions of notes are known: grid line k sits at content x = 50 + 30 k.
WINDOW = (40, 30, 1040, 500)  # left, top, right, bottom
SCROLL_POS = 1000
PLOT_Y = 150  # inside the plot band (10..250), below the marker row
BAR_Y = 4  # the top edge that calls the settings bar (y < 10)
NOTE_TEXT = (8, 219, 211, 40)  # the note panel's name label, from the window's corner
METER = (8, 8, 211, 211)  # the note panel's needle meter, from the window's corner

POLL_LIMIT = 15.0
RATE = 44100

ARTIFACTS = os.environ.get("MELVANE_ARTIFACT_DIR")
PLATFORM = "xcb"  # Qt's platform plugin for the program: "xcb" or, in Wayland mode, "wayland"
WAYLAND_SOCKET = "melvane-wayland"


class Failure(Exception):
    pass


def step(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(what, probe, limit=POLL_LIMIT, interval=0.1):
    """probe() until it returns something true; that value, or a failure naming `what`."""
    deadline = time.monotonic() + limit
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except Exception as error:  # a window going away mid-walk, say
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error!r})" if last_error else ""
            screenshot("failure.png")
            raise Failure(f"{what} did not happen within {limit:.0f} s{detail}")
        pump()
        time.sleep(interval)


def note_x(k):
    return 50 + 30 * k - SCROLL_POS


# ---------------------------------------------------------------------------- processes

started = []  # (Popen, kill its whole group)


def start(args, env, group=False, **kwargs):
    process = subprocess.Popen(args, env=env, start_new_session=group, **kwargs)
    started.append((process, group))
    return process


def stop(process, group=False):
    if process.poll() is not None:
        return
    try:
        if group:
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.terminate()
        process.wait(10)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            if group:
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.kill()
        except ProcessLookupError:
            pass
        process.wait(10)


def stop_all():
    for process, group in reversed(started):
        stop(process, group)
        if group:
            # Helpers the bus started for itself share its group; none may outlive the test.
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, env=ENV, timeout=30)


# ---------------------------------------------------------------------------- screen

def screenshot(name):
    """The whole display as a PNG in the artifact folder; its pixels as (width, height, rgb)."""
    if PLATFORM != "xcb":
        return None
    try:
        raw = subprocess.run(["xwd", "-root", "-silent"], env=ENV, check=True, capture_output=True,
                             timeout=30).stdout
    except Exception:
        return None
    header = struct.unpack(">25I", raw[:100])
    header_size, _, _, depth, width, height = header[:6]
    bits_per_pixel, bytes_per_line = header[11], header[12]
    colours = header[19]
    # xwd sometimes reports 24 bits per pixel for the 32-bit pixels it writes.
    if bytes_per_line < 4 * width or bits_per_pixel not in (24, 32) or header[7] not in (0, 1):
        return None
    little = header[7] == 0  # byte order
    pixels = raw[header_size + 12 * colours:]
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
        out = y * width * 3
        if little:  # B G R X
            rgb[out:out + 3 * width:3] = row[2::4]
            rgb[out + 1:out + 3 * width:3] = row[1::4]
            rgb[out + 2:out + 3 * width:3] = row[0::4]
        else:  # X R G B
            rgb[out:out + 3 * width:3] = row[1::4]
            rgb[out + 1:out + 3 * width:3] = row[2::4]
            rgb[out + 2:out + 3 * width:3] = row[3::4]
    if ARTIFACTS:
        os.makedirs(ARTIFACTS, exist_ok=True)
        scanlines = b"".join(b"\0" + bytes(rgb[y * width * 3:(y + 1) * width * 3]) for y in range(height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(os.path.join(ARTIFACTS, "e2e-" + name), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(scanlines, 6)) + chunk(b"IEND", b""))
    return width, height, rgb


def colours_in(shot, rect):
    width, _, rgb = shot
    x0, y0, w, h = rect
    seen = set()
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            i = 3 * (y * width + x)
            seen.add(tuple(rgb[i:i + 3]))
    return seen


# ---------------------------------------------------------------------------- X client message

def ask_to_close(title):
    """What a window manager sends when the user clicks the close box of the window titled so."""
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=ENV,
                         capture_output=True, text=True, timeout=30).stdout.split()
    check(len(ids) == 1, f"expected one visible window titled {title!r}, found {ids}")
    window = int(ids[0])
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(ENV["DISPLAY"].encode())
    check(display, "cannot open the display to send the close request")
    event = Event()
    event.message.type = 33  # ClientMessage
    event.message.window = window
    event.message.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.message.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


# ---------------------------------------------------------------------------- Wayland

def start_compositor(workdir):
    """weston on the headless back end, serving WAYLAND_SOCKET in the test's runtime folder
    (a name of its own, so a desktop's compositor is never reached); its log in the workdir."""
    run_dir = os.path.join(workdir, "run")
    # No weston.ini of the user's, and no blanking of the output while the test waits.
    start(["weston", "--backend=headless-backend.so", f"--socket={WAYLAND_SOCKET}", "--no-config",
           "--idle-time=0", "--log=" + os.path.join(workdir, "weston.log")], ENV, group=True,
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    poll("the Wayland compositor to serve its socket",
         lambda: os.path.exists(os.path.join(run_dir, WAYLAND_SOCKET)), limit=30)
    ENV["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
    # Qt's Wayland plugin leaves a few of the Wayland client library's objects at exit; under
    # LeakSanitizer that system library is left out, as the shared suppressions leave D-Bus.
    options = ENV.get("LSAN_OPTIONS", "")
    shared = next((o.split("=", 1)[1] for o in options.split(":") if o.startswith("suppressions=")), None)
    if shared is not None:
        own = os.path.join(workdir, "lsan.supp")
        with open(shared) as f, open(own, "w") as out:
            out.write(f.read() + "\nleak:libwayland-client.so\n")
        ENV["LSAN_OPTIONS"] = ":".join(o for o in options.split(":") if not o.startswith("suppressions=")) + \
            f":suppressions={own}"
    # Some runs also leave a block that the plugin's libraries allocated and then unloaded at
    # exit, so LeakSanitizer knows it only as "<unknown module>", which no suppression can
    # name. Leaks are not checked on Wayland: the same program's own code is checked for them
    # in every X11 and offscreen run.
    asan = ENV.get("ASAN_OPTIONS", "")
    if "detect_leaks=1" in asan:
        ENV["ASAN_OPTIONS"] = asan.replace("detect_leaks=1", "detect_leaks=0")


# ---------------------------------------------------------------------------- sound

def write_wav(path, tone_hz, seconds, partials=(1.0, 0.5, 0.3), amplitude=9000):
    samples = array.array("h")
    for n in range(int(seconds * RATE)):
        t = n / RATE
        v = sum(a * math.sin(2 * math.pi * tone_hz * (i + 1) * t) for i, a in enumerate(partials))
        samples.append(int(amplitude * v / sum(partials)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


class Recording:
    """What the program plays to the virtual speaker, from now until stop()."""

    def __init__(self, path):
        self.path = path
        self.process = start(["parecord", "-d", SPEAKER_CAPTURE, "--raw", "--format=s16le", f"--rate={RATE}",
                              "--channels=1", "--latency-msec=20", path], ENV)
        # Running once samples arrive: the speaker capture always delivers, silence included.
        poll("the speaker recording to start", lambda: os.path.exists(path) and os.path.getsize(path) > RATE // 5)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(15)
        samples = array.array("h")
        with open(self.path, "rb") as f:
            samples.frombytes(f.read())
        return samples


def windows(samples, seconds=0.05):
    n = int(RATE * seconds)
    return [samples[i:i + n] for i in range(0, len(samples) - n + 1, n)]


def tone_level(block, hz):
    """Amplitude of the component at hz (Goertzel), in sample units."""
    coefficient = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / len(block)


def sounding(block, hz):
    """The block carries the reference tone: loud, and mostly at hz rather than elsewhere."""
    rms = math.sqrt(sum(x * x for x in block) / len(block))
    return rms > 300 and tone_level(block, hz) > 0.5 * rms


# ---------------------------------------------------------------------------- accessibility

def pump():
    if "GLib" in globals():
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)


def children(node):
    try:
        node.clearCache()
    except Exception:
        pass
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node, depth=0, limit=25):
    yield node
    if depth < limit:
        for child in children(node):
            if child is not None:
                yield from walk(child, depth + 1, limit)


def app():
    for candidate in children(pyatspi.Registry.getDesktop(0)):
        if candidate is not None and candidate.get_process_id() == PROGRAM.pid:
            return candidate
    return None


def top_windows():
    application = app()
    return [w for w in children(application) if w is not None] if application else []


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def window_titled(title):
    return next((w for w in top_windows() if w.name == title and showing(w)), None)


def find(root, role, name=None, test=None):
    for node in walk(root):
        try:
            if node.getRole() == role and (name is None or node.name == name) and (test is None or test(node)):
                return node
        except Exception:
            continue
    return None


def file_chooser(known):
    """A file chooser shown over the windows named in `known`, and its editable name field."""
    for window in top_windows():
        if window.name not in known and showing(window):
            field = find(window, pyatspi.ROLE_TEXT,
                         test=lambda n: showing(n) and n.getState().contains(pyatspi.STATE_EDITABLE))
            if field:
                return window, field
    return None


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return node.name


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(names, f"the button {button.name!r} offers no action")
    index = names.index("Press") if "Press" in names else 0
    action.doAction(index)


def centre(box):
    x, y, w, h = box
    return x + w // 2, y + h // 2


# ---------------------------------------------------------------------------- the main window

# The settings bar's lists, in the view's pixels (dialog units of the bar's layout). The bar is
# a child of the scroll area itself rather than of its viewport, and Qt's accessibility tree of
# a scroll area lists only the viewport and the scroll bars: no screen reader can reach the bar,
# so it is found where a sighted person finds it.
FREQUENCY_LIST = (200, 31, 76, 21)
INSTRUMENT_LIST = (294, 31, 116, 21)


def region(shot, rect):
    width, _, rgb = shot
    x0, y0, w, h = rect
    return [bytes(rgb[3 * (y * width + x0):3 * (y * width + x0 + w)]) for y in range(y0, y0 + h)]


def show_settings_bar(view):
    """Touch the graph's top edge and wait until the bar's list covers the grid there; the
    grid as it was, for telling when the bar has gone again."""
    sx, sy = view[:2]
    rect = (sx + FREQUENCY_LIST[0], sy + FREQUENCY_LIST[1], FREQUENCY_LIST[2], FREQUENCY_LIST[3])
    xdotool("mousemove", sx + 300, sy + PLOT_Y)
    before = region(screenshot("before-bar.png"), rect)
    xdotool("mousemove", sx + 300, sy + BAR_Y)

    def differs(now):
        return sum(a != b for a, b in zip(before, now)) > len(now) // 2
    poll("the settings bar to appear at the graph's top edge",
         lambda: differs(region(screenshot("settings-bar.png"), rect)))
    return lambda: not differs(region(screenshot("bar-gone.png"), rect))


def choose(view, rect, item):
    """Open a list of the settings bar, type the item, Enter: as a person does."""
    sx, sy = view[:2]
    x, y = centre((sx + rect[0], sy + rect[1], rect[2], rect[3]))
    xdotool("mousemove", x, y)
    xdotool("click", 1)
    time.sleep(0.5)  # the pop-up list takes the keyboard once it is mapped
    xdotool("type", "--delay", 30, item)
    xdotool("key", "Return")
    # Back over the bar, so it stays up.
    xdotool("mousemove", x, sy + BAR_Y)


def spectrum_view(main):
    """The spectrum view's place on the screen (x, y, width, height), found by its name."""
    spectrum = poll("the spectrum view named 'Spectrum'",
                    lambda: next((n for n in walk(main) if n.name == "Spectrum"), None))
    return extents(spectrum)


def click_in_view(view, at):
    """A left click at a point of the spectrum view, such as a button of the settings bar."""
    xdotool("mousemove", view[0] + at[0], view[1] + at[1])
    xdotool("click", 1)


def instrument_shown():
    main = window_titled("Tuner Melvane")
    bar = main and find(main, pyatspi.ROLE_STATUS_BAR)
    labels = [n for n in walk(bar)][1:] if bar else []
    return [text_of(n) for n in labels if n.getRole() == pyatspi.ROLE_LABEL]


def window_origin():
    """Where the main window's corner is in the accessible extents: the stored place on X; on
    Wayland a client knows no global position, so extents count from the window's corner."""
    return WINDOW[:2] if PLATFORM == "xcb" else (0, 0)


def note_panel_text():
    main = window_titled("Tuner Melvane")
    if not main:
        return None
    x, y = window_origin()
    wanted = (x + NOTE_TEXT[0], y + NOTE_TEXT[1], NOTE_TEXT[2], NOTE_TEXT[3])
    label = find(main, pyatspi.ROLE_LABEL, test=lambda n: extents(n) == wanted)
    return label and text_of(label)


def meter_reading():
    """The number on the note panel's meter as a screen reader hears it ("+3.6 cents"; empty
    while no note is heard)."""
    main = window_titled("Tuner Melvane")
    if not main:
        return None
    x, y = window_origin()
    wanted = (x + METER[0], y + METER[1], METER[2], METER[3])
    meter = find(main, pyatspi.ROLE_PUSH_BUTTON, test=lambda n: extents(n) == wanted)
    return meter.description if meter else None


def start_program(workdir, *args):
    """The program on the private display and buses, with the test's settings file; its main
    window once it is on the accessibility bus."""
    global PROGRAM
    PROGRAM = start([PROGRAM_PATH, *args], dict(ENV, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM=PLATFORM,
                                                XDG_CONFIG_HOME=os.path.join(workdir, "config"),
                                                XDG_RUNTIME_DIR=os.path.join(workdir, "run"),
                                                TMPDIR=os.path.join(workdir, "run")),
                    stdout=open(os.path.join(workdir, "program.out"), "wb"), stderr=subprocess.STDOUT)
    return poll("the tuner window to appear on the accessibility bus", lambda: window_titled("Tuner Melvane"),
                limit=30)


def profile_text(workdir):
    with open(os.path.join(workdir, "config", "Vexalo", "TunerMelvane.conf")) as f:
        return f.read()


def profile_values(workdir, section):
    """The keys and values the program stored in one section of its settings file."""
    values, current = {}, None
    for line in profile_text(workdir).splitlines():
        line = line.strip()
        if line.startswith("["):
            current = line.strip("[]")
        elif current == section and "=" in line:
            key, value = line.split("=", 1)
            values[key] = value
    return values


def close_program():
    """The close box of the main window; the program must end normally."""
    ask_to_close("Tuner Melvane")
    try:
        code = PROGRAM.wait(15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within 15 s after its window was closed")
    check(code == 0, f"the program ended with status {code}")


def main(run, profile="", wayland=False):
    global ENV, PROGRAM_PATH, SPEAKER_CAPTURE, MIC_FEED, PLATFORM, pyatspi, GLib
    PROGRAM_PATH = sys.argv[1]
    PLATFORM = "wayland" if wayland else "xcb"
    display = None
    if not wayland:
        with open(os.path.join(os.environ["MELVANE_DISPLAY_DIR"], "display")) as f:
            display = f.read().strip()
    SPEAKER_CAPTURE = os.environ.get("SPEAKER_CAPTURE_SOURCE", "melvane_speaker_capture")
    MIC_FEED = os.environ.get("MIC_FEED_SINK", "melvane_mic_feed")
    tools = ("weston",) if wayland else ("xdotool", "xwd")
    for tool in ("dbus-daemon", "dbus-send", "paplay", "parecord", *tools):
        check(shutil.which(tool), f"{tool} is not installed (scripts/install-deps.sh installs it)")

    workdir = tempfile.mkdtemp(prefix="melvane-e2e-")
    status = 1
    try:
        os.makedirs(os.path.join(workdir, "config", "Vexalo"))
        os.makedirs(os.path.join(workdir, "run"), mode=0o700)
        # No web page may open from a test.
        with open(os.path.join(workdir, "config", "Vexalo", "TunerMelvane.conf"), "w") as f:
            f.write(f"[User]\nHomePage=\n[Window]\nleft={WINDOW[0]}\ntop={WINDOW[1]}\nright={WINDOW[2]}\n"
                    f"bottom={WINDOW[3]}\n[GraphView]\nScrollPos={SCROLL_POS}\n{profile}")

        # Only the display of the test's own may be reachable.
        ENV = {k: v for k, v in os.environ.items()
               if not k.startswith(("DBUS_", "AT_SPI", "QT_", "XDG_", "WAYLAND_")) and k != "DISPLAY"}
        ENV.update(XDG_RUNTIME_DIR=os.path.join(workdir, "run"), NO_AT_BRIDGE="0")
        if wayland:
            start_compositor(workdir)
        else:
            ENV["DISPLAY"] = display

        # A session bus of our own; the accessibility bus launcher rides on it.
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], ENV, group=True,
                    stdout=subprocess.PIPE, stderr=open(os.path.join(workdir, "dbus.log"), "wb"), text=True)
        address = bus.stdout.readline().strip()
        check(address, "the private D-Bus session did not start")
        ENV["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.update(ENV)
        for key in list(os.environ):
            if key not in ENV:
                del os.environ[key]
        start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], ENV, group=True,
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # The program and the bindings ask the session bus where the accessibility bus is:
        # both only once, so it must answer before either starts.
        def accessibility_bus():
            reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=ENV, capture_output=True,
                                   text=True, timeout=30)
            return reply.returncode == 0 and "unix:" in reply.stdout
        poll("the accessibility bus to answer", accessibility_bus, limit=30)

        import pyatspi as _pyatspi
        from gi.repository import GLib as _GLib
        pyatspi, GLib = _pyatspi, _GLib
        # The registry (the desktop's root) runs before the program registers with it.
        poll("the accessibility registry to answer", lambda: pyatspi.Registry.getDesktop(0).childCount >= 0 and
             pyatspi.Registry.getDesktop(0).getRoleName() is not None, limit=30)

        run(workdir)
        status = 0
        step("passed")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
    except Exception:
        traceback.print_exc()
        screenshot("failure.png")
    finally:
        stop_all()
        out = os.path.join(workdir, "program.out")
        if status and os.path.exists(out):
            with open(out, errors="replace") as f:
                sys.stderr.write("program output:\n" + f.read()[-4000:])
        compositor_log = os.path.join(workdir, "weston.log")
        if status and os.path.exists(compositor_log):
            with open(compositor_log, errors="replace") as f:
                sys.stderr.write("compositor log:\n" + f.read()[-3000:])
        shutil.rmtree(workdir, ignore_errors=True)
    return status
