"""Drives the real Wavelift program from outside, the way a person would: an X server of its own, clicks and
keys through xdotool, screenshots through ImageMagick's import, window properties through xwininfo and xprop,
and the virtual pedal through its harness program. Nothing here looks inside the program.

Python standard library only, so that it runs with /usr/bin/python3 on a bare Debian machine.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import sys
import time
import wave
import zlib

TITLE = "Wavelift v1.1.0"
LIBRARY_TITLE = "Wavelift Library"
WINDOW_SIZE = (621, 385)

# Where the main window's parts sit, relative to its client area: (x, y, width, height).
CONNECTION_LINE = (17, 85, 588, 46)
STATUS_LINE = (0, 136, 621, 46)
PROGRESS_BAR = (155, 188, 310, 8)
VERSION_LINE = (0, 354, 199, 31)
EXPORT_BUTTON = (124, 262, 174, 31)
IMPORT_BUTTON = (323, 262, 174, 31)

CONFIRM_TITLE = "Export to device"
CONFIRM_SIZE = (400, 300)

SAVE_DIALOG_TITLE = "save as a Wave PCM(*.wav)"
OPEN_DIALOG_TITLE = "Choose a wave file to load."

# JUCE keeps its single-instance lock here, named after the application.
INSTANCE_LOCK = "/var/tmp/juceAppLock_" + TITLE

SCREEN_SIZE = (1280, 1024)


class CheckFailed(AssertionError):
    pass


def log(message):
    print("[%7.2fs] %s" % (time.monotonic() - _started, message), flush=True)


_started = time.monotonic()


def wait_until(condition, timeout, what, interval=0.05):
    """Polls until condition() returns something true and returns it; fails with what was awaited. Logs how
    long a wait of more than a second took."""
    started = time.monotonic()
    deadline = started + timeout
    while True:
        value = condition()
        if value:
            waited = time.monotonic() - started
            if waited > 1:
                log("latency: %.2f s until %s" % (waited, what))
            return value
        if time.monotonic() >= deadline:
            raise CheckFailed("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def check(condition, message):
    if not condition:
        raise CheckFailed(message)


def run(args, **kwargs):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


# ==============================================================================
# A private place for the program's single-instance lock.

def isolate_instance_lock():
    """Re-runs this script in a mount namespace whose /var/tmp is empty and its own, when that is possible.

    The program allows one instance per machine through a lock file in /var/tmp. A Wavelift that a person or
    another test run has open would make every start here quit at once; with a private /var/tmp the runs
    cannot meet. Without the privilege for it, the shared lock is used and waited for (wait_for_free_lock).
    """
    if os.environ.get("WAVELIFT_E2E_ISOLATED") or shutil.which("unshare") is None:
        return
    env = dict(os.environ, WAVELIFT_E2E_ISOLATED="1")
    if run(["unshare", "--mount", "--propagation", "private", "true"]).returncode != 0:
        return
    # Should the mount be refused after all, the script goes on with the shared /var/tmp.
    script = 'mount -t tmpfs -o mode=1777 wavelift-e2e /var/tmp 2> /dev/null; exec "$@"'
    args = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
            sys.executable] + sys.argv
    os.execvpe("unshare", args, env)


def wait_for_free_lock(timeout=60):
    """Waits until no running Wavelift holds the single-instance lock."""
    if not os.access(INSTANCE_LOCK, os.R_OK | os.W_OK):
        return  # no lock file yet, or one this user cannot lock: there is nothing to wait for

    def lock_is_free():
        try:
            with open(INSTANCE_LOCK, "r+") as lock:
                fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                fcntl.lockf(lock, fcntl.LOCK_UN)
                return True
        except OSError:
            return False

    if not lock_is_free():
        log("another Wavelift is running on this machine; waiting for it to end")
        wait_until(lock_is_free, timeout, "the running Wavelift to end (it holds %s)" % INSTANCE_LOCK, 0.5)


# ==============================================================================
# The X server.

class XServer:
    """An Xvfb of its own for one test: nothing else draws on its screen or moves its pointer.

    -noreset keeps the server, and the atoms named on it, as they are when its last client leaves.
    """

    def __init__(self, log_path):
        read_end, write_end = os.pipe()
        self.log_file = open(log_path, "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN_SIZE, "-nolisten", "tcp",
             "-noreset"],
            pass_fds=(write_end,), stdout=self.log_file, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.stop()
                raise CheckFailed("Xvfb did not start (see %s)" % log_path)
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        os.environ["DISPLAY"] = self.display
        log("Xvfb on %s" % self.display)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()


def intern_window_manager_atoms():
    """Names the atoms a window manager would have named, so that the program writes its window hints.

    JUCE only sets _MOTIF_WM_HINTS and _NET_WM_ALLOWED_ACTIONS when those atoms already exist on the server,
    which on a desktop they do; on a bare Xvfb they exist once somebody has used them.
    """
    for atom in ("_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE",
                 "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_FULLSCREEN"):
        run(["xprop", "-root", "-f", atom, "32a", "-set", atom, atom])
        run(["xprop", "-root", "-remove", atom])


# ==============================================================================
# Screenshots and pixels.

class Picture:
    """RGB pixels, 8 bits a channel, rows top to bottom."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return self.data[offset], self.data[offset + 1], self.data[offset + 2]

    def crop(self, rect):
        x, y, width, height = rect
        check(x >= 0 and y >= 0 and x + width <= self.width and y + height <= self.height,
              "region %s lies outside the %dx%d picture" % (rect, self.width, self.height))
        rows = [self.data[((y + row) * self.width + x) * 3:((y + row) * self.width + x + width) * 3]
                for row in range(height)]
        return Picture(width, height, b"".join(rows))

    def pixels(self):
        data = self.data
        for offset in range(0, len(data), 3):
            yield data[offset], data[offset + 1], data[offset + 2]

    def count(self, predicate):
        return sum(1 for colour in self.pixels() if predicate(colour))

    def bounding_box(self, predicate):
        """(left, top, right, bottom) of the pixels that satisfy predicate, right and bottom exclusive."""
        left, top, right, bottom = self.width, self.height, -1, -1
        for y in range(self.height):
            for x in range(self.width):
                if predicate(self.pixel(x, y)):
                    left, right = min(left, x), max(right, x)
                    top, bottom = min(top, y), max(bottom, y)
        if right < 0:
            return None
        return left, top, right + 1, bottom + 1

    def save_png(self, path):
        rows = b"".join(b"\x00" + self.data[row * self.width * 3:(row + 1) * self.width * 3]
                        for row in range(self.height))

        def chunk(kind, payload):
            body = kind + payload
            return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6))
                      + chunk(b"IEND", b""))


