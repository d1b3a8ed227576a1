"""The Windows build under Wine, judged from outside: the unit tests, conversions compared byte for byte with
the Linux build's, the window (pixels and X properties through the end-to-end tests' helpers), the news of a
device change, the library window and the hand-over of a second start's --library, the command line's exit
codes with no pedal and with names beyond ASCII, and the installer.

Run by scripts/test-windows.sh, which builds everything, makes the Wine prefix and the X server, and passes:
    wavelift_windows_test.py BUILD-DIR LINUX-CONVERTER OUTPUT-DIR
Python standard library only (/usr/bin/python3).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import wavelift_e2e as e2e  # noqa: E402  (the pixel readers of the end-to-end tests)

BUILD, LINUX_CONVERTER, OUTPUT = sys.argv[1:4]
# The Linux build the converter comes from, which has the command line too.
LINUX_BUILD = os.path.dirname(os.path.dirname(os.path.dirname(LINUX_CONVERTER)))
BIN = {
    "app": os.path.join(BUILD, "app", "Wavelift_artefacts", "Release", "Wavelift.exe"),
    "cli": os.path.join(BUILD, "cli", "wavelift-cli.exe"),
    "unit": os.path.join(BUILD, "tests", "windows", "wavelift_windows_unit_tests.exe"),
    "convert": os.path.join(BUILD, "tests", "tools", "wavelift_convert_file.exe"),
    "broadcast": os.path.join(BUILD, "tests", "windows", "wavelift_broadcast_device_change.exe"),
}
VERSION = "1.1.0"
failures = []


def log(message):
    print("[test-windows] " + message, flush=True)


def check(condition, message):
    if condition:
        log("ok: " + message)
    else:
        log("FAILED: " + message)
        failures.append(message)
    return condition


def wine(args, timeout=300, env=None, **kwargs):
    """Runs a Windows program and returns what it wrote. Its output goes through files, not pipes: the Wine
    services a program starts inherit its pipes and keep them open for seconds after it has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(["wine"] + args, stdout=out, stderr=err, timeout=timeout, env=env or os.environ,
                                **kwargs)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def wait_for_wineserver():
    subprocess.run(["wineserver", "-w"], timeout=120)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ==============================================================================
def run_unit_tests():
    started = time.time()
    result = wine([BIN["unit"], "--gtest_brief=1"], timeout=1800)
    text = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
    with open(os.path.join(OUTPUT, "unit-tests.log"), "w") as out:
        out.write(text)
    passed = re.search(r"\[  PASSED  \] (\d+) test", text)
    log("unit tests under Wine: %s in %.0f s" % (passed.group(0) if passed else "no summary", time.time() - started))
    check(result.returncode == 0 and passed is not None,
          "the unit tests pass under Wine (%s)" % (passed.group(1) + " tests" if passed else "see unit-tests.log"))


