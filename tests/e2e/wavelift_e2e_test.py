#!/usr/bin/python3
"""End-to-end tests of the real Wavelift program against the virtual pedal, each in an X server of its own.

    wavelift_e2e_test.py CASE --program WAVELIFT --harness VIRTUAL_PEDAL_HARNESS --output DIR

CASE is one of: window, connection, export, import, no-display, library, library-handover, library-read-export,
library-import-undo, library-restore. Screenshots, the program's log and the files that moved
are kept in DIR/CASE; a failure says what was expected and what was seen.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import time

# The source tree stays as it is: no __pycache__ beside the scripts.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from wavelift_e2e import (LIBRARY_BACKUP_DIALOG, LIBRARY_EXPORT_DIALOG, LIBRARY_IMPORT_DIALOG,  # noqa: E402
                          LIBRARY_RESTORE_DIALOG, LIBRARY_SIZE, Library, pedal_phases, wait_for_file)
from wavelift_e2e import (CONFIRM_SIZE, CONNECTION_LINE, EXPORT_BUTTON, IMPORT_BUTTON,  # noqa: E402
                          LIBRARY_TITLE, OPEN_DIALOG_TITLE, PROGRESS_BAR, SAVE_DIALOG_TITLE, STATE_TIMEOUT, STATUS_LINE,
                          TITLE, TRANSFER_TIMEOUT, VERSION_LINE, WINDOW_SIZE, CheckFailed, Evidence, Session, XServer,
                          answer_file_dialog, check, click, connection_text_box, find_windows, inset,
                          intern_window_manager_atoms, is_cyan_bar, is_dark, is_track, isolate_instance_lock, log,
                          open_import_question, parse_wav_header, replace_button_of, wait_for_state,
                          wait_for_finished_job, wait_until, window_geometry, window_pid, window_property,
                          write_wav)

# The pedal's format: what the harness's WavInfo reply gives unless told otherwise.
PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS = 44100, 2, 16


class Expectations:
    """Collects the checks that do not stop a case, so that one run reports every fault it saw."""

    def __init__(self):
        self.failures = []

    def expect(self, condition, message):
        if condition:
            return True
        log("FAILED: " + message)
        self.failures.append(message)
        return False

    def expect_clean_exit(self, session):
        self.expect(session.exit_status == 0, "the program ended with status %s after a quit request, expected 0; "
                                              "its log:\n%s" % (session.exit_status, session.log_tail()))


# ==============================================================================
def button_label_pixels(picture, rect):
    return picture.crop(inset(rect, 4)).count(is_dark)


def expect_readable_buttons(expectations, picture):
    for name, rect in (("Export WAV file from pedal", EXPORT_BUTTON), ("Import playback to pedal", IMPORT_BUTTON)):
        dark = button_label_pixels(picture, rect)
        expectations.expect(dark > 40, "the enabled button '%s' shows no dark label text (%d dark pixels inside it, "
                                       "expected well over 40): its label is not drawn" % (name, dark))


# ==============================================================================
def case_window(args, folder, evidence, expectations):
    """One fixed window with the artwork, the texts, the track and two buttons; a second start adds none."""
    intern_window_manager_atoms()
    with Session(args.program, args.harness, folder, evidence, ["--unplugged"]) as session:
        window = session.wait_for_window()
        picture = wait_for_state(window, "not connected", "'Pedal is not connected' and disabled buttons")
        evidence.keep("not-connected", picture)

        windows = find_windows(TITLE)
        check(len(windows) == 1, "expected one window titled '%s', found %d" % (TITLE, len(windows)))
        geometry = window_geometry(window.window_id)
        expectations.expect(geometry[2:] == WINDOW_SIZE, "the window's client area is %dx%d, expected %dx%d"
                            % (geometry[2], geometry[3], WINDOW_SIZE[0], WINDOW_SIZE[1]))

        # A window manager learns that the window has a fixed size from its size hints (minimum = maximum) or
        # from its Motif hints (functions without MWM_FUNC_RESIZE), which GNOME, KDE and Xfce all honour.
        hints = " | ".join(line.strip() for line in window_property(window.window_id, "WM_NORMAL_HINTS").splitlines())
        motif = window_property(window.window_id, "_MOTIF_WM_HINTS")
        log("WM_NORMAL_HINTS: %s; _MOTIF_WM_HINTS: %s" % (hints, motif))
        size = "%d by %d" % WINDOW_SIZE
        fixed_by_size_hints = "minimum size: " + size in hints and "maximum size: " + size in hints
        fixed_by_motif_hints = "=" in motif and int(motif.split("=")[1].split(",")[1], 0) & 0x2 == 0
        expectations.expect(fixed_by_size_hints or fixed_by_motif_hints,
                            "nothing tells a window manager that the window cannot be resized: WM_NORMAL_HINTS reads "
                            "'%s', _MOTIF_WM_HINTS reads '%s'" % (hints, motif))

        # Task bars and window switchers show the program's own picture, 256 by 256, not a generic one.
        icon = window_property(window.window_id, "_NET_WM_ICON", "32c")
        expectations.expect(icon.startswith("_NET_WM_ICON = 256, 256, "),
                            "the window carries no 256 by 256 icon: _NET_WM_ICON reads '%s'" % icon[:80])

        # The big connection line: dark text, centred in its line.
        box = connection_text_box(picture)
        check(box is not None, "the connection line %s shows no dark text" % (CONNECTION_LINE,))
        centre = (box[0] + box[2]) / 2.0
        expectations.expect(abs(centre - CONNECTION_LINE[2] / 2.0) <= 4 and box[3] - box[1] >= 14,
                            "the connection text spans %s within its line, expected a centred line of large text"
                            % (box,))
        expectations.expect(picture.crop(STATUS_LINE).count(is_dark) == 0, "the status line shows text before any job")

        track = picture.crop(PROGRESS_BAR)
        expectations.expect(track.count(is_track) >= 0.85 * track.width * track.height
                            and track.count(is_cyan_bar) == 0,
                            "the progress bar %s is not an empty dark track" % (PROGRESS_BAR,))

        # Disabled buttons still show their labels, in light grey on grey.
        for name, rect in (("Export WAV file from pedal", EXPORT_BUTTON), ("Import playback to pedal", IMPORT_BUTTON)):
            label = picture.crop(inset(rect, 4)).count(lambda c: max(c) <= 0xe4 and min(c) >= 0xd0)
            expectations.expect(label > 40, "the disabled button '%s' shows no grey label (%d label pixels)"
                                % (name, label))

        version = picture.crop(VERSION_LINE).bounding_box(is_dark)
        expectations.expect(version is not None and version[0] < 20,
                            "the version line %s shows no text at its left" % (VERSION_LINE,))

        light_grey = picture.count(lambda c: 200 <= c[0] <= 248 and max(c) - min(c) <= 4)
        white = picture.count(lambda c: min(c) >= 250)
        expectations.expect(light_grey > 5000 and white > 50000,
                            "the background artwork is missing: %d light grey and %d white pixels"
                            % (light_grey, white))

        # A second start finds the first through the single-instance lock and leaves at once.
        begun = time.monotonic()
        try:
            second = subprocess.run([args.program], env=session.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, timeout=30)
        except subprocess.TimeoutExpired:
            raise CheckFailed("a second start of the program was still running after 30 s")
        log("the second start ended with status %d after %.2f s: %s"
            % (second.returncode, time.monotonic() - begun, second.stdout.strip().replace("\n", " | ")))
        expectations.expect(second.returncode == 0,
                            "a second start ended with status %d, expected 0" % second.returncode)
        windows = find_windows(TITLE)
        expectations.expect(len(windows) == 1,
                            "after a second start there are %d windows titled '%s'" % (len(windows), TITLE))
        expectations.expect(session.process.poll() is None, "the first instance ended when the second started")
        evidence.keep_screen("after-second-start")
    expectations.expect_clean_exit(session)


def case_connection(args, folder, evidence, expectations):
    """Connected at the start, not connected after an unplug, connected again after a re-plug."""
    with Session(args.program, args.harness, folder, evidence) as session:
        window = session.wait_for_window()
        connected = wait_for_state(window, "connected", "'Pedal is connected' and enabled buttons at the start")
        took = time.monotonic() - session.started
        # How soon the window follows the pedal is a figure for the log, not a limit: the program needs a poll
        # of 33 ms, but a loaded machine, a sanitizer build and the screenshots that observe it take seconds.
        log("latency: connected %.2f s after the start" % took)
        evidence.keep("connected", connected)
        expect_readable_buttons(expectations, connected)
        again = window.picture()
        expectations.expect(again.crop(CONNECTION_LINE).data == connected.crop(CONNECTION_LINE).data,
                            "two screenshots of the connected window differ in the connection line")

        session.pedal("unplug")
        unplugged_at = time.monotonic()
        not_connected = wait_for_state(window, "not connected",
                                       "'Pedal is not connected' and disabled buttons after the unplug")
        took = time.monotonic() - unplugged_at
        log("latency: not connected %.2f s after the unplug" % took)
        evidence.keep("unplugged", not_connected)

        session.pedal("plug")
        plugged_at = time.monotonic()
        reconnected = wait_for_state(window, "connected", "'Pedal is connected' and enabled buttons after the re-plug")
        took = time.monotonic() - plugged_at
        log("latency: connected again %.2f s after the plug" % took)
        evidence.keep("plugged-again", reconnected)
        expectations.expect(reconnected.crop(CONNECTION_LINE).data == connected.crop(CONNECTION_LINE).data,
                            "the connection line after the re-plug differs from the one at the start")
    expectations.expect_clean_exit(session)


def case_export(args, folder, evidence, expectations):
    """"Export WAV file from pedal" writes slot 0's phrase, byte for byte, to the path given in the save dialog."""
    phrase_path = os.path.join(folder, "phrase.wav")
    phrase = write_wav(phrase_path, PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 30000)
    target = os.path.join(folder, "exported phrase.wav")
    with Session(args.program, args.harness, folder, evidence, ["--slot", "0=" + phrase_path]) as session:
        window = session.wait_for_window()
        wait_for_state(window, "connected", "the pedal to be connected")
        window.click(EXPORT_BUTTON)
        answer_file_dialog(SAVE_DIALOG_TITLE, target, evidence, "save-dialog")

        def exported():
            try:
                with open(target, "rb") as written:
                    data = written.read()
            except OSError:
                return None
            return data if len(data) == len(phrase) else None

        started = time.monotonic()
        data = wait_until(exported, TRANSFER_TIMEOUT, "%s to hold %d bytes" % (target, len(phrase)))
        done = wait_for_finished_job(window)
        log("export of %d bytes finished %.2f s after the dialog closed" % (len(phrase), time.monotonic() - started))
        evidence.keep("exported", done)
        first_difference = next((i for i, (a, b) in enumerate(zip(data, phrase)) if a != b), None)
        check(data == phrase, "the exported file differs from slot 0's phrase at byte %s" % first_difference)
        expectations.expect(done.crop(STATUS_LINE).count(is_dark) > 0, "the status line shows no text after the export")
    expectations.expect_clean_exit(session)