def parse_ppm(blob):
    fields = []
    position = 0
    while len(fields) < 4:
        while blob[position:position + 1].isspace():
            position += 1
        if blob[position:position + 1] == b"#":
            position = blob.index(b"\n", position)
            continue
        end = position
        while not blob[end:end + 1].isspace():
            end += 1
        fields.append(blob[position:end])
        position = end
    check(fields[0] == b"P6" and fields[3] == b"255", "import gave no 8-bit PPM picture")
    width, height = int(fields[1]), int(fields[2])
    data = blob[position + 1:position + 1 + width * height * 3]
    check(len(data) == width * height * 3, "import gave a short picture")
    return Picture(width, height, data)


def screenshot():
    """The whole screen, as a person sees it."""
    result = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(result.returncode == 0, "import failed: %s" % result.stderr.decode(errors="replace"))
    return parse_ppm(result.stdout)


def is_dark(colour):
    """Dark text: the black of the buttons, the navy of the big lines."""
    return max(colour) < 110


def is_track(colour):
    return all(abs(channel - 0x33) <= 6 for channel in colour)


def is_cyan_bar(colour):
    return abs(colour[0] - 0x3a) <= 12 and abs(colour[1] - 0xf3) <= 12 and abs(colour[2] - 0xfa) <= 12


def inset(rect, by):
    x, y, width, height = rect
    return x + by, y + by, width - 2 * by, height - 2 * by


def offset(rect, origin):
    return rect[0] + origin[0], rect[1] + origin[1], rect[2], rect[3]


# ==============================================================================
# Windows, pointer and keyboard.

def find_windows(title):
    """Ids of the mapped windows whose title is exactly title."""
    result = run(["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"])
    return [int(line) for line in result.stdout.split()]