# ==============================================================================
def write_test_signal(path, seconds, rate=44100):
    """Two tones and a little noise, stereo 16-bit: long enough to time, varied enough to dither."""
    import math
    import random
    generator = random.Random(7)
    frames = bytearray()
    for n in range(int(seconds * rate)):
        t = n / rate
        left = 0.4 * math.sin(2 * math.pi * 440 * t) + 0.05 * (generator.random() - 0.5)
        right = 0.3 * math.sin(2 * math.pi * 1234.5 * t) + 0.05 * (generator.random() - 0.5)
        frames += struct.pack("<hh", int(left * 32767), int(right * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


FUZZ_SEED_EXTENSIONS = {"wav": ".wav", "aiff": ".aiff", "aifc": ".aifc", "flac": ".flac", "ogg": ".ogg", "oga": ".oga",
                        "opus": ".opus", "mp3": ".mp3", "m4a": ".m4a", "aac": ".aac", "wma": ".wma", "asf": ".asf"}
FIXTURE_EXTENSIONS = (".wav", ".aif", ".aiff", ".aifc", ".flac", ".ogg", ".oga", ".opus", ".mp3", ".mp2", ".mpa",
                      ".m4a", ".mp4", ".aac", ".wma", ".asf")


SEED_FORMATS = {"mp2": "MPEG audio", "oggflac": "FLAC in Ogg"}


def seed_extension(name):
    """The extension a conversion seed is imported with: the one its name ends in after "-as-", or its
    coding's."""
    if "-as-" in name:
        return "." + name.rsplit("-as-", 1)[1]
    return FUZZ_SEED_EXTENSIONS.get(name.split("-")[0])


def format_of(name):
    """The coding an input holds, from its name: what the per-format table of differences is kept by."""
    stem, extension = os.path.splitext(name.lower())
    if stem.split("-")[0] in SEED_FORMATS:
        return SEED_FORMATS[stem.split("-")[0]]
    if stem.startswith("signal-60s") or stem.startswith("zürich"):
        extension = extension or ".wav"
    elif "-" in stem and extension == "" and stem.split("-")[0] in FUZZ_SEED_EXTENSIONS:
        extension = FUZZ_SEED_EXTENSIONS[stem.split("-")[0]]
    if extension == ".m4a" or extension == ".mp4":
        return "ALAC" if "alac" in stem else "AAC"
    return {".wav": "WAV", ".aif": "AIFF", ".aiff": "AIFF", ".aifc": "AIFF-C", ".flac": "FLAC", ".ogg": "Vorbis",
            ".oga": "FLAC in Ogg" if "flac" in stem else "Vorbis", ".opus": "Opus", ".mp3": "MPEG audio",
            ".mp2": "MPEG audio", ".mpa": "MPEG audio", ".aac": "AAC", ".wma": "WMA", ".asf": "WMA"}.get(extension, extension)


def conversion_inputs(folder):
    """(name, path) of every input: the fuzzers' conversion seeds (their first byte picks the fuzz format),
    the unit tests' fixtures of every coding (MPEG audio, Opus, AAC, ALAC, Windows Media and the rest), a
    generated signal as WAV and, where sox and lame are installed, as FLAC, Ogg and MP3, and one with a name
    beyond ASCII and beyond the ANSI code page."""
    inputs = []
    corpus = os.path.join(ROOT, "tests", "fuzz", "corpus", "conversion")
    for name in sorted(os.listdir(corpus)):
        extension = seed_extension(name)
        if extension is None:
            log("  conversion seed %s: no extension known for it, left out" % name)
            continue
        path = os.path.join(folder, name + extension)
        with open(os.path.join(corpus, name), "rb") as source, open(path, "wb") as out:
            out.write(source.read()[1:])
        inputs.append((name, path))
    data = os.path.join(ROOT, "tests", "unit", "data")
    for name in sorted(os.listdir(data)):
        if name.lower().endswith(FIXTURE_EXTENSIONS):
            inputs.append((name, os.path.join(data, name)))

    signal = os.path.join(folder, "signal-60s.wav")
    write_test_signal(signal, 60)
    inputs.append(("signal-60s.wav", signal))
    if shutil.which("sox"):
        for extension in (".flac", ".ogg"):
            encoded = os.path.join(folder, "signal-60s" + extension)
            if subprocess.run(["sox", signal, encoded], stderr=subprocess.DEVNULL).returncode == 0:
                inputs.append((os.path.basename(encoded), encoded))
    if shutil.which("lame"):
        encoded = os.path.join(folder, "signal-60s.mp3")
        if subprocess.run(["lame", "--quiet", "-b", "160", signal, encoded]).returncode == 0:
            inputs.append(("signal-60s.mp3", encoded))

    unicode_name = os.path.join(folder, "Zürich-ß-日本の音.wav")
    write_test_signal(unicode_name, 2)
    inputs.append(("Zürich-ß-日本の音.wav", unicode_name))
    return inputs


PEDAL_FORMATS = [(48000, 16, 2), (22050, 24, 1)]
# How far apart a sample converted on Linux and on Windows may land, in steps of the output's word length.
# soxr designs its filters with the C library's sin, cos and exp, whose last bits differ between glibc and
# MinGW's runtime, and Vorbis, AAC and Windows Media decode in floating point (Debian's FFmpeg with SIMD
# assembly, ours without): a sample may land a step apart at 16 bits. At 24 bits the same difference is up
# to two steps, where a mono mix adds the rounding of two channels.
LARGEST_STEP = {16: 1, 24: 2}


def split_wav(data):
    """(everything before the samples, the samples) of a WAV file as our converter writes it."""
    position = 12
    while position + 8 <= len(data):
        chunk_id, size = struct.unpack_from("<4sI", data, position)
        if chunk_id == b"data":
            return data[:position + 8], data[position + 8:position + 8 + size]
        position += 8 + size + (size & 1)
    return data, b""


def largest_step_between(samples_a, samples_b, bits):
    """The largest difference between two sample blocks of the same length, in steps of the format."""
    width = bits // 8
    largest = 0
    for start in range(0, len(samples_a), width):
        a = samples_a[start:start + width]
        b = samples_b[start:start + width]
        if a != b:
            difference = abs(int.from_bytes(a, "little", signed=True) - int.from_bytes(b, "little", signed=True))
            largest = max(largest, difference)
    return largest


def compare_conversions():
    folder = os.path.join(OUTPUT, "conversions")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    inputs = conversion_inputs(folder)
    identical, apart, different, failed_both = 0, [], [], 0
    timed = {"linux": 0.0, "windows": 0.0}
    # format -> bits -> [conversions, identical ones, largest step]
    by_format = {}

    for name, path in inputs:
        # A fixture at 44.1 kHz is also converted at its own rate, where no resampler runs: what differs
        # there is the decoder's.
        for rate, bits, channels in PEDAL_FORMATS + ([(44100, 16, 2)] if "44k1" in name else []):
            tag = "%s-%d-%d-%d" % (name, rate, bits, channels)
            linux_out = os.path.join(folder, "linux-" + tag + ".wav")
            windows_out = os.path.join(folder, "windows-出力-" + tag + ".wav")
            arguments = [str(rate), str(bits), str(channels)]
            linux = subprocess.run([LINUX_CONVERTER, path, linux_out] + arguments,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            windows = wine([BIN["convert"], windows_path(path), windows_path(windows_out)] + arguments)
            if linux.returncode != 0 and windows.returncode != 0:
                # A seed the converter refuses must be refused on both.
                failed_both += 1
                continue
            if linux.returncode != 0 or windows.returncode != 0 or not os.path.exists(windows_out):
                different.append(tag + " (converted on one platform only)")
                continue
            with open(linux_out, "rb") as a, open(windows_out, "rb") as b:
                linux_bytes, windows_bytes = a.read(), b.read()
            record = by_format.setdefault(format_of(name), {}).setdefault(bits, [0, 0, 0])
            record[0] += 1
            if linux_bytes == windows_bytes:
                identical += 1
                record[1] += 1
            else:
                # The header and the length must be the same, and each sample within the step allowed.
                linux_header, linux_samples = split_wav(linux_bytes)
                windows_header, windows_samples = split_wav(windows_bytes)
                if linux_header == windows_header and len(linux_samples) == len(windows_samples):
                    step = largest_step_between(linux_samples, windows_samples, bits)
                    record[2] = max(record[2], step)
                    (apart if step <= LARGEST_STEP[bits] else different).append("%s (%d steps)" % (tag, step))
                else:
                    different.append(tag + " (header or length)")
            if name.startswith("signal-60s"):
                timed["linux"] += float(linux.stdout.split()[1])
                timed["windows"] += float(windows.stdout.split()[1])

    log("conversions: %d byte-identical, %d a step or two apart, %d refused on both, %d different"
        % (identical, len(apart), failed_both, len(different)))
    log("  %-12s %s" % ("format", "   ".join("%d bits: identical, largest step" % bits for bits in sorted(LARGEST_STEP))))
    for name in sorted(by_format):
        cells = []
        for bits in sorted(LARGEST_STEP):
            total, same, step = by_format[name].get(bits, [0, 0, 0])
            cells.append("%2d of %2d, %d" % (same, total, step) if total else "-")
        log("  %-12s %s" % (name, "              ".join(cells)))
    for tag in apart:
        log("  apart: " + tag)
    for tag in different:
        log("  differs: " + tag)
    check(identical > 0 and not different,
          "Linux and Windows convert every input to the same file, a sample at most %s apart"
          % ", ".join("%d step(s) at %d bits" % (LARGEST_STEP[bits], bits) for bits in sorted(LARGEST_STEP)))
    if timed["linux"] > 0:
        log("conversion time of the 60 s signals: Linux %.3f s, Windows under Wine %.3f s, ratio %.2f"
            % (timed["linux"], timed["windows"], timed["windows"] / timed["linux"]))


# ==============================================================================
def write_samples(path, left, rate=48000):
    """A stereo 16-bit WAV file with the same samples (floats in -1..1) on both channels."""
    frames = bytearray()
    for value in left:
        sample = int(round(value * 32767))
        frames += struct.pack("<hh", sample, sample)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def first_channel(path):
    with open(path, "rb") as source:
        header, samples = split_wav(source.read())
    return header, [value / 32768.0 for value in struct.unpack("<%dh" % (len(samples) // 2), samples)[::2]]


def measure_frequency(samples, rate=48000):
    """From the first to the last rising zero crossing of the middle half, each placed between its samples."""
    first, last, count = None, None, 0
    for i in range(len(samples) // 4, len(samples) * 3 // 4):
        if samples[i - 1] < 0.0 <= samples[i]:
            last = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i])
            first = last if first is None else first
            count += 1
    return (count - 1) * rate / (last - first) if count > 1 else 0.0


def find_onsets(samples):
    """Where the level rises above a quarter of full scale after 50 ms below a twentieth (as the unit tests
    find them)."""
    onsets, level, quiet, after_quiet = [], 0.0, 2400, True
    for i, value in enumerate(samples):
        level = max(abs(value), level * 0.997)
        quiet = quiet + 1 if level < 0.05 else 0
        after_quiet = after_quiet or quiet >= 2400
        if after_quiet and level > 0.25:
            onsets.append(i)
            after_quiet = False
    return onsets


def compare_stretch():
    """--stretch on both platforms: Rubber Band on Linux, SoundTouch on Windows, so not the same samples,
    but the same header and exact length, the pitch of a steady tone within a cent and the spacing of
    onsets within half a percent on both, and each onset within 50 ms of where the other put it."""
    import math
    folder = os.path.join(OUTPUT, "stretch")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    rate, spacing, bursts = 48000, 24000, 8
    tone = os.path.join(folder, "tone.wav")
    write_samples(tone, [0.5 * math.sin(2 * math.pi * 440.0 * n / rate) for n in range(4 * rate)])
    burst_file = os.path.join(folder, "bursts.wav")
    write_samples(burst_file, [0.5 * math.sin(2 * math.pi * 440.0 * ((n - spacing // 2) % spacing) / rate)
                               if n >= spacing // 2 and (n - spacing // 2) % spacing < 4800 else 0.0
                               for n in range(bursts * spacing)])
    linux_cli = os.path.join(LINUX_BUILD, "cli", "wavelift-cli")

    for beats_per_minute in (48, 96, 150):
        ratio = 120.0 / beats_per_minute  # two bars of 4 from 4 s
        expected_length = round(8 * 60.0 / beats_per_minute * rate)
        for name, path in (("tone", tone), ("bursts", burst_file)):
            tag = "%s at %d bpm (x%.2f)" % (name, beats_per_minute, ratio)
            shaping = ["--rate", "48000", "--bits", "16", "--channels", "2", "--length-bars", "2",
                       "--bpm", str(beats_per_minute), "--stretch"]
            linux_out = os.path.join(folder, "linux-%s-%d.wav" % (name, beats_per_minute))
            windows_out = os.path.join(folder, "windows-%s-%d.wav" % (name, beats_per_minute))
            linux = subprocess.run([linux_cli, "convert"] + shaping + [path, linux_out],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            windows = wine([BIN["cli"], "convert"] + shaping + [windows_path(path), windows_path(windows_out)])
            if not check(linux.returncode == 0 and windows.returncode == 0,
                         "%s: converted on both (%d, %d: %s)" % (tag, linux.returncode, windows.returncode,
                                                                  windows.stderr.decode(errors="replace").strip())):
                continue
            linux_header, linux_samples = first_channel(linux_out)
            windows_header, windows_samples = first_channel(windows_out)
            check(linux_header == windows_header and len(linux_samples) == len(windows_samples) == expected_length,
                  "%s: the same header and exactly %d frames (Linux %d, Windows %d)"
                  % (tag, expected_length, len(linux_samples), len(windows_samples)))
            if name == "tone":
                cents = [1200 * math.log2(measure_frequency(samples) / 440.0)
                         for samples in (linux_samples, windows_samples)]
                check(all(abs(c) <= 1.0 for c in cents),
                      "%s: the pitch stays within a cent (Linux %+.3f, Windows %+.3f cents)" % (tag, cents[0], cents[1]))
            else:
                onsets = [find_onsets(samples) for samples in (linux_samples, windows_samples)]
                if not check(all(len(found) == bursts for found in onsets),
                             "%s: every onset is found (Linux %d, Windows %d)" % (tag, len(onsets[0]), len(onsets[1]))):
                    continue
                errors = [100.0 * ((found[-1] - found[0]) / (bursts - 1) / (spacing * ratio) - 1.0) for found in onsets]
                apart = max(abs(a - b) for a, b in zip(*onsets)) * 1000.0 / rate
                check(all(abs(e) <= 0.5 for e in errors) and apart <= 50.0,
                      "%s: onsets keep their spacing within 0.5 %% (Linux %+.3f %%, Windows %+.3f %%) and land "
                      "within 50 ms of each other (%.1f ms)" % (tag, errors[0], errors[1], apart))


# ==============================================================================
def client_area(window_id, client_size=e2e.WINDOW_SIZE):
    """The client area (x, y, width, height) of a Wine window on an X server without a window manager,
    where the X window holds the frame Wine draws: the borders are equally wide, the title bar on top."""
    x, y, width, height = e2e.window_geometry(window_id)
    border = (width - client_size[0]) // 2
    caption = height - client_size[1] - border
    return (x + border, y + caption, width - 2 * border, height - caption - border), (width, height)


def count_enumerations(log_path):
    with open(log_path, "rb") as trace:
        # Each reading of the device list asks SetupAPI for the USB devices once; Wine's own services ask
        # for other classes.
        return len(re.findall(rb'SetupDiGetClassDevsExW \(null\) L"USB"', trace.read()))


def test_window():
    trace_path = os.path.join(OUTPUT, "wavelift-wine-trace.log")
    env = dict(os.environ, WINEDEBUG="-all,trace+setupapi")
    with open(trace_path, "wb") as trace:
        process = subprocess.Popen(["wine", BIN["app"]], stdout=trace, stderr=subprocess.STDOUT, env=env)
    try:
        windows = []
        deadline = time.time() + 60
        while not windows and time.time() < deadline:
            time.sleep(0.3)
            windows = e2e.find_windows(e2e.TITLE)
        if not check(bool(windows), 'a window titled "%s" appears' % e2e.TITLE):
            return
        window_id = windows[0]

        state, picture = None, None
        deadline = time.time() + 30
        while time.time() < deadline:
            time.sleep(0.3)
            client, outer = client_area(window_id)
            picture = e2e.screenshot().crop(client)
            state = (e2e.read_connection_line(picture), e2e.controls_state(picture))
            if state == ("not connected", "disabled"):
                break
        picture.save_png(os.path.join(OUTPUT, "window.png"))
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(OUTPUT, "screen.png")])
        log("X window %dx%d, client area %dx%d" % (outer + client[2:]))
        check(client[2:] == e2e.WINDOW_SIZE, "the client area is %dx%d" % e2e.WINDOW_SIZE)
        check(state == ("not connected", "disabled"),
              '"Pedal is not connected" with both buttons disabled after the first poll (seen: %s, %s)' % state)

        # No pedal and no change: the list is read once at the start and then left alone.
        time.sleep(3)
        before = count_enumerations(trace_path)
        time.sleep(3)
        quiet = count_enumerations(trace_path)
        check(before > 0 and quiet == before, "the device list is read at the start (%d enumerations) and not "
              "again while nothing changes" % before)
        broadcast = wine([BIN["broadcast"]], timeout=60)
        check(broadcast.returncode == 0, "WM_DEVICECHANGE was broadcast")
        deadline = time.time() + 15
        while time.time() < deadline and count_enumerations(trace_path) == quiet:
            time.sleep(0.3)
        after = count_enumerations(trace_path)
        check(after > quiet, "the broadcast makes the program read the device list again (%d enumerations "
              "before, %d after)" % (quiet, after))
        picture = e2e.screenshot().crop(client_area(window_id)[0])
        check((e2e.read_connection_line(picture), e2e.controls_state(picture)) == ("not connected", "disabled"),
              "after the re-read the window still says the pedal is not connected")

        subprocess.run(["xdotool", "windowfocus", "--sync", str(window_id)], timeout=10)
        subprocess.run(["xdotool", "key", "--window", str(window_id), "alt+F4"], timeout=10)
        try:
            code = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "Alt+F4 quits Wavelift with exit code 0 (got %s)" % code)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


# ==============================================================================
def wait_for_window(title, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        windows = e2e.find_windows(title)
        if windows:
            return windows[0]
        time.sleep(0.3)
    return None


def read_library(window_id, timeout=30):
    """What the library window's connection line reads once it says the pedal is not connected, or what it
    last read when it never did; the picture is kept."""
    state, deadline = None, time.time() + timeout
    while time.time() < deadline:
        time.sleep(0.3)
        picture = e2e.screenshot().crop(client_area(window_id, e2e.LIBRARY_SIZE)[0])
        state = e2e.read_library_connection(picture)
        if state == "not connected":
            break
    picture.save_png(os.path.join(OUTPUT, "library-window.png"))
    return state


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait()
    wait_for_wineserver()


def test_library_window():
    """Wavelift.exe --library opens the library window, which says the pedal is not connected, and closing it
    ends the program; with Wavelift running, a start with --library has it open its library window (JUCE's
    own message between instances, on Windows) and ends."""
    process = subprocess.Popen(["wine", BIN["app"], "--library"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        library = wait_for_window(e2e.LIBRARY_TITLE)
        if check(library is not None, 'Wavelift.exe --library opens a window titled "%s"' % e2e.LIBRARY_TITLE):
            state = read_library(library)
            check(state == "not connected", 'the library window says "Pedal is not connected" (read: %s)' % state)
            check(not e2e.find_windows(e2e.TITLE), "--library opens no main window")
            subprocess.run(["xdotool", "windowfocus", "--sync", str(library)], timeout=10)
            subprocess.run(["xdotool", "key", "--window", str(library), "alt+F4"], timeout=10)
            try:
                code = process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                code = None
            check(code == 0, "closing the library window, the only one, ends Wavelift with exit code 0 (got %s)" % code)
    finally:
        end(process)

    process = subprocess.Popen(["wine", BIN["app"]], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check(wait_for_window(e2e.TITLE) is not None, "Wavelift.exe opens its main window"):
            return
        second = wine([BIN["app"], "--library"], timeout=60)
        check(second.returncode == 0, "a second start with --library ends with exit code 0 (got %d)" % second.returncode)
        library = wait_for_window(e2e.LIBRARY_TITLE, 30)
        check(library is not None and process.poll() is None,
              "the running Wavelift opens its library window when a second start asks for it")
    finally:
        end(process)


# ==============================================================================
def test_command_line():
    cli = BIN["cli"]
    version = wine([cli, "--version"])
    check(version.returncode == 0 and VERSION in version.stdout.decode(errors="replace"),
          "wavelift-cli --version exits 0 and names %s" % VERSION)
    listing = wine([cli, "list"])
    check(listing.returncode == 0 and "No pedal is connected." in listing.stdout.decode(errors="replace"),
          "list with no pedal exits 0 and says so (%d)" % listing.returncode)
    info = wine([cli, "info"])
    check(info.returncode == 3, "info with no pedal exits 3 (%d)" % info.returncode)

    folder = os.path.join(OUTPUT, "cli-ünïcode-日本")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "Take-ß-東京.wav")
    write_test_signal(source, 1)
    missing = os.path.join(folder, "Fehlt-ö-大阪.wav")
    absent = wine([cli, "import", windows_path(missing), "0"])
    message = absent.stderr.decode("utf-8", errors="replace")
    check(absent.returncode == 5 and "Fehlt-ö-大阪.wav" in message,
          "import of a missing file with a non-ASCII name exits 5 and names it (%d)" % absent.returncode)
    present = wine([cli, "import", windows_path(source), "0"])
    check(present.returncode == 3, "import of an existing non-ASCII name gets past the file checks to the "
          "missing pedal: exit 3 (%d: %s)" % (present.returncode, present.stderr.decode("utf-8", errors="replace").strip()))
    backup = wine([cli, "export", "--all", windows_path(folder)])
    check(backup.returncode == 3, "export --all into a non-ASCII folder reaches the missing pedal: exit 3 (%d)"
          % backup.returncode)
    # A phrase written to standard output comes out byte for byte, as into a file: no LF becomes CR LF.
    pedal_format = ["convert", "--rate", "22050", "--bits", "16", "--channels", "1", windows_path(source)]
    to_file = os.path.join(folder, "to-file.wav")
    into_file = wine([cli] + pedal_format + [windows_path(to_file)])
    into_pipe = wine([cli] + pedal_format + ["-"])
    check(into_file.returncode == 0 and into_pipe.returncode == 0 and os.path.exists(to_file)
          and into_pipe.stdout == open(to_file, "rb").read(),
          "convert to standard output writes the same bytes as convert to a file (%d, %d, %d bytes)"
          % (into_file.returncode, into_pipe.returncode, len(into_pipe.stdout)))
    nowhere = wine([cli, "export", "--all", windows_path(os.path.join(folder, "Nicht-da-ä"))])
    check(nowhere.returncode == 2 and "Nicht-da-ä" in nowhere.stderr.decode("utf-8", errors="replace"),
          "export --all into a missing non-ASCII folder exits 2 and names it (%d)" % nowhere.returncode)


# ==============================================================================
# Windows' own DLLs, and msvcrt, which every Windows has; nothing of ours or of MinGW's may be needed beside
# the programs.
SYSTEM_DLLS = {"advapi32.dll", "comdlg32.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll",
               "ole32.dll", "oleaut32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
               "version.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll", "uuid.dll", "rpcrt4.dll",
               "crypt32.dll", "bcrypt.dll", "dwmapi.dll", "uxtheme.dll"}


def test_imports():
    for name in ("app", "cli"):
        result = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", BIN[name]], stdout=subprocess.PIPE, check=True)
        dlls = sorted(set(re.findall(r"DLL Name: (\S+)", result.stdout.decode(errors="replace"))))
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        log("%s imports %s" % (os.path.basename(BIN[name]), ", ".join(dlls)))
        check(dlls and not foreign, "%s needs only Windows' own DLLs (others: %s)" % (os.path.basename(BIN[name]), foreign))


# ==============================================================================
def reg_query(key, value=None):
    args = ["reg", "query", key] + (["/v", value] if value else [])
    result = wine(args, timeout=60)
    return result.returncode, result.stdout.decode("utf-8", errors="replace")


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wavelift"
ENVIRONMENT_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"


def shortcut_arguments(path):
    """The command line arguments a shell link (.lnk) passes to its target, None when it is missing or names
    another program. The link's header is 76 bytes; its flags say which parts follow: the item id list
    (0x1), the link info (0x2), then counted strings (UTF-16 with 0x80): name (0x4), relative path (0x8),
    working folder (0x10), arguments (0x20)."""
    try:
        with open(path, "rb") as link:
            data = link.read()
    except OSError:
        return None
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 76:
        return None
    flags = struct.unpack_from("<I", data, 20)[0]
    position = 76
    if flags & 0x1:
        position += 2 + struct.unpack_from("<H", data, position)[0]
    if flags & 0x2:
        position += struct.unpack_from("<I", data, position)[0]
    width = 2 if flags & 0x80 else 1
    strings = {}
    for bit in (0x4, 0x8, 0x10, 0x20):
        if flags & bit:
            count = struct.unpack_from("<H", data, position)[0]
            raw = data[position + 2:position + 2 + count * width]
            # Wine counts the terminating NUL in; Windows does not.
            strings[bit] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\x00")
            position += 2 + count * width
    if b"Wavelift.exe" not in data and "Wavelift.exe".encode("utf-16-le") not in data:
        return None
    return strings.get(0x20, "")


def test_installer():
    prefix = os.environ["WINEPREFIX"]
    setup = os.path.join(BUILD, "dist", "wavelift-%s-setup.exe" % VERSION)
    install_dir = os.path.join(prefix, "drive_c", "Program Files", "Wavelift")
    start_menu = os.path.join(prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs")
    shortcut = os.path.join(start_menu, "Wavelift.lnk")
    library_shortcut = os.path.join(start_menu, "Wavelift Library.lnk")
    installed = ["Wavelift.exe", "wavelift-cli.exe", "README.txt", "Uninstall.exe"]

    result = wine([setup, "/S"], timeout=300)
    wait_for_wineserver()
    check(result.returncode == 0, "the installer runs silently (/S)")
    present = sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else []
    log("installed in Program Files\\Wavelift: " + ", ".join(present))
    check(all(name in present for name in installed), "both programs, the README and the uninstaller are installed")
    check(os.path.isfile(shortcut), "the Start menu entry is there")
    check(shortcut_arguments(library_shortcut) == "--library",
          "the Start menu entry Wavelift Library is there and runs Wavelift.exe --library (arguments: %r)"
          % shortcut_arguments(library_shortcut))
    code, text = reg_query(UNINSTALL_KEY)
    check(code == 0 and "Uninstall.exe" in text and "DisplayName" in text, "the uninstaller is registered")
    code, text = reg_query(ENVIRONMENT_KEY, "Path")
    check("Program Files\\Wavelift" in text, "the install folder is on the system PATH")
    through_path = wine(["cmd", "/c", "wavelift-cli", "--version"], timeout=60)
    check(through_path.returncode == 0 and VERSION in through_path.stdout.decode(errors="replace"),
          "a console finds wavelift-cli through PATH")

    result = wine([os.path.join(install_dir, "Uninstall.exe"), "/S"], timeout=300)
    wait_for_wineserver()
    left = sorted(os.listdir(install_dir)) if os.path.isdir(install_dir) else []
    check(not left and not os.path.exists(install_dir), "the uninstaller removes the programs and the folder (left: %s)" % left)
    check(not os.path.exists(shortcut) and not os.path.exists(library_shortcut),
          "the uninstaller removes both Start menu entries")
    code, _ = reg_query(UNINSTALL_KEY)
    check(code != 0, "the uninstaller removes its registration")
    code, text = reg_query(ENVIRONMENT_KEY, "Path")
    check("Program Files\\Wavelift" not in text, "the uninstaller takes the folder off PATH again")


# ==============================================================================
if __name__ == "__main__":
    os.makedirs(OUTPUT, exist_ok=True)
    for part in sys.argv[4:] or ["unit", "conversions", "stretch", "window", "library", "cli", "imports", "installer"]:
        log("--- " + part)
        part_started = time.time()
        {"unit": run_unit_tests, "conversions": compare_conversions, "stretch": compare_stretch, "window": test_window,
         "library": test_library_window, "cli": test_command_line, "imports": test_imports,
         "installer": test_installer}[part]()
        log("%s took %.0f s" % (part, time.time() - part_started))
    if failures:
        log("%d check(s) failed:" % len(failures))
        for failure in failures:
            log("  " + failure)
        sys.exit(1)
    log("every check passed")