def confirm_and_choose(session, path, evidence, expectations, name):
    """"Import playback to pedal", "Replace" in the question window, then the file in the open dialog."""
    _, geometry, shot = open_import_question(session.window)
    x, y, width, height = geometry
    expectations.expect(width >= CONFIRM_SIZE[0] and height >= CONFIRM_SIZE[1],
                        "the question window is %dx%d, smaller than its %dx%d content"
                        % ((width, height) + CONFIRM_SIZE))
    evidence.keep(name, shot)
    question = shot.crop((x + 8, y + 8, width - 16, height - 68)).count(is_dark)
    expectations.expect(question > 200, "the question window '%s' shows no question text (%d dark pixels where its "
                                        "text belongs)" % (name, question))
    replace = replace_button_of(geometry)
    expectations.expect(shot.crop(inset(replace, 4)).count(is_dark) > 10,
                        "the Replace button of the question window shows no label")
    click(replace[0] + replace[2] // 2, replace[1] + replace[3] // 2)
    answer_file_dialog(OPEN_DIALOG_TITLE, path, evidence, name + "-open-dialog")


def wait_for_import(session, sends_before):
    """What the pedal holds in slot 0 once one more send phase has completed."""
    def received():
        sends = [line for line in session.summary().splitlines()
                 if line.startswith("send-phase") and "complete=1" in line]
        if len(sends) <= sends_before:
            return None
        announced = int(sends[-1].split("announced=")[1].split()[0])
        data = session.received_slot(0)
        return data if data is not None and len(data) == announced else None

    return wait_until(received, TRANSFER_TIMEOUT, "the pedal to receive a complete phrase (send phase %d)"
                      % (sends_before + 1))


def case_import(args, folder, evidence, expectations):
    """"Import playback to pedal" asks first, then sends the chosen file in the pedal's format."""
    same_format_path = os.path.join(folder, "in pedal format.wav")
    same_format = write_wav(same_format_path, PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 20000, seed=7)
    other_frames = 11025
    other_format_path = os.path.join(folder, "mono 22050 Hz 8 bit.wav")
    write_wav(other_format_path, 22050, 1, 8, other_frames, seed=3)

    with Session(args.program, args.harness, folder, evidence) as session:
        window = session.wait_for_window()
        wait_for_state(window, "connected", "the pedal to be connected")

        confirm_and_choose(session, same_format_path, evidence, expectations, "question")
        received = wait_for_import(session, 0)
        evidence.keep("imported-same-format", window.picture())
        check(received == same_format, "the pedal received %d bytes that differ from the %d bytes of %s, which was "
                                       "already in its format" % (len(received), len(same_format), same_format_path))

        # The job's end shows in the parts of the window it repaints (the bar and the buttons). The rest of
        # the area the dialogs covered is repainted on the X server's expose event, which JUCE at times misses
        # under Xvfb with no window manager; that is no business of this test.
        wait_for_finished_job(window)
        confirm_and_choose(session, other_format_path, evidence, expectations, "question-again")
        received = wait_for_import(session, 1)
        evidence.keep("imported-converted", window.picture())
        with open(os.path.join(folder, "received-converted.wav"), "wb") as kept:
            kept.write(received)
        header = parse_wav_header(received)
        log("the pedal received %d bytes: %s" % (len(received), header))
        check((header["sample_rate"], header["channels"], header["bits"]) == (PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS),
              "the converted phrase is %d Hz, %d channels, %d bits; the pedal's format is %d Hz, %d channels, %d bits"
              % (header["sample_rate"], header["channels"], header["bits"], PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS))
        expected_data = other_frames * (PEDAL_RATE // 22050) * PEDAL_CHANNELS * PEDAL_BITS // 8
        expectations.expect(header["data_size"] == expected_data,
                            "the converted phrase holds %d data bytes, expected %d (%d frames at twice the rate)"
                            % (header["data_size"], expected_data, other_frames))
    expectations.expect_clean_exit(session)


def x_server_listens(number):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect("/tmp/.X11-unix/X%d" % number)
            return True
        except OSError:
            return False


def case_no_display(args, folder, evidence, expectations):
    """Started where no display answers (over ssh, DISPLAY unset), the program says so in one line on standard
    error and ends with a non-zero status instead of crashing."""
    free = next(number for number in range(200, 300) if not x_server_listens(number))
    settings = [("DISPLAY unset", None), ("DISPLAY naming a display nobody serves", ":%d" % free)]
    if x_server_listens(0):
        # Without DISPLAY the program, as every X client, tries :0, which answers on this machine.
        log("an X server listens on :0 here: the case without DISPLAY is left out")
        settings = settings[1:]

    for what, display in settings:
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        if display is not None:
            env["DISPLAY"] = display
        try:
            run = subprocess.run([args.program], env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=60)
        except subprocess.TimeoutExpired:
            expectations.expect(False, "with %s the program was still running after 60 s" % what)
            continue
        # A debug build of JUCE announces its version on standard error before anything else runs.
        lines = [line for line in run.stderr.splitlines() if not re.match(r"JUCE v\d", line)]
        log("with %s: status %d, standard error %r" % (what, run.returncode, run.stderr))
        expectations.expect(run.returncode > 0, "with %s the program ended with status %d, expected a non-zero exit "
                                                "(a negative status is the signal that killed it)" % (what, run.returncode))
        expectations.expect(len(lines) == 1 and "display" in lines[0].lower(),
                            "with %s the program wrote %r on standard error, expected one line about the display"
                            % (what, run.stderr))


def case_library(args, folder, evidence, expectations):
    """`Wavelift --library` opens the library window, and only that window, at its size; its connection line
    follows the pedal."""
    with Session(args.program, args.harness, folder, evidence, ["--unplugged"], ["--library"]) as session:
        window = session.wait_for_window(LIBRARY_TITLE)
        library = Library(session, window)
        evidence.keep("not-connected", library.wait_for_connection("not connected", "'Pedal is not connected'"))
        geometry = window_geometry(window.window_id)
        log("library window at %d,%d, %dx%d" % geometry)
        expectations.expect(geometry[2:] == LIBRARY_SIZE, "the library window is %dx%d, expected %dx%d"
                            % (geometry[2:] + LIBRARY_SIZE))
        expectations.expect(len(find_windows(LIBRARY_TITLE)) == 1, "expected one window titled '%s'" % LIBRARY_TITLE)
        expectations.expect(not find_windows(TITLE), "--library also opened the compact window '%s'" % TITLE)

        session.pedal("plug")
        evidence.keep("connected", library.wait_for_connection("connected", "'Pedal is connected' after the plug"))
    expectations.expect_clean_exit(session)


def private_folder(path):
    os.makedirs(path, mode=0o700, exist_ok=True)
    os.chmod(path, 0o700)
    return path


def case_library_handover(args, folder, evidence, expectations):
    """With Wavelift running, `Wavelift --library` makes the running program open its library window (once, and
    raise it when asked again) and ends; a start that cannot reach the running program says so and ends with
    status 1; a start without options still leaves the running program alone."""
    with Session(args.program, args.harness, folder, evidence) as session:
        compact = session.wait_for_window()
        first_pid = window_pid(compact.window_id)
        check(not find_windows(LIBRARY_TITLE), "a library window is open before anyone asked for one")

        second = session.start_again(["--library"])
        expectations.expect(second.returncode == 0,
                            "the start with --library ended with status %d, expected 0" % second.returncode)
        library_id = wait_until(lambda: (find_windows(LIBRARY_TITLE) or [None])[0], STATE_TIMEOUT,
                                "the running program to open its library window")
        time.sleep(0.5)
        evidence.keep_screen("library-opened-by-second-start")
        expectations.expect(window_pid(library_id) == first_pid,
                            "the library window belongs to process %s, not to the running program (%s)"
                            % (window_pid(library_id), first_pid))
        expectations.expect(find_windows(TITLE) == [compact.window_id], "the compact window did not stay as it was")

        # Asked again, the running program raises the window it has instead of opening another.
        again = session.start_again(["--library"])
        expectations.expect(again.returncode == 0,
                            "the second start with --library ended with status %d, expected 0" % again.returncode)
        time.sleep(1)
        expectations.expect(find_windows(LIBRARY_TITLE) == [library_id],
                            "after asking twice the library windows are %s, expected only %d"
                            % (find_windows(LIBRARY_TITLE), library_id))

        # A start whose runtime and temporary folders are not the running program's cannot reach it.
        elsewhere = dict(session.env, XDG_RUNTIME_DIR=private_folder(os.path.join(folder, "other-run")),
                         TMPDIR=private_folder(os.path.join(folder, "other-tmp")))
        lost = session.start_again(["--library"], env=elsewhere)
        expectations.expect(lost.returncode == 1 and "library window" in lost.stderr,
                            "a start with --library that cannot reach the running program ended with status %d "
                            "and said %r, expected status 1 and the reason" % (lost.returncode, lost.stderr))

        plain = session.start_again()
        expectations.expect(plain.returncode == 0, "a second start without options ended with status %d"
                            % plain.returncode)
        time.sleep(1)
        expectations.expect(len(find_windows(TITLE)) == 1 and len(find_windows(LIBRARY_TITLE)) == 1,
                            "a second start without options changed the windows: %d compact, %d library"
                            % (len(find_windows(TITLE)), len(find_windows(LIBRARY_TITLE))))
        expectations.expect(session.process.poll() is None, "the running program ended during the second starts")
    expectations.expect_clean_exit(session)


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def expect_same_bytes(expectations, got, expected, what):
    return expectations.expect(got == expected, "%s: %d bytes that differ from the %d expected at byte %d"
                               % (what, len(got or b""), len(expected), first_difference(got or b"", expected)))


def case_library_read_export(args, folder, evidence, expectations):
    """In the library window: F5 reads every slot; Ctrl+E exports the selected slot; Ctrl+B backs up every
    phrase into a folder as slot-NN.wav and skips the empty slots."""
    phrases = {0: write_wav(os.path.join(folder, "phrase0.wav"), PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 30000, 11),
               2: write_wav(os.path.join(folder, "phrase2.wav"), PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 20000, 12)}
    pedal = ["--record-count", "4"]
    for slot in phrases:
        pedal += ["--slot", "%d=%s" % (slot, os.path.join(folder, "phrase%d.wav" % slot))]

    with Session(args.program, args.harness, folder, evidence, pedal, ["--library"]) as session:
        library = Library(session, session.wait_for_window(LIBRARY_TITLE))
        library.read_all(phrases)
        evidence.keep_screen("read-all")

        exported = os.path.join(folder, "exported slot 0.wav")
        library.key("Home")
        library.command_with_dialog("ctrl+e", LIBRARY_EXPORT_DIALOG)
        answer_file_dialog(LIBRARY_EXPORT_DIALOG, exported, evidence, "export-dialog", save=True)
        expect_same_bytes(expectations, wait_for_file(exported, phrases[0]), phrases[0], "the export of slot 0")

        backup = os.path.join(folder, "backup")
        os.makedirs(backup)
        library.command_with_dialog("ctrl+b", LIBRARY_BACKUP_DIALOG)
        answer_file_dialog(LIBRARY_BACKUP_DIALOG, backup, evidence, "backup-dialog")
        for slot, phrase in phrases.items():
            path = os.path.join(backup, "slot-%02d.wav" % slot)
            expect_same_bytes(expectations, wait_for_file(path, phrase), phrase, "the backup's slot-%02d.wav" % slot)
        time.sleep(1)
        evidence.keep_screen("backed-up")
        files = sorted(name for name in os.listdir(backup) if not name.startswith("."))
        expectations.expect(files == ["slot-00.wav", "slot-02.wav"],
                            "the backup folder holds %s, expected slot-00.wav and slot-02.wav only" % files)
    expectations.expect_clean_exit(session)


def case_library_import_undo(args, folder, evidence, expectations):
    """In the library window: Ctrl+I imports into an empty slot and, after the replace question, into a full
    one; Ctrl+Z sends the replaced phrase back after its question."""
    original = write_wav(os.path.join(folder, "original.wav"), PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 25000, 21)
    first_path = os.path.join(folder, "new take.wav")
    first = write_wav(first_path, PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 15000, 22)
    second_path = os.path.join(folder, "another take.wav")
    second = write_wav(second_path, PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 18000, 23)
    pedal = ["--record-count", "3", "--slot", "1=" + os.path.join(folder, "original.wav")]

    with Session(args.program, args.harness, folder, evidence, pedal, ["--library"]) as session:
        library = Library(session, session.wait_for_window(LIBRARY_TITLE))
        library.read_all([1])

        # Slot 0 is empty: the question offers the import.
        library.key("Home")
        library.command_with_dialog("ctrl+i", LIBRARY_IMPORT_DIALOG)
        answer_file_dialog(LIBRARY_IMPORT_DIALOG, first_path, evidence, "import-dialog-empty-slot")
        sends = len(pedal_phases(session, "send-phase"))
        library.answer_question("Import into slot 0", evidence, "question-empty-slot")
        expect_same_bytes(expectations, library.wait_for_send(0, sends), first, "slot 0 after the import")

        # Slot 1 holds a phrase: the question asks to replace it, and the phrase is kept for undo.
        library.key("Down")
        library.command_with_dialog("ctrl+i", LIBRARY_IMPORT_DIALOG)
        answer_file_dialog(LIBRARY_IMPORT_DIALOG, second_path, evidence, "import-dialog-full-slot")
        sends = len(pedal_phases(session, "send-phase"))
        library.answer_question("Import into slot 1", evidence, "question-full-slot")
        expect_same_bytes(expectations, library.wait_for_send(1, sends), second, "slot 1 after the replace")

        sends = len(pedal_phases(session, "send-phase"))
        library.command("ctrl+z", lambda: find_windows("Undo replace"), "the question 'Undo replace'")
        library.answer_question("Undo replace", evidence, "question-undo")
        expect_same_bytes(expectations, library.wait_for_send(1, sends), original, "slot 1 after the undo")
        evidence.keep_screen("undone")
    expectations.expect_clean_exit(session)


def case_library_restore(args, folder, evidence, expectations):
    """In the library window: Ctrl+Shift+O restores a backup folder, every slot-NN.wav into its slot, after
    the question that shows the plan."""
    write_wav(os.path.join(folder, "on pedal.wav"), PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS, 12000, 31)
    backup = os.path.join(folder, "backup")
    os.makedirs(backup)
    restored = {slot: write_wav(os.path.join(backup, "slot-%02d.wav" % slot), PEDAL_RATE, PEDAL_CHANNELS, PEDAL_BITS,
                                10000 + 1000 * slot, 40 + slot) for slot in (0, 2)}
    pedal = ["--record-count", "3", "--slot", "0=" + os.path.join(folder, "on pedal.wav")]

    with Session(args.program, args.harness, folder, evidence, pedal, ["--library"]) as session:
        library = Library(session, session.wait_for_window(LIBRARY_TITLE))
        sends = len(pedal_phases(session, "send-phase"))
        library.command_with_dialog("ctrl+shift+o", LIBRARY_RESTORE_DIALOG)
        answer_file_dialog(LIBRARY_RESTORE_DIALOG, backup, evidence, "restore-dialog")
        library.answer_question("Restore a backup", evidence, "question-restore")
        for slot, phrase in restored.items():
            expect_same_bytes(expectations, library.wait_for_send(slot, sends), phrase,
                              "slot %d after the restore" % slot)
        evidence.keep_screen("restored")
    expectations.expect_clean_exit(session)


CASES = {"window": case_window, "connection": case_connection, "export": case_export, "import": case_import,
         "no-display": case_no_display, "library": case_library, "library-handover": case_library_handover,
         "library-read-export": case_library_read_export, "library-import-undo": case_library_import_undo,
         "library-restore": case_library_restore}
DISPLAYLESS_CASES = {"no-display"}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True, help="the Wavelift binary")
    parser.add_argument("--harness", required=True, help="the virtual-pedal-harness binary")
    parser.add_argument("--output", required=True, help="folder for the cases' screenshots and files")
    args = parser.parse_args()

    isolate_instance_lock()

    folder = os.path.abspath(os.path.join(args.output, args.case))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    evidence = Evidence(folder)
    expectations = Expectations()
    # The case without a display must not find the X server of its own that every other case gets.
    server = XServer(os.path.join(folder, "xvfb.log")) if args.case not in DISPLAYLESS_CASES else None
    try:
        CASES[args.case](args, folder, evidence, expectations)
    except CheckFailed as failure:
        expectations.failures.append(str(failure))
        log("FAILED: %s" % failure)
    finally:
        if server is not None:
            server.stop()

    if expectations.failures:
        print("\n%s: %d failure(s); screenshots and logs in %s" % (args.case, len(expectations.failures), folder))
        for failure in expectations.failures:
            print("  - " + failure)
        return 1
    print("%s: passed; screenshots in %s" % (args.case, folder))
    return 0


if __name__ == "__main__":
    sys.exit(main())