def window_geometry(window_id):
    """(x, y, width, height) of the window on the screen, or None when it is gone."""
    result = run(["xwininfo", "-id", str(window_id)])
    if result.returncode != 0:
        return None
    values = {}
    for key, name in (("x", "Absolute upper-left X"), ("y", "Absolute upper-left Y"),
                      ("width", "Width"), ("height", "Height")):
        match = re.search(r"^\s*" + name + r":\s*(-?\d+)", result.stdout, re.MULTILINE)
        if match is None:
            return None
        values[key] = int(match.group(1))
    return values["x"], values["y"], values["width"], values["height"]


def window_property(window_id, name, value_format=None):
    """xprop's answer for one property; value_format (for instance "32c") makes it print the raw values."""
    format_args = ["-notype", "-f", name, value_format] if value_format else []
    return run(["xprop", "-id", str(window_id)] + format_args + [name]).stdout.strip()


def window_pid(window_id):
    result = run(["xdotool", "getwindowpid", str(window_id)])
    return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None


def click(x, y):
    run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


def click_rect(rect, origin):
    x, y, width, height = offset(rect, origin)
    click(x + width // 2, y + height // 2)


def pointer_location():
    result = run(["xdotool", "getmouselocation", "--shell"])
    values = dict(line.split("=", 1) for line in result.stdout.split() if "=" in line)
    return int(values.get("X", -1)), int(values.get("Y", -1))


def focus_window(window_id):
    """Gives the window the keyboard, as a click on it would, with the pointer resting over it."""
    geometry = window_geometry(window_id)
    # xdotool's mousemove --sync waits 15 s for a move that is not needed.
    if geometry and pointer_location() != (geometry[0] + 40, geometry[1] + 120):
        run(["xdotool", "mousemove", "--sync", str(geometry[0] + 40), str(geometry[1] + 120)])
    run(["xdotool", "windowfocus", "--sync", str(window_id)])


def type_text(text):
    run(["xdotool", "type", "--delay", "30", text])


def press_key(key):
    run(["xdotool", "key", key])


# ==============================================================================
# WAV files.

def write_wav(path, sample_rate, channels, bits, frames, seed=1):
    """A PCM WAV file holding a deterministic pattern that differs in every frame."""
    width = bits // 8
    samples = bytearray()
    value = seed
    for _ in range(frames * channels):
        value = (value * 1103515245 + 12345) & 0x7fffffff
        samples += (value >> 8).to_bytes(4, "little")[:width]
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(width)
        out.setframerate(sample_rate)
        out.writeframes(bytes(samples))
    with open(path, "rb") as written:
        return written.read()


def parse_wav_header(blob):
    """The format of a RIFF WAVE file: sample rate, channels, bits per sample and the data size."""
    check(len(blob) >= 12 and blob[:4] == b"RIFF" and blob[8:12] == b"WAVE",
          "not a RIFF WAVE file (starts with %r)" % blob[:12])
    position = 12
    info = {}
    while position + 8 <= len(blob):
        kind = blob[position:position + 4]
        size = struct.unpack("<I", blob[position + 4:position + 8])[0]
        body = blob[position + 8:position + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            info.update(format_tag=tag, channels=channels, sample_rate=rate, bits=bits)
        elif kind == b"data":
            info["data_size"] = size
        position += 8 + size + (size & 1)
    check("sample_rate" in info and "data_size" in info, "the WAV file has no fmt or no data chunk")
    return info


# ==============================================================================
# The program on the screen.

class MainWindow:
    """The program's main window as seen on the screen."""

    def __init__(self, window_id):
        self.window_id = window_id

    @property
    def origin(self):
        geometry = window_geometry(self.window_id)
        check(geometry is not None, "the main window has gone")
        return geometry[0], geometry[1]

    def picture(self, shot=None):
        shot = shot or screenshot()
        return shot.crop(self.origin + WINDOW_SIZE)

    def click(self, rect):
        click_rect(rect, self.origin)


def connection_text_box(picture):
    """Where the dark text of the connection line is, within the line."""
    return picture.crop(CONNECTION_LINE).bounding_box(is_dark)


class Evidence:
    """Keeps the screenshots of one test in its output folder, numbered in the order they were taken."""

    def __init__(self, folder):
        self.folder = folder
        self.number = 0
        os.makedirs(folder, exist_ok=True)

    def keep(self, name, picture):
        self.number += 1
        path = os.path.join(self.folder, "%02d-%s.png" % (self.number, name))
        picture.save_png(path)
        log("screenshot %s" % path)
        return path

    def keep_screen(self, name):
        try:
            return self.keep(name, screenshot())
        except Exception as error:  # a failure report must not be lost to a failing screenshot
            log("no screenshot of %s: %s" % (name, error))
            return None


def test_environment(home):
    """The environment of the program: its home, and the settings of GTK's file dialog, inside the test's folder;
    no session bus, so that the dialog neither waits for one nor leaves anything behind.

    The temporary folder is a short one of its own under /tmp (remove it with the Session): umockdev makes its
    virtual bus there, and the sockets of its device nodes must fit the 108 bytes of a Unix socket's path,
    which a temporary folder deep in the build tree does not."""
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"), ("XDG_DATA_HOME", "home/.local/share"),
                      ("XDG_CACHE_HOME", "home/.cache"), ("XDG_RUNTIME_DIR", "run")):
        path = os.path.join(home, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env["TMPDIR"] = tempfile.mkdtemp(prefix="wl-e2e-", dir="/tmp")
    env["GSETTINGS_BACKEND"] = "memory"
    env["NO_AT_BRIDGE"] = "1"
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("SESSION_MANAGER", None)
    env.pop("KDE_FULL_SESSION", None)
    return env


# ==============================================================================
# Timeouts only stop a case that would otherwise hang: a build with AddressSanitizer on a busy machine is
# several times slower, and on two loaded cores the window has taken over five seconds to show the pedal.
# How long each wait really took is logged (wait_until), as a figure rather than a limit.
START_TIMEOUT = 60
STATE_TIMEOUT = 30
DIALOG_TIMEOUT = 30
TRANSFER_TIMEOUT = 60


class Session:
    """One start of the program under the harness, with its pedal, in the case's own folder."""

    def __init__(self, program, harness, folder, evidence, pedal_options=(), program_args=()):
        self.evidence = evidence
        self.folder = folder
        self.control = os.path.join(folder, "pedal-control")
        self.received = os.path.join(folder, "received")
        self.env = test_environment(os.path.join(folder, "env"))
        self.log_path = os.path.join(folder, "program.log")
        self.log_file = open(self.log_path, "w")
        self.window = None
        self.exit_status = None
        self.program = program

        wait_for_free_lock()
        command = [harness, "--control", self.control, "--received-dir", self.received] + list(pedal_options) \
            + ["--", program] + list(program_args)
        log("starting: " + " ".join(command))
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=self.env, stdout=self.log_file, stderr=subprocess.STDOUT,
                                        cwd=folder)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            self.evidence.keep_screen("failure")
        self.stop()
        return False

    def wait_for_window(self, title=TITLE):
        def shown():
            if self.process.poll() is not None:
                raise CheckFailed("the program ended with status %d before showing a window; its log:\n%s"
                                  % (self.process.returncode, self.log_tail()))
            ids = find_windows(title)
            return ids[0] if ids else None

        window_id = wait_until(shown, START_TIMEOUT, "the window titled '%s'" % title)
        self.shown_at = time.monotonic()
        log("window %d shown %.2f s after the start" % (window_id, self.shown_at - self.started))
        window = MainWindow(window_id)
        if self.window is None:
            self.window = window
        return window

    def start_again(self, args=(), env=None, timeout=30):
        """A second start of the program, as from the menu or a terminal; returns its status and output."""
        begun = time.monotonic()
        try:
            second = subprocess.run([self.program] + list(args), env=env or self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise CheckFailed("a second start %s was still running after %d s" % (" ".join(args), timeout))
        log("the second start %s ended with status %d after %.2f s; standard error: %r"
            % (" ".join(args), second.returncode, time.monotonic() - begun, second.stderr.strip()))
        return second

    def pedal(self, command):
        wait_until(lambda: os.path.exists(self.control), STATE_TIMEOUT, "the harness's control FIFO")
        with open(self.control, "w") as fifo:
            fifo.write(command + "\n")
        log("pedal: " + command)

    def summary(self):
        try:
            with open(os.path.join(self.received, "summary.txt")) as summary:
                return summary.read()
        except OSError:
            return ""

    def received_slot(self, slot):
        try:
            with open(os.path.join(self.received, "slot%d.bin" % slot), "rb") as data:
                return data.read()
        except OSError:
            return None

    def log_tail(self, lines=30):
        if not self.log_file.closed:
            self.log_file.flush()
        with open(self.log_path, errors="replace") as program_log:
            kept = [line for line in program_log.read().splitlines() if "BadAtom" not in line]
        # A sanitizer's report says most in its first lines; anything else, in the last ones.
        report = next((index for index, line in enumerate(kept)
                       if "ERROR: AddressSanitizer" in line or "runtime error:" in line), None)
        if report is not None:
            return "\n".join(kept[report:report + lines])
        return "\n".join(kept[-lines:])

    def stop(self):
        """Asks the program to quit as the desktop would (SIGINT, which JUCE turns into a quit request)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                log("the program did not quit within 10 s of SIGINT; killing it")
                if self.window is not None:
                    pid = window_pid(self.window.window_id)
                    if pid:
                        os.kill(pid, signal.SIGKILL)
                self.process.kill()
                self.process.wait()
        self.exit_status = self.process.returncode
        self.log_file.close()
        shutil.rmtree(self.env["TMPDIR"], ignore_errors=True)
        return self.exit_status


# ==============================================================================
# What the main window shows, read from its pixels.

def button_state(picture, rect):
    """'disabled' when the button is the flat grey of a disabled one, 'enabled' when the light artwork shows
    through it, None while it is neither (not painted yet, being repainted, pressed)."""
    interior = picture.crop(inset(rect, 3))
    area = float(interior.width * interior.height)
    flat = interior.count(lambda colour: all(abs(channel - 0xee) <= 2 for channel in colour)) / area
    light = interior.count(lambda colour: min(colour) >= 200) / area
    if flat >= 0.6:
        return "disabled"
    if flat <= 0.05 and light >= 0.6:
        return "enabled"
    return None


def controls_state(picture):
    states = {button_state(picture, EXPORT_BUTTON), button_state(picture, IMPORT_BUTTON)}
    return states.pop() if len(states) == 1 else None


def text_words(picture):
    """The horizontal extents of the words of a line of dark text: runs of dark columns, split where the gap
    is as wide as a space (about 10 pixels at the connection line's size; letters stand at most 4 apart)."""
    columns = [any(is_dark(picture.pixel(x, y)) for y in range(picture.height)) for x in range(picture.width)]
    words = []
    for x, dark in enumerate(columns):
        if not dark:
            continue
        if words and x - words[-1][1] < 7:
            words[-1][1] = x + 1
        else:
            words.append([x, x + 1])
    return [tuple(word) for word in words]


def read_connection_line(picture):
    """Which of its three texts the connection line shows, told apart by their words: "Pedal is connected"
    (three, the middle one narrow), "Pedal not connected" (three, the middle one wide: the text before the first
    poll) and "Pedal is not connected" (four). None for anything else."""
    words = text_words(picture.crop(CONNECTION_LINE))
    widths = [right - left for left, right in words]
    if len(words) == 4:
        return "not connected"
    if len(words) == 3:
        return "connected" if widths[1] < 0.4 * widths[0] else "initial"
    return None


def window_state(picture):
    """'connected' or 'not connected' when the text and both buttons agree on it, else None."""
    line, controls = read_connection_line(picture), controls_state(picture)
    if line == "connected" and controls == "enabled":
        return "connected"
    if line == "not connected" and controls == "disabled":
        return "not connected"
    return None


def wait_for_state(window, state, what):
    """Screenshots until the window shows the state and has settled (two screenshots in a row alike: the
    buttons and the texts are set at different moments); returns the last picture."""
    seen = {"previous": None, "line": None, "controls": None}

    def reached():
        picture = window.picture()
        settled = seen["previous"] is not None and seen["previous"].data == picture.data
        seen.update(previous=picture, line=read_connection_line(picture), controls=controls_state(picture))
        return picture if settled and window_state(picture) == state else None

    try:
        return wait_until(reached, STATE_TIMEOUT, what, interval=0.05)
    except CheckFailed as failure:
        raise CheckFailed("%s; the connection line last read as %s and the buttons as %s"
                          % (failure, seen["line"], seen["controls"]))


def wait_for_finished_job(window):
    """Waits for a job's good end: a full progress bar and enabled buttons; returns that picture."""
    def finished():
        picture = window.picture()
        full = picture.crop(PROGRESS_BAR).count(is_cyan_bar) > 0.8 * PROGRESS_BAR[2] * PROGRESS_BAR[3]
        return picture if full and controls_state(picture) == "enabled" else None

    return wait_until(finished, TRANSFER_TIMEOUT, "a full progress bar and enabled buttons at the end of the job")


# ==============================================================================
# The file dialogs. On Linux JUCE runs zenity for its native dialogs, as it does on a desktop where zenity is
# installed; a person types the full path into the dialog's name field (the location field, which Ctrl+L
# opens, in an open dialog) and presses Enter.

def answer_file_dialog(title, path, evidence, name, save=None):
    """save: whether the dialog saves a file (its name field has the keys), which its title tells for the
    compact window's dialog."""
    save = title == SAVE_DIALOG_TITLE if save is None else save
    dialog = wait_until(lambda: (find_windows(title) or [None])[0], DIALOG_TIMEOUT,
                        "the file dialog titled '%s'" % title)
    time.sleep(0.5)  # GTK takes keys only once its fields exist; there is no outside sign of that
    evidence.keep_screen(name)
    focus_window(dialog)
    for attempt in range(1, 4):
        if not save:
            press_key("ctrl+l")
            time.sleep(0.3)
        # Whatever an earlier attempt left in the field, or a key lost while GTK was busy, is replaced whole.
        press_key("ctrl+a")
        type_text(path)
        time.sleep(0.3)
        press_key("Return")
        try:
            wait_until(lambda: not find_windows(title), 5, "the dialog '%s' to close" % title)
            log("file dialog '%s' answered with %s" % (title, path))
            return
        except CheckFailed:
            evidence.keep_screen("%s-attempt-%d" % (name, attempt))
            log("the dialog '%s' is still open after Enter (attempt %d); typing the path again" % (title, attempt))
            focus_window(dialog)
    raise CheckFailed("the file dialog '%s' did not take the path %s" % (title, path))


def open_import_question(window):
    """Clicks "Import playback to pedal" and waits for the question window to be painted; returns its id, its
    geometry and a screenshot that shows it."""
    window.click(IMPORT_BUTTON)
    dialog = wait_until(lambda: (find_windows(CONFIRM_TITLE) or [None])[0], DIALOG_TIMEOUT,
                        "the question window titled '%s'" % CONFIRM_TITLE)
    geometry = wait_until(lambda: window_geometry(dialog), STATE_TIMEOUT, "the question window's geometry")
    log("question window '%s' at %d,%d, %dx%d" % ((CONFIRM_TITLE,) + geometry))

    def painted():
        shot = screenshot()
        area = shot.crop(geometry)
        background = area.count(lambda colour: all(abs(a - b) <= 2 for a, b in zip(colour, (0xde, 0xdf, 0xe0))))
        return shot if background >= 0.5 * area.width * area.height else None

    return dialog, geometry, wait_until(painted, STATE_TIMEOUT, "the question window's grey to be painted")


def replace_button_of(geometry):
    """Where the question window's Replace button is: the dialog lays its buttons out from its own size, which
    may be larger than the 400 x 300 it asks for when the window adds a frame."""
    x, y, width, height = geometry
    return x + width // 2 + 10, y + height - 46, 50, 24


# ==============================================================================
# The library window, driven by its keys as a person without a mouse would, and judged by what the pedal
# recorded and by the files that moved.

# The library window's client area when no size of the user's is kept, and where in it the connection
# line is: (x, y, width, height).
LIBRARY_SIZE = (900, 600)
LIBRARY_CONNECTION_LINE = (254, 8, 312, 34)

LIBRARY_EXPORT_DIALOG = "Export the slot's phrase"
LIBRARY_IMPORT_DIALOG = "Import an audio file"
LIBRARY_BACKUP_DIALOG = "Choose a folder for the backup"
LIBRARY_RESTORE_DIALOG = "Choose the backup folder to restore"


def count_words(picture):
    """How many words a line of dark text holds: the gaps between its runs of dark columns that are nearly as
    wide as the widest one are spaces. Reads any font at any size, as long as the line has a space."""
    columns = [any(is_dark(picture.pixel(x, y)) for y in range(picture.height)) for x in range(picture.width)]
    runs = []
    for x, dark in enumerate(columns):
        if dark and runs and runs[-1][1] == x:
            runs[-1][1] = x + 1
        elif dark:
            runs.append([x, x + 1])
    gaps = [later[0] - earlier[1] for earlier, later in zip(runs, runs[1:])]
    if not gaps or max(gaps) < 3:
        return len(runs) and 1
    return 1 + sum(1 for gap in gaps if gap >= 0.6 * max(gaps))


def read_library_connection(picture):
    """What the library window's connection line says, from a picture of its client area: "connected"
    ("Pedal is connected", three words), "not connected" ("Pedal is not connected", four), else None."""
    return {3: "connected", 4: "not connected"}.get(count_words(picture.crop(LIBRARY_CONNECTION_LINE)))


def pedal_phases(session, kind):
    """The pedal's record of its read phases (kind "read-phase", the phrases it sent) or send phases
    ("send-phase", the phrases it received), oldest first, each as a dict of its fields."""
    phases = []
    for line in session.summary().splitlines():
        if line.startswith(kind + " "):
            fields = dict(field.split("=", 1) for field in line.split()[2:] if "=" in field)
            phases.append({key: int(value) for key, value in fields.items() if value.isdigit()})
    return phases


class Library:
    """The library window of a session, given its keys while it has the keyboard focus."""

    def __init__(self, session, window):
        self.session = session
        self.window = window

    def wait_for_connection(self, state, what):
        """Screenshots until the connection line reads the state; returns that picture of the window."""
        def reached():
            geometry = window_geometry(self.window.window_id)
            if geometry is None:
                # JUCE may give the window a new native window after it was first found: look it up again.
                found = find_windows(LIBRARY_TITLE)
                if len(found) == 1:
                    log("the library window is now window %d (was %d)" % (found[0], self.window.window_id))
                    self.window.window_id = found[0]
                    geometry = window_geometry(found[0])
            picture = screenshot().crop(geometry) if geometry else None
            return picture if picture and read_library_connection(picture) == state else None

        return wait_until(reached, STATE_TIMEOUT, what)

    def key(self, key):
        focus_window(self.window.window_id)
        press_key(key)

    def command(self, key, done, what, timeout=DIALOG_TIMEOUT):
        """Presses the command's key until done() is true. A command given while the window cannot take it
        (the pedal's format not read yet, the end of the last job) is ignored, as its button is off then."""
        deadline = time.monotonic() + timeout
        while True:
            self.key(key)
            try:
                return wait_until(done, 3, what)
            except CheckFailed:
                if time.monotonic() >= deadline:
                    raise CheckFailed("%s did not happen after %s within %d s" % (what, key, timeout))
                log("%s not yet after %s; pressing it again" % (what, key))

    def command_with_dialog(self, key, title):
        return self.command(key, lambda: find_windows(title), "the dialog '%s'" % title)

    def answer_question(self, title, evidence, name, key="Return"):
        """Waits for the question window, keeps a screenshot of it and answers it with a key (Enter gives
        its action, Esc cancels)."""
        question = wait_until(lambda: (find_windows(title) or [None])[0], DIALOG_TIMEOUT,
                              "the question window titled '%s'" % title)
        time.sleep(0.3)
        evidence.keep_screen(name)
        focus_window(question)
        press_key(key)
        wait_until(lambda: not find_windows(title), DIALOG_TIMEOUT, "the question '%s' to close" % title)
        log("question '%s' answered with %s" % (title, key))

    def read_all(self, slots):
        """F5, then waits until the pedal has sent the phrase of every one of the slots (those that hold one:
        an empty slot sends none) once more."""
        before = len(pedal_phases(self.session, "read-phase"))

        def read():
            phases = pedal_phases(self.session, "read-phase")[before:]
            done = {phase["slot"] for phase in phases if phase.get("complete") == 1}
            return set(slots) <= done

        self.command("F5", lambda: len(pedal_phases(self.session, "read-phase")) > before, "a slot being read")
        wait_until(read, TRANSFER_TIMEOUT, "the pedal to send the phrases of slots %s" % sorted(slots))

    def wait_for_send(self, slot, sends_before):
        """The bytes the pedal received into the slot once a send phase after the first sends_before has
        completed there."""
        def received():
            phases = pedal_phases(self.session, "send-phase")[sends_before:]
            if not any(phase["slot"] == slot and phase.get("complete") == 1 for phase in phases):
                return None
            return self.session.received_slot(slot)

        return wait_until(received, TRANSFER_TIMEOUT, "the pedal to receive a whole phrase in slot %d" % slot)


def wait_for_file(path, expected):
    """Waits until the file holds as many bytes as expected; returns what it holds."""
    def written():
        try:
            with open(path, "rb") as data:
                content = data.read()
        except OSError:
            return None
        return content if len(content) == len(expected) else None

    return wait_until(written, TRANSFER_TIMEOUT, "%s to hold %d bytes" % (path, len(expected)))
