#!/usr/bin/python3
"""wavelift-cli run as a program of its own under the virtual pedal's harness, judged from outside: its exit
code, its output, the files it wrote and what the pedal received.

    wavelift_cli_test.py --cli WAVELIFT_CLI --harness VIRTUAL_PEDAL_HARNESS --mp3 FIXTURE.mp3 --manual wavelift-cli.1
                         --fixtures FOLDER [--with-ffmpeg] [unittest options]
"""

import argparse
import glob
import json
import os
import pty
import random
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

CLI = HARNESS = MP3 = MANUAL = FIXTURES = None
WITH_FFMPEG = False

# Generous for a loaded machine and a sanitizer build; no case is judged by its speed.
TIMEOUT = 120

EXIT_OK, EXIT_TRANSFER, EXIT_USAGE, EXIT_NO_PEDAL, EXIT_NO_ACCESS, EXIT_INPUT, EXIT_VERIFY, EXIT_SNAPSHOT, EXIT_STOPPED = \
    0, 1, 2, 3, 4, 5, 6, 7, 130
EXIT_HANGUP, EXIT_TERMINATED = 129, 143

# Root opens any file: a program that must meet a permission run without the capabilities that allow it.
NO_ROOT_PRIVILEGES = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"] if os.geteuid() == 0 else []


def make_wav(path, rate=44100, channels=2, frames=20000, seed=1):
    """A 16-bit PCM WAV file of noise made with Python's own writer."""
    generator = random.Random(seed)
    with wave.open(path, "wb") as writer:
        writer.setnchannels(channels)
        writer.setsampwidth(2)
        writer.setframerate(rate)
        writer.writeframes(bytes(generator.getrandbits(8) for _ in range(frames * channels * 2)))


def read_text(path):
    try:
        with open(path) as source:
            return source.read()
    except FileNotFoundError:
        return ""


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def audio_frames(path):
    """The format and the audio frames of a WAV file, without its header's other chunks."""
    with wave.open(path, "rb") as reader:
        return (reader.getframerate(), reader.getnchannels(), reader.getsampwidth()), reader.readframes(reader.getnframes())


class CliCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="wavelift-cli-test-")
        self.received = os.path.join(self.work, "received")
        # Imports keep snapshots: in the case's own folder, never in the user's.
        self.data_home = os.path.join(self.work, "data")
        self.saved_data_home = os.environ.get("XDG_DATA_HOME")
        os.environ["XDG_DATA_HOME"] = self.data_home

    def tearDown(self):
        if self.saved_data_home is None:
            os.environ.pop("XDG_DATA_HOME", None)
        else:
            os.environ["XDG_DATA_HOME"] = self.saved_data_home
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def run_cli(self, cli_arguments, harness_arguments=(), wrapper=()):
        """Runs the program under the harness with stdout and stderr as pipes; returns the finished process."""
        command = [HARNESS, "--received-dir", self.received] + list(harness_arguments) + ["--"] + list(wrapper) \
            + [CLI] + list(cli_arguments)
        return subprocess.run(command, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIMEOUT, text=True)

    def commands_seen(self, pedal_prefix=""):
        """The opcodes of every command the pedal received, oldest first."""
        log = os.path.join(self.received, pedal_prefix + "commands.log")
        if not os.path.exists(log):
            return []
        opcodes = []
        with open(log) as lines:
            for line in lines:
                for word in line.split():
                    if word.startswith("op="):
                        opcodes.append(int(word[3:]))
        return opcodes

    def assertExit(self, process, code):
        self.assertEqual(process.returncode, code,
                         "exit code %d, expected %d\nstdout:\n%s\nstderr:\n%s"
                         % (process.returncode, code, process.stdout, process.stderr))

    def assertNoProgressBar(self, stderr):
        self.assertNotIn("\r", stderr)
        self.assertNotIn("[#", stderr)


# ==============================================================================
class Export(CliCase):
    def test_export_writes_the_slots_bytes_and_a_pipe_gets_no_progress_bar(self):
        phrase = os.urandom(70001)
        with open(self.path("phrase.bin"), "wb") as slot:
            slot.write(phrase)

        process = self.run_cli(["export", "3", "out.wav"], ["--slot", "3=" + self.path("phrase.bin")])

        self.assertExit(process, EXIT_OK)
        self.assertEqual(read_bytes(self.path("out.wav")), phrase)
        self.assertIn("70001 bytes", process.stdout)
        self.assertNoProgressBar(process.stderr)
        self.assertEqual(self.commands_seen(), [0, 1, 0, 1, 3])

    def test_an_existing_file_is_replaced_only_with_force(self):
        make_wav(self.path("phrase.wav"))
        with open(self.path("out.wav"), "wb") as old:
            old.write(b"old")

        refused = self.run_cli(["export", "0", "out.wav"], ["--slot", "0=" + self.path("phrase.wav")])
        self.assertExit(refused, EXIT_USAGE)
        self.assertIn("--force", refused.stderr)
        self.assertEqual(read_bytes(self.path("out.wav")), b"old")
        self.assertEqual(self.commands_seen(), [])

        replaced = self.run_cli(["export", "--force", "0", "out.wav"], ["--slot", "0=" + self.path("phrase.wav")])
        self.assertExit(replaced, EXIT_OK)
        self.assertEqual(read_bytes(self.path("out.wav")), read_bytes(self.path("phrase.wav")))

    def test_export_all_writes_every_phrase_and_names_the_empty_slots(self):
        make_wav(self.path("first.wav"), seed=1)
        make_wav(self.path("third.wav"), seed=3, frames=5000)
        os.mkdir(self.path("backup"))

        process = self.run_cli(["export", "--all", "backup"],
                               ["--record-count", "4", "--slot", "0=" + self.path("first.wav"),
                                "--slot", "2=" + self.path("third.wav")])

        self.assertExit(process, EXIT_OK)
        self.assertEqual(sorted(os.listdir(self.path("backup"))), ["slot-00.wav", "slot-02.wav"])
        self.assertEqual(read_bytes(self.path("backup/slot-00.wav")), read_bytes(self.path("first.wav")))
        self.assertEqual(read_bytes(self.path("backup/slot-02.wav")), read_bytes(self.path("third.wav")))
        self.assertIn("Slot 01: empty, skipped", process.stdout)
        self.assertIn("Slot 03: empty, skipped", process.stdout)

        quiet = self.run_cli(["--quiet", "export", "--all", "--force", "backup"],
                             ["--record-count", "4", "--slot", "0=" + self.path("first.wav")])
        self.assertExit(quiet, EXIT_OK)
        self.assertEqual(quiet.stdout, "")


    def test_a_link_to_nothing_counts_as_a_file_and_is_never_followed(self):
        make_wav(self.path("phrase.wav"))
        slot = ["--slot", "0=" + self.path("phrase.wav")]
        os.symlink(self.path("planted-target.wav"), self.path("out.wav"))

        refused = self.run_cli(["export", "0", "out.wav"], slot)
        self.assertExit(refused, EXIT_USAGE)
        self.assertIn("--force", refused.stderr)
        self.assertEqual(self.commands_seen(), [])

        replaced = self.run_cli(["export", "--force", "0", "out.wav"], slot)
        self.assertExit(replaced, EXIT_OK)
        self.assertFalse(os.path.islink(self.path("out.wav")))
        self.assertEqual(read_bytes(self.path("out.wav")), read_bytes(self.path("phrase.wav")))
        self.assertFalse(os.path.lexists(self.path("planted-target.wav")), "the link was followed")

    def test_a_folder_that_cannot_be_written_is_found_before_the_phrase_is_read_and_named_with_its_reason(self):
        make_wav(self.path("phrase.wav"))
        os.mkdir(self.path("read-only"))
        os.chmod(self.path("read-only"), 0o555)

        process = self.run_cli(["export", "0", "read-only/out.wav"], ["--slot", "0=" + self.path("phrase.wav")],
                               NO_ROOT_PRIVILEGES)

        self.assertExit(process, EXIT_TRANSFER)
        self.assertIn("read-only/out.wav: Permission denied", process.stderr)
        self.assertNotIn(3, self.commands_seen(), "the phrase was read: %s" % self.commands_seen())
        self.assertEqual(os.listdir(self.path("read-only")), [])

    def test_export_to_standard_output_writes_the_phrase_there_and_words_to_standard_error(self):
        phrase = os.urandom(30001)
        with open(self.path("phrase.bin"), "wb") as slot:
            slot.write(phrase)
        command = [HARNESS, "--received-dir", self.received, "--slot", "0=" + self.path("phrase.bin"), "--", CLI,
                   "export", "0", "-"]

        piped = subprocess.run(command, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=TIMEOUT)
        self.assertEqual(piped.returncode, EXIT_OK, piped.stderr)
        self.assertEqual(piped.stdout, phrase)
        self.assertIn(b"30001 bytes written to standard output", piped.stderr)
        self.assertFalse(os.path.exists(self.path("-")))

        # A terminal is no place for a WAV file.
        shutil.rmtree(self.received, ignore_errors=True)
        controller, terminal = pty.openpty()
        try:
            on_terminal = subprocess.run(command, cwd=self.work, stdout=terminal, stderr=subprocess.PIPE,
                                         timeout=TIMEOUT, text=True)
        finally:
            os.close(terminal)
            os.close(controller)
        self.assertEqual(on_terminal.returncode, EXIT_USAGE, on_terminal.stderr)
        self.assertIn("terminal", on_terminal.stderr)
        self.assertEqual(self.commands_seen(), [])


# ==============================================================================
class Import(CliCase):
    def test_an_mp3_lands_as_a_wav_in_the_pedals_format(self):
        shutil.copy(MP3, self.path("take.mp3"))

        process = self.run_cli(["import", "take.mp3", "1"],
                               ["--sample-rate", "48000", "--channels", "1", "--bits-per-sample", "24"])

        self.assertExit(process, EXIT_OK)
        with wave.open(os.path.join(self.received, "slot1.bin"), "rb") as stored:
            self.assertEqual((stored.getframerate(), stored.getnchannels(), stored.getsampwidth()), (48000, 1, 3))
            self.assertGreater(stored.getnframes(), 48000 // 2)
        self.assertEqual(read_bytes(self.path("take.mp3")), read_bytes(MP3), "the user's file stays as it was")

    def test_verify_passes_and_fails_when_the_pedal_stores_something_else(self):
        make_wav(self.path("take.wav"), frames=30000)

        passed = self.run_cli(["import", "take.wav", "2", "--verify"])
        self.assertExit(passed, EXIT_OK)
        self.assertIn("Verified", passed.stdout)

        # The last byte is in the last frame of audio: only a comparison of every frame sees it.
        failed = self.run_cli(["import", "take.wav", "2", "--verify"], ["--fault", "data from-host corrupt=1"])
        self.assertExit(failed, EXIT_VERIFY)
        self.assertIn("frame 29999", failed.stderr)


    def test_a_failed_import_still_gives_its_json_document(self):
        with open(self.path("noise.wav"), "wb") as noise:
            noise.write(os.urandom(3000))
        make_wav(self.path("take.wav"))
        cases = [
            ("not audio", ["import", "--json", "noise.wav", "0"], [], EXIT_INPUT, "cannot read"),
            ("missing", ["import", "--json", "missing.wav", "0"], [], EXIT_INPUT, "does not exist"),
            ("unplugged", ["import", "--json", "take.wav", "0"], ["--fault", "data from-host vanish=1"], EXIT_NO_PEDAL,
             "disconnected"),
        ]
        for case, arguments, harness, code, message in cases:
            with self.subTest(case=case):
                process = self.run_cli(arguments, harness)
                self.assertExit(process, code)
                document = json.loads(process.stdout)
                self.assertEqual(document["exitCode"], code)
                self.assertIn(message, document["error"])
                self.assertIn(message, process.stderr)
                self.assertEqual(document["slot"], 0)


# ==============================================================================
class BadInput(CliCase):
    def test_file_names_reach_the_terminal_as_escapes(self):
        hostile = "\x1b]0;owned\x07take\x1b[2J\\n.wav"
        make_wav(self.path(hostile))
        with open(self.path("bad\x1b[2J.wav"), "wb") as noise:
            noise.write(os.urandom(3000))
        cases = [
            (["import", hostile, "0"], EXIT_OK, "\\x1b]0;owned\\x07take\\x1b[2J\\\\n.wav"),
            (["convert", hostile, "out\x1b[2J.wav"], EXIT_OK, "out\\x1b[2J.wav"),
            (["import", "bad\x1b[2J.wav", "0"], EXIT_INPUT, "bad\\x1b[2J.wav"),
            (["import", "gone\n.wav", "0"], EXIT_INPUT, "gone\\n.wav"),
        ]
        for arguments, code, shown in cases:
            with self.subTest(arguments=arguments):
                process = self.run_cli(arguments)
                self.assertExit(process, code)
                everything = process.stdout + process.stderr
                self.assertIn(shown, everything)
                self.assertNotIn("\x1b", everything)
                self.assertNotIn("\x07", everything)

    def test_a_name_that_is_not_utf8_is_refused_by_its_bytes(self):
        name = os.fsencode(self.work) + b"/bad\x0f\xff.wav"
        with open(name, "wb") as noise:
            noise.write(b"x")
        for command in ([b"import", b"--json", name, b"0"], [b"convert", b"--json", b"--rate", b"44100", b"--bits", b"16",
                                                             b"--channels", b"2", name, b"out.wav"]):
            with self.subTest(command=command[0]):
                process = subprocess.run([os.fsencode(HARNESS), b"--received-dir", os.fsencode(self.received), b"--",
                                          os.fsencode(CLI)] + command, cwd=self.work, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(process.returncode, EXIT_USAGE, process.stderr)
                self.assertIn(b"bad\\x0f\\xff.wav' is not UTF-8", process.stderr)
                self.assertEqual(process.stdout, b"")
                self.assertEqual(self.commands_seen(), [])

    def test_each_mistake_gets_its_code_and_touches_nothing(self):
        make_wav(self.path("take.wav"))
        cases = [
            (["export", "x", "out.wav"], EXIT_USAGE, "slot must be a number"),
            (["export", "-1", "out.wav"], EXIT_USAGE, "unknown option"),
            (["export", "8", "out.wav"], EXIT_USAGE, "slots 0 to 7"),
            (["export", "0", "missing/out.wav"], EXIT_USAGE, "does not exist"),
            (["export", "--all", "missing"], EXIT_USAGE, "does not exist"),
            (["frobnicate"], EXIT_USAGE, "unknown command"),
            (["list", "--bogus"], EXIT_USAGE, "unknown option"),
            (["import", "take.wav", "0", "--force"], EXIT_USAGE, "--force belongs to export"),
            (["import", "take.wav", "99"], EXIT_USAGE, "slots 0 to 7"),
            (["import", "missing.wav", "0"], EXIT_INPUT, "does not exist"),
            (["import", ".", "0"], EXIT_INPUT, "is a folder"),
            (["--device", "1:9", "export", "0", "out.wav"], EXIT_NO_PEDAL, "no pedal at 1:9"),
        ]
        for arguments, code, message in cases:
            with self.subTest(arguments=arguments):
                shutil.rmtree(self.received, ignore_errors=True)
                process = self.run_cli(arguments, ["--slot", "0=" + self.path("take.wav")])
                self.assertExit(process, code)
                self.assertIn(message, process.stderr)
                self.assertEqual(len(process.stderr.strip().splitlines()[0:1]), 1)
                self.assertFalse(os.path.exists(self.path("out.wav")))
                self.assertFalse(any(op in (2, 3) for op in self.commands_seen()),
                                 "no phrase was asked for or sent: %s" % self.commands_seen())

        # What the program can judge alone it judges before it looks for the pedal.
        self.assertEqual(self.commands_seen(), [])

    def test_a_fifo_to_import_is_refused_at_once(self):
        os.mkfifo(self.path("x.wav"))
        try:
            process = self.run_cli(["import", "x.wav", "0"])
        except subprocess.TimeoutExpired:
            # Let the program that waits for a writer go, so that only this case fails.
            os.close(os.open(self.path("x.wav"), os.O_WRONLY | os.O_NONBLOCK))
            self.fail("the import waited for a writer of the FIFO")

        self.assertExit(process, EXIT_INPUT)
        self.assertIn("x.wav is a FIFO (named pipe), not a regular file", process.stderr)
        self.assertEqual(self.commands_seen(), [])

    def test_an_unreadable_audio_file_is_an_input_error(self):
        with open(self.path("noise.wav"), "wb") as noise:
            noise.write(os.urandom(5000))

        process = self.run_cli(["import", "noise.wav", "0"])

        self.assertExit(process, EXIT_INPUT)
        self.assertFalse(any(op == 2 for op in self.commands_seen()))

    def test_a_file_too_short_for_the_pedals_rate_is_named_so_and_sends_nothing(self):
        # One frame at 96 kHz is a whole file, but less than one frame at the pedal's 44.1 kHz; a file of
        # no frames at all is whole too.
        make_wav(self.path("click.wav"), rate=96000, frames=1)
        make_wav(self.path("empty.wav"), frames=0)

        for name in ("click.wav", "empty.wav"):
            with self.subTest(name=name):
                process = self.run_cli(["import", name, "0"])

                self.assertExit(process, EXIT_INPUT)
                self.assertIn("is too short: it holds no audio at the pedal's sample rate", process.stderr)
                self.assertNotIn("damaged", process.stderr)
                self.assertFalse(any(op == 2 for op in self.commands_seen()))

    def test_a_file_too_large_for_a_slot_is_an_input_error_and_sends_nothing(self):
        make_wav(self.path("long.wav"), frames=20000)

        process = self.run_cli(["import", "long.wav", "0"], ["--max-samples", "1000"])

        self.assertExit(process, EXIT_INPUT)
        self.assertIn("at most", process.stderr)
        self.assertFalse(any(op == 2 for op in self.commands_seen()))


# ==============================================================================
class Pedals(CliCase):
    def test_no_pedal(self):
        exported = self.run_cli(["export", "0", "out.wav"], ["--unplugged"])
        self.assertExit(exported, EXIT_NO_PEDAL)
        self.assertFalse(os.path.exists(self.path("out.wav")))

        listed = self.run_cli(["list"], ["--unplugged"])
        self.assertExit(listed, EXIT_OK)
        self.assertIn("No pedal", listed.stdout)

    def test_two_pedals_need_a_device(self):
        make_wav(self.path("first.wav"), seed=1)
        make_wav(self.path("second.wav"), seed=2)
        pedals = ["--slot", "0=" + self.path("first.wav"), "--pedal", "--slot", "0=" + self.path("second.wav")]

        refused = self.run_cli(["export", "0", "out.wav"], pedals)
        self.assertExit(refused, EXIT_USAGE)
        self.assertIn("--device", refused.stderr)
        self.assertIn("1:5", refused.stderr)
        self.assertIn("1:6", refused.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))

        chosen = self.run_cli(["export", "--device", "1:6", "0", "out.wav"], pedals)
        self.assertExit(chosen, EXIT_OK)
        self.assertEqual(read_bytes(self.path("out.wav")), read_bytes(self.path("second.wav")))

    def test_json_of_list_and_info_parses(self):
        listed = self.run_cli(["list", "--json"], ["--pedal", "--serial", "SECOND"])
        self.assertExit(listed, EXIT_OK)
        pedals = json.loads(listed.stdout)["pedals"]
        self.assertEqual([(p["device"], p["state"]) for p in pedals], [("1:5", "ready"), ("1:6", "ready")])
        self.assertEqual(pedals[1]["serialNumber"], "SECOND")

        info = self.run_cli(["info", "--json"], ["--sample-rate", "48000", "--record-count", "16"])
        self.assertExit(info, EXIT_OK)
        document = json.loads(info.stdout)
        self.assertEqual((document["slots"], document["sampleRate"], document["bitsPerSample"], document["channels"]),
                         (16, 48000, 16, 2))
        self.assertEqual(document["capacityBytes"], document["capacitySamples"] * 2)

    HOSTILE_PRODUCT = "Pedal\x1b]0;owned\x07\x1b[2J\n1:9     Forged Pedal: ready"
    # The program reads the strings as ASCII, which turns a C1 control into "?" before it could act; the
    # unit tests show that C1 would be escaped too.
    HOSTILE_SERIAL = "S\x1b[1;31m\r\x7f2J"

    def test_the_pedals_strings_reach_the_terminal_as_escapes(self):
        pedal = ["--product", self.HOSTILE_PRODUCT, "--serial", self.HOSTILE_SERIAL]
        shown_product = "Pedal\\x1b]0;owned\\x07\\x1b[2J\\n1:9     Forged Pedal: ready"

        listed = self.run_cli(["list"], pedal)
        self.assertExit(listed, EXIT_OK)
        self.assertEqual(listed.stdout.splitlines(),
                         ["1:5     Maker " + shown_product + ", serial S\\x1b[1;31m\\r\\x7f2J: ready"])

        info = self.run_cli(["info"], pedal)
        self.assertExit(info, EXIT_OK)
        self.assertIn(shown_product, info.stdout)

        # Two pedals without --device: the list of them goes to standard error.
        several = self.run_cli(["info"], pedal + ["--pedal"])
        self.assertExit(several, EXIT_USAGE)
        self.assertIn(shown_product, several.stderr)

        for process in (listed, info, several):
            for control in ("\x1b", "\x07", "\x7f", "\r"):
                self.assertNotIn(control, process.stdout + process.stderr)

    def test_json_carries_the_pedals_strings_as_they_are_in_a_form_every_parser_reads(self):
        pedal = ["--product", self.HOSTILE_PRODUCT, "--serial", self.HOSTILE_SERIAL]

        for command in ("list", "info"):
            with self.subTest(command=command):
                process = subprocess.run(
                    [HARNESS, "--received-dir", self.received] + pedal + ["--", CLI, command, "--json"],
                    cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(process.returncode, EXIT_OK, process.stderr)
                self.assertNotIn(b"\r\n", process.stdout)
                self.assertFalse(any(byte < 0x20 and byte != 0x0a for byte in process.stdout), process.stdout)
                document = json.loads(process.stdout.decode("utf-8"))
                strings = document["pedals"][0] if command == "list" else document
                self.assertEqual((strings["product"], strings["serialNumber"]),
                                 (self.HOSTILE_PRODUCT, self.HOSTILE_SERIAL))

    def test_the_pedal_leaving_is_exit_code_3_at_every_step(self):
        with open(self.path("phrase.bin"), "wb") as slot:
            slot.write(os.urandom(4096 * 8))
        control = self.path("control")
        cases = [
            ("the handshake", ["--fault", "reply wavinfo delay=1500"], "op=1", "nothing was written"),
            ("the request", ["--fault", "reply read delay=1500"], "op=3", "nothing was written"),
            ("the data phase", ["--fault", "data to-host delay=300"], "read-phase", "nothing was written"),
        ]
        for step, fault, sign, message in cases:
            with self.subTest(step=step):
                shutil.rmtree(self.received, ignore_errors=True)
                command = [HARNESS, "--received-dir", self.received, "--control", control,
                           "--slot", "0=" + self.path("phrase.bin")] + fault + ["--", CLI, "export", "0", "out.wav"]
                process = subprocess.Popen(command, cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           text=True)
                deadline = time.monotonic() + TIMEOUT
                seen = lambda: read_text(os.path.join(self.received, "commands.log")) \
                    + read_text(os.path.join(self.received, "summary.txt"))
                while time.monotonic() < deadline and process.poll() is None:
                    if sign in seen():
                        break
                    time.sleep(0.02)
                with open(control, "w") as commands:
                    commands.write("unplug\n")
                stdout, stderr = process.communicate(timeout=TIMEOUT)

                self.assertEqual(process.returncode, EXIT_NO_PEDAL, stderr)
                self.assertIn("was disconnected", stderr)
                self.assertIn(message, stderr)
                self.assertFalse(os.path.exists(self.path("out.wav")))

    def test_a_pedal_this_user_may_not_open(self):
        wrapper = NO_ROOT_PRIVILEGES

        listed = self.run_cli(["list"], ["--no-access"], wrapper)
        self.assertExit(listed, EXIT_OK)
        self.assertIn("not accessible", listed.stdout)
        self.assertIn("70-wavelift-pedal.rules", listed.stdout)

        exported = self.run_cli(["export", "0", "out.wav"], ["--no-access"], wrapper)
        self.assertExit(exported, EXIT_NO_ACCESS)
        self.assertIn("udev", exported.stderr)


# ==============================================================================
class Manual(CliCase):
    def test_the_manual_page_names_every_option_command_and_exit_code_of_the_help(self):
        helped = subprocess.run([CLI, "--help"], stdout=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertEqual(helped.returncode, EXIT_OK)
        with open(MANUAL) as source:
            manual = source.read().replace("\\-", "-")

        options = set(re.findall(r"--[a-z]+", helped.stdout))
        self.assertGreaterEqual(options, {"--device", "--json", "--force", "--verify", "--quiet", "--help", "--version"})
        codes = re.findall(r"^  (\d+) ", helped.stdout, re.MULTILINE)
        self.assertEqual(codes, ["0", "1", "2", "3", "4", "5", "6", "7", "129", "130", "143"])
        for word in sorted(options) + ["list", "info", "export", "import", "convert", "snapshots", "restore", "/slot-",
                                       "BUS:ADDRESS", "XDG_DATA_HOME"]:
            self.assertIn(word, manual.replace("\\fI", "").replace("\\fR", "").replace("\\fB", ""), word)
        for code in codes:
            self.assertIn(".B %s\n" % code, manual)

        for command in ("list", "info", "export", "import", "convert", "snapshots", "restore"):
            with self.subTest(command=command):
                own = subprocess.run([CLI, command, "--help"], stdout=subprocess.PIPE, text=True, timeout=TIMEOUT)
                self.assertEqual(own.returncode, EXIT_OK)
                self.assertTrue(own.stdout.startswith("usage: wavelift-cli " + command), own.stdout)

        version = subprocess.run([CLI, "--version"], stdout=subprocess.PIPE, text=True, timeout=TIMEOUT)
        self.assertRegex(version.stdout, r"^wavelift-cli \d+\.\d+\.\d+\n$")


# ==============================================================================
class Terminal(CliCase):
    def run_on_terminal(self, cli_arguments, harness_arguments):
        """Runs the program with its standard error on a terminal; returns the exit code and what it showed."""
        controller, terminal = pty.openpty()
        command = [HARNESS, "--received-dir", self.received] + harness_arguments + ["--", CLI] + cli_arguments
        process = subprocess.Popen(command, cwd=self.work, stdout=subprocess.DEVNULL, stderr=terminal)
        os.close(terminal)
        shown = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            elif process.poll() is not None:
                break
        os.close(controller)
        return process.wait(timeout=TIMEOUT), shown.decode(errors="replace")

    def test_a_terminal_gets_the_progress_bar_unless_quiet(self):
        with open(self.path("phrase.bin"), "wb") as slot:
            slot.write(os.urandom(200000))
        harness_arguments = ["--slot", "0=" + self.path("phrase.bin")]

        code, shown = self.run_on_terminal(["export", "0", "out.wav"], harness_arguments)
        self.assertEqual(code, EXIT_OK, shown)
        self.assertIn("\r", shown)
        self.assertIn("100%", shown)
        self.assertIn("195.3 KB / 195.3 KB", shown)

        code, shown = self.run_on_terminal(["--quiet", "export", "--force", "0", "out.wav"], harness_arguments)
        self.assertEqual(code, EXIT_OK, shown)
        self.assertNotIn("[#", shown)

    # Runs under the harness: starts wavelift-cli, stops it with a signal once the pedal is in the data
    # phase, then runs the next commands against the same pedal. Prints each exit code as NAME=CODE.
    STOP_THEN_CONTINUE = r"""
import subprocess, sys, time
cli, summary, phase, stop_signal, command, next_command = sys.argv[1:7]
stopped = subprocess.Popen([cli] + command.split(), stderr=subprocess.PIPE, text=True)
deadline = time.monotonic() + 100
while time.monotonic() < deadline and stopped.poll() is None and phase not in open(summary).read():
    time.sleep(0.05)
stopped.send_signal(int(stop_signal))
print("stopped=%d" % stopped.wait(), stopped.stderr.read(), flush=True)
for name, arguments in (("info", "info"), ("next", next_command)):
    print("%s=%d" % (name, subprocess.run([cli] + arguments.split()).returncode), flush=True)
"""

    def test_a_signal_stops_after_the_current_block_and_the_pedal_serves_the_next_command(self):
        phrase = os.urandom(4096 * 20)
        with open(self.path("phrase.bin"), "wb") as slot:
            slot.write(phrase)
        make_wav(self.path("take.wav"), frames=20000)

        # The command, the phase to stop it in, what it says, and the command that follows the stop: the
        # same again, as the message advises.
        export = ("export 0 out.wav", "data to-host delay=200", "read-phase", "nothing was written", "export 0 again.wav")
        import_ = ("import take.wav 0", "data from-host delay=200", "send-phase", "may now hold an incomplete phrase",
                   "import take.wav 0")
        cases = [
            export + (signal.SIGINT, EXIT_STOPPED),
            import_ + (signal.SIGINT, EXIT_STOPPED),
            export + (signal.SIGTERM, EXIT_TERMINATED),
            import_ + (signal.SIGHUP, EXIT_HANGUP),
        ]
        for command, fault, phase, message, next_command, stop_signal, code in cases:
            with self.subTest(command=command, signal=stop_signal.name):
                shutil.rmtree(self.received, ignore_errors=True)
                for name in ("again.wav", "out.wav"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                os.makedirs(self.received)
                summary = os.path.join(self.received, "summary.txt")
                open(summary, "a").close()
                process = subprocess.run(
                    [HARNESS, "--received-dir", self.received, "--slot", "0=" + self.path("phrase.bin"),
                     "--fault", fault, "--", sys.executable, "-c", self.STOP_THEN_CONTINUE,
                     CLI, summary, phase, str(int(stop_signal)), command, next_command],
                    cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT * 2, text=True)

                report = process.stdout + process.stderr
                self.assertIn("stopped=%d" % code, report)
                self.assertIn(message, report)
                self.assertIn("info=0", report, "the pedal answers the next command")
                self.assertIn("next=0", report, "the transfer works again")
                self.assertEqual(sorted(name for name in os.listdir(self.work) if name.startswith(".")), [],
                                 "no hidden partial file is left")
                self.assertFalse(os.path.exists(self.path("out.wav")))
                if command.startswith("export"):
                    self.assertEqual(read_bytes(self.path("again.wav")), phrase)
                else:
                    # The file is in the pedal's own format, so it is sent as it is.
                    self.assertEqual(read_bytes(os.path.join(self.received, "slot0.bin")), read_bytes(self.path("take.wav")))


    def test_a_restore_stopped_midway_names_the_slots_sent_and_not_sent(self):
        os.mkdir(self.path("backup"))
        make_wav(self.path("backup/slot-00.wav"), frames=500)
        make_wav(self.path("backup/slot-02.wav"), frames=5000)
        make_wav(self.path("backup/slot-07.wav"), frames=500)
        os.makedirs(self.received)
        summary = os.path.join(self.received, "summary.txt")
        open(summary, "a").close()
        restore = "import --all --no-snapshot backup"

        process = subprocess.run(
            [HARNESS, "--received-dir", self.received, "--fault", "data from-host delay=200", "--", sys.executable, "-c",
             self.STOP_THEN_CONTINUE, CLI, summary, "send-phase 1 slot=2", str(int(signal.SIGINT)), restore, restore],
            cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT * 2, text=True)

        report = process.stdout + process.stderr
        self.assertIn("stopped=%d" % EXIT_STOPPED, report)
        self.assertIn("slot(s) sent: 0; not sent: 2, 7", report)
        self.assertIn("next=0", report, "the restore works again")


# ==============================================================================
class StopDuringConversion(CliCase):
    """A signal stops a conversion at any stage, and the command leaves nothing behind."""

    def setUp(self):
        super().setUp()
        # The decoded copies and the shaping's scratch files go to the case's own private folder.
        self.cache = os.path.join(self.work, "cache")
        self.environment = dict(os.environ, XDG_CACHE_HOME=self.cache)
        self.private = os.path.join(self.cache, "wavelift")
        self.long_frames = 44100 * 60
        with wave.open(self.path("long.wav"), "wb") as writer:
            writer.setnchannels(2)
            writer.setsampwidth(2)
            writer.setframerate(44100)
            writer.writeframes(os.urandom(self.long_frames * 4))

    def private_files(self, ending=""):
        if not os.path.isdir(self.private):
            return []
        return [name for name in os.listdir(self.private) if name.endswith(ending)]

    def wait_for(self, process, condition):
        """Polls until the condition holds; False when the process ended first."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and process.poll() is None:
            if condition():
                return True
            time.sleep(0.01)
        return False

    def size_of_private(self, ending):
        names = self.private_files(ending)
        return os.path.getsize(os.path.join(self.private, names[0])) if names else 0

    def size_of_hidden(self, destination):
        """The size of the hidden file that a conversion writes beside its destination, 0 while there is none."""
        names = [name for name in os.listdir(self.work) if name.startswith("." + destination + ".")]
        return os.path.getsize(self.path(names[0])) if names else 0

    def stopped_growing(self, ending):
        sizes = []

        def condition():
            sizes.append(self.size_of_private(ending))
            return len(sizes) > 10 and sizes[-1] > 0 and sizes[-1] == sizes[-10]

        return condition

    def test_a_signal_at_each_stage_ends_the_command_and_leaves_the_destination_as_it_was(self):
        offline = ["convert", "--force", "--rate", "48000", "--bits", "16", "--channels", "2"]
        backup = os.path.join(self.work, "backup")
        os.makedirs(backup)
        shutil.copy(self.path("long.wav"), os.path.join(backup, "slot-00.wav"))
        # The stage, the command, when to send the signal, the signal, and whether a second follows.
        cases = [
            ("decoding", offline + ["long.wav", "out.wav"], lambda: self.size_of_hidden("out.wav") > 0, signal.SIGINT, False),
            ("measuring the loudness", offline + ["--loudness", "-16", "long.wav", "out.wav"],
             self.stopped_growing(".shaping"), signal.SIGTERM, False),
            ("stretching", offline + ["--length-bars", "16", "--bpm", "60", "--stretch", "long.wav", "out.wav"],
             lambda: self.private_files(".stretched") != [], signal.SIGHUP, False),
            ("converting a backup", ["import", "--all", "--trim", backup], lambda: self.size_of_private(".shaping") > 0,
             signal.SIGINT, False),
            ("decoding, stopped twice", offline + ["--normalize", "long.wav", "out.wav"],
             lambda: self.size_of_private(".shaping") > 0, signal.SIGINT, True),
        ]
        for stage, arguments, ready, stop_signal, twice in cases:
            with self.subTest(stage):
                shutil.rmtree(self.cache, ignore_errors=True)
                with open(self.path("out.wav"), "wb") as old:
                    old.write(b"the file that was there")
                # A conversion needs no pedal; the restore meets one, and names its own process id from
                # under the harness.
                pid_file = self.path("cli.pid")
                if arguments[0] == "convert":
                    command = [CLI] + arguments
                else:
                    command = [HARNESS, "--received-dir", self.received, "--", "sh", "-c",
                               'echo $$ > "$0"; exec "$@"', pid_file, CLI] + arguments
                process = subprocess.Popen(command, cwd=self.work, env=self.environment, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, text=True)
                self.assertTrue(self.wait_for(process, ready), "the command reached the stage")
                cli_pid = process.pid if arguments[0] == "convert" else int(read_text(pid_file))
                signalled = time.monotonic()
                if twice:
                    # Held still, so that both signals arrive before the first stop ends the command: the
                    # second of them ends it at once.
                    os.kill(cli_pid, signal.SIGSTOP)
                    os.kill(cli_pid, signal.SIGTERM)
                    os.kill(cli_pid, stop_signal)
                    os.kill(cli_pid, signal.SIGCONT)
                else:
                    os.kill(cli_pid, stop_signal)
                _, errors = process.communicate(timeout=TIMEOUT)
                took = time.monotonic() - signalled

                expected_codes = {128 + int(signal.SIGTERM), 128 + int(stop_signal)} if twice else {128 + int(stop_signal)}
                self.assertIn(process.returncode, expected_codes, errors)
                self.assertIn("stopped at once" if twice else "stopped", errors)
                self.assertLess(took, 30, "a stop is seen within a block, not at the end of the conversion")
                if arguments[0] == "convert":
                    self.assertNotIn("slot", errors)
                else:
                    self.assertNotIn(2, self.commands_seen(), "nothing was sent")
                self.assertEqual(read_bytes(self.path("out.wav")), b"the file that was there")
                self.assertEqual([name for name in os.listdir(self.work) if name.startswith(".")], [])
                self.assertEqual([name for name in self.private_files() if not name.endswith(".lock") or not twice], [],
                                 "no decoded or scratch file is left")


# ==============================================================================
class Restore(CliCase):
    def make_backup(self, slots, folder="backup"):
        """Writes the phrases as export --all would, through export --all itself."""
        os.mkdir(self.path(folder))
        arguments = []
        for slot, name in slots.items():
            arguments += ["--slot", "%d=%s" % (slot, self.path(name))]
        exported = self.run_cli(["export", "--all", folder], arguments)
        self.assertExit(exported, EXIT_OK)

    def test_a_backup_restored_onto_an_emptied_pedal_gives_back_every_phrase(self):
        make_wav(self.path("first.wav"), seed=1, frames=30000)
        make_wav(self.path("third.wav"), seed=3, frames=7000)
        make_wav(self.path("last.wav"), seed=8, frames=100)
        self.make_backup({0: "first.wav", 2: "third.wav", 7: "last.wav"})
        shutil.rmtree(self.received)

        restored = self.run_cli(["import", "--all", "backup", "--verify"])

        self.assertExit(restored, EXIT_OK)
        self.assertIn("slot-02.wav -> slot 2", restored.stdout)
        self.assertIn("3 phrase(s) sent", restored.stdout)
        for slot, name in ((0, "first.wav"), (2, "third.wav"), (7, "last.wav")):
            self.assertEqual(audio_frames(os.path.join(self.received, "slot%d.bin" % slot)),
                             audio_frames(self.path(name)), "slot %d" % slot)
        self.assertEqual(sorted(name for name in os.listdir(self.received) if name.endswith(".bin")),
                         ["slot0.bin", "slot2.bin", "slot7.bin"])

    def test_one_file_that_cannot_be_sent_refuses_the_whole_restore(self):
        make_wav(self.path("short.wav"), frames=100)
        make_wav(self.path("long.wav"), frames=20000)
        cases = [
            ("too large for a slot", ["--max-samples", "1000"], "slot-01.wav", "long.wav", EXIT_INPUT, "at most"),
            ("beyond the pedal's slots", ["--record-count", "4"], "slot-04.wav", "short.wav", EXIT_USAGE, "slots 0 to 3"),
            ("no audio", [], "slot-03.wav", None, EXIT_INPUT, "cannot read"),
        ]
        for case, harness, name, source, code, message in cases:
            with self.subTest(case=case):
                shutil.rmtree(self.path("backup"), ignore_errors=True)
                shutil.rmtree(self.received, ignore_errors=True)
                os.mkdir(self.path("backup"))
                shutil.copy(self.path("short.wav"), self.path("backup/slot-00.wav"))
                if source:
                    shutil.copy(self.path(source), self.path("backup/" + name))
                else:
                    with open(self.path("backup/" + name), "wb") as noise:
                        noise.write(os.urandom(3000))

                process = self.run_cli(["import", "--all", "backup"], harness + ["--slot", "0=" + self.path("long.wav")])

                self.assertExit(process, code)
                self.assertIn(message, process.stderr)
                self.assertIn("refused as a whole: nothing was sent", process.stderr)
                self.assertFalse(any(op in (2, 3) for op in self.commands_seen()),
                                 "nothing was read or sent: %s" % self.commands_seen())
                self.assertFalse(os.path.exists(self.data_home), "no snapshot was taken")

    def test_a_dry_run_prints_the_plan_and_touches_no_pedal(self):
        os.mkdir(self.path("backup"))
        make_wav(self.path("backup/slot-05.wav"))
        make_wav(self.path("backup/notes.wav"))
        make_wav(self.path("backup/SLOT-03.WAV"))
        os.mkdir(self.path("backup/slot-00.wav"))

        process = self.run_cli(["import", "--all", "--dry-run", "backup"])

        self.assertExit(process, EXIT_OK)
        self.assertIn("Plan: 1 phrase(s)", process.stdout)
        self.assertIn("slot-05.wav -> slot 5", process.stdout)
        self.assertIn("slot-00.wav: skipped, a folder, not a file", process.stdout)
        self.assertIn("SLOT-03.WAV: skipped, not a name export --all writes (slot 3 is slot-03.wav)", process.stdout)
        self.assertNotIn("notes.wav", process.stdout)
        self.assertEqual(self.commands_seen(), [])


# ==============================================================================
class Snapshots(CliCase):
    def snapshots(self, slot=None, harness=()):
        listed = self.run_cli(["snapshots", "--json"] + ([str(slot)] if slot is not None else []), list(harness))
        self.assertExit(listed, EXIT_OK)
        return json.loads(listed.stdout)

    def test_the_replaced_phrase_is_kept_and_restore_sends_it_back(self):
        make_wav(self.path("old.wav"), seed=1, frames=12000)
        make_wav(self.path("new.wav"), seed=2, frames=9000)

        imported = self.run_cli(["import", "new.wav", "3"], ["--slot", "3=" + self.path("old.wav")])
        self.assertExit(imported, EXIT_OK)
        document = self.snapshots(3)
        self.assertEqual([entry["slot"] for entry in document["snapshots"]], [3])
        kept = document["snapshots"][0]["file"]
        self.assertEqual(read_bytes(kept), read_bytes(self.path("old.wav")))
        self.assertEqual(document["pedal"], "VP0001")
        self.assertEqual(os.path.dirname(os.path.dirname(kept)), os.path.join(self.data_home, "wavelift", "snapshots", "VP0001"))
        for folder in ("wavelift", "wavelift/snapshots", "wavelift/snapshots/VP0001", "wavelift/snapshots/VP0001/slot-03"):
            self.assertEqual(os.stat(os.path.join(self.data_home, folder)).st_mode & 0o777, 0o700, folder)

        # The pedal as the import left it; restore sends the old phrase back and keeps the new one first.
        shutil.rmtree(self.received)
        restored = self.run_cli(["restore", "3", "--verify"], ["--slot", "3=" + self.path("new.wav")])
        self.assertExit(restored, EXIT_OK)
        self.assertEqual(audio_frames(os.path.join(self.received, "slot3.bin")), audio_frames(self.path("old.wav")))
        after = self.snapshots(3)["snapshots"]
        self.assertEqual(len(after), 2)
        self.assertEqual(read_bytes(after[0]["file"]), read_bytes(self.path("new.wav")), "the newest comes first")

        # And one by its name.
        shutil.rmtree(self.received)
        named = self.run_cli(["restore", "3", after[1]["name"]], ["--slot", "3=" + self.path("new.wav")])
        self.assertExit(named, EXIT_OK)
        self.assertEqual(read_bytes(os.path.join(self.received, "slot3.bin")), read_bytes(self.path("old.wav")))

    def test_a_pedals_serial_number_never_leads_out_of_the_store(self):
        make_wav(self.path("old.wav"), seed=1)
        make_wav(self.path("new.wav"), seed=2)
        for serial, folder in (("../../escaped", "_._.._escaped"), ("", "1-5")):
            with self.subTest(serial=serial):
                pedal = ["--serial", serial, "--slot", "0=" + self.path("old.wav")]
                self.assertExit(self.run_cli(["import", "new.wav", "0"], pedal), EXIT_OK)
                self.assertEqual(self.snapshots(0, pedal)["pedal"], folder)
                self.assertEqual(len(os.listdir(os.path.join(self.data_home, "wavelift", "snapshots", folder, "slot-00"))), 1)
        self.assertEqual(sorted(os.listdir(self.work)), ["data", "new.wav", "old.wav", "received"], "nothing escaped")

    def test_a_link_planted_where_the_store_has_a_folder_is_refused(self):
        make_wav(self.path("old.wav"), seed=1)
        make_wav(self.path("new.wav"), seed=2)
        os.mkdir(self.path("elsewhere"))
        os.makedirs(os.path.join(self.data_home, "wavelift", "snapshots"))
        os.symlink(self.path("elsewhere"), os.path.join(self.data_home, "wavelift", "snapshots", "VP0001"))
        pedal = ["--slot", "0=" + self.path("old.wav")]
        for command in (["import", "new.wav", "0"], ["snapshots"], ["restore", "0"]):
            with self.subTest(command=command[0]):
                process = self.run_cli(command, pedal)
                self.assertExit(process, EXIT_SNAPSHOT)
                self.assertIn("it is a link, and the snapshot store follows none", process.stderr)
                self.assertNotIn(2, self.commands_seen(), "nothing was sent")
                self.assertEqual(os.listdir(self.path("elsewhere")), [])

    def test_a_snapshot_that_cannot_be_stored_stops_the_import_before_anything_is_sent(self):
        make_wav(self.path("old.wav"), seed=1)
        make_wav(self.path("new.wav"), seed=2)
        os.mkdir(self.data_home, 0o555)
        pedal = ["--slot", "0=" + self.path("old.wav")]

        refused = self.run_cli(["import", "new.wav", "0"], pedal, NO_ROOT_PRIVILEGES)
        self.assertExit(refused, EXIT_SNAPSHOT)
        self.assertIn("cannot keep a snapshot of slot 0", refused.stderr)
        self.assertIn("Permission denied", refused.stderr)
        self.assertNotIn(2, self.commands_seen(), "nothing was sent: %s" % self.commands_seen())

        shutil.rmtree(self.received)
        without = self.run_cli(["import", "--no-snapshot", "new.wav", "0"], pedal, NO_ROOT_PRIVILEGES)
        self.assertExit(without, EXIT_OK)
        self.assertEqual(read_bytes(os.path.join(self.received, "slot0.bin")), read_bytes(self.path("new.wav")))
        self.assertNotIn(3, self.commands_seen(), "no snapshot was read")

    def test_a_phrase_that_cannot_be_read_for_its_snapshot_is_not_replaced(self):
        make_wav(self.path("old.wav"), seed=1, frames=20000)
        make_wav(self.path("new.wav"), seed=2)

        process = self.run_cli(["import", "new.wav", "0"], ["--slot", "0=" + self.path("old.wav"),
                                                             "--fault", "data to-host stop=2"])

        self.assertExit(process, EXIT_SNAPSHOT)
        self.assertIn("cannot read the phrase in slot 0 to keep it as a snapshot", process.stderr)
        self.assertNotIn(2, self.commands_seen(), "nothing was sent: %s" % self.commands_seen())
        self.assertEqual(self.snapshots(0)["snapshots"], [])

    def test_keep_leaves_the_newest_snapshots_of_a_slot(self):
        make_wav(self.path("new.wav"))
        names = []
        for seed in range(4):
            make_wav(self.path("old%d.wav" % seed), seed=10 + seed, frames=1000)
            imported = self.run_cli(["import", "--keep", "2", "new.wav", "1"], ["--slot", "1=" + self.path("old%d.wav" % seed)])
            self.assertExit(imported, EXIT_OK)
            names.append(self.snapshots(1)["snapshots"][0]["name"])

        kept = self.snapshots(1)["snapshots"]
        self.assertEqual([entry["name"] for entry in kept], [names[3], names[2]])
        self.assertEqual(read_bytes(kept[1]["file"]), read_bytes(self.path("old2.wav")))

        # An empty slot keeps nothing and prunes nothing.
        self.assertExit(self.run_cli(["import", "--keep", "1", "new.wav", "1"]), EXIT_OK)
        self.assertEqual(len(self.snapshots(1)["snapshots"]), 2)


    def test_a_failed_import_or_restore_never_costs_a_snapshot(self):
        make_wav(self.path("new.wav"))
        for seed in range(4):
            make_wav(self.path("old%d.wav" % seed), seed=10 + seed, frames=5000 + seed)
        with open(self.path("noise.wav"), "wb") as noise:
            noise.write(os.urandom(3000))
        for seed in range(3):
            self.assertExit(self.run_cli(["import", "--keep", "3", "new.wav", "1"], ["--slot", "1=" + self.path("old%d.wav" % seed)]),
                            EXIT_OK)
        older = [entry["name"] for entry in self.snapshots(1)["snapshots"]]
        self.assertEqual(len(older), 3)
        pedal = ["--slot", "1=" + self.path("old3.wav")]

        # Refused before anything is sent: the slot is not even read for its snapshot.
        for source, harness in (("noise.wav", []), ("new.wav", ["--max-samples", "1000"]), ("noise.wav", [])):
            refused = self.run_cli(["import", "--keep", "3", source, "1"], pedal + harness)
            self.assertExit(refused, EXIT_INPUT)
            self.assertEqual([entry["name"] for entry in self.snapshots(1)["snapshots"]], older)

        # Unplugged during the send, twice: the slot's phrase is kept once, and nothing is pruned.
        for attempt in range(2):
            unplugged = self.run_cli(["import", "--keep", "3", "new.wav", "1"], pedal + ["--fault", "data from-host vanish=1"])
            self.assertExit(unplugged, EXIT_NO_PEDAL)
            kept = self.snapshots(1)["snapshots"]
            self.assertEqual([entry["name"] for entry in kept[1:]], older, "attempt %d" % attempt)
            self.assertEqual(read_bytes(kept[0]["file"]), read_bytes(self.path("old3.wav")))

        # A restore of the oldest with --keep 1 that fails keeps the oldest, and one that succeeds too.
        for fault, code in ((["--fault", "data from-host vanish=1"], EXIT_NO_PEDAL), ([], EXIT_OK)):
            restored = self.run_cli(["restore", "--keep", "1", "1", older[-1]], pedal + fault)
            self.assertExit(restored, code)
            self.assertIn(older[-1], [entry["name"] for entry in self.snapshots(1)["snapshots"]])
        self.assertEqual(len(self.snapshots(1)["snapshots"]), 2)

    def test_restore_sends_the_kept_bytes_as_they_are(self):
        silent = self.path("silent.wav")
        make_wav(silent, frames=0)
        with open(self.path("raw.bin"), "wb") as raw:
            raw.write(os.urandom(5000))
        make_wav(self.path("other-format.wav"), rate=48000, channels=1, frames=5000)
        make_wav(self.path("new.wav"))
        for kept in ("silent.wav", "raw.bin", "other-format.wav"):
            with self.subTest(kept=kept):
                shutil.rmtree(self.data_home, ignore_errors=True)
                self.assertExit(self.run_cli(["import", "new.wav", "0"], ["--slot", "0=" + self.path(kept)]), EXIT_OK)
                shutil.rmtree(self.received)

                restored = self.run_cli(["restore", "0", "--verify"], ["--slot", "0=" + self.path("new.wav")])

                self.assertExit(restored, EXIT_OK)
                self.assertEqual(read_bytes(os.path.join(self.received, "slot0.bin")), read_bytes(self.path(kept)))

    def test_the_pedal_leaving_while_the_snapshot_is_read_is_exit_code_3(self):
        make_wav(self.path("old.wav"), frames=20000)
        make_wav(self.path("new.wav"))

        process = self.run_cli(["import", "new.wav", "0"], ["--slot", "0=" + self.path("old.wav"),
                                                             "--fault", "data to-host vanish=1"])

        self.assertExit(process, EXIT_NO_PEDAL)
        self.assertIn("was disconnected while slot 0 was read for its snapshot; nothing was sent", process.stderr)
        self.assertNotIn(2, self.commands_seen())


# ==============================================================================
class Convert(CliCase):
    def test_convert_writes_the_bytes_an_import_sends_with_or_without_the_pedal(self):
        shutil.copy(MP3, self.path("take.mp3"))
        pedal = ["--sample-rate", "48000", "--channels", "1", "--bits-per-sample", "24"]

        converted = self.run_cli(["convert", "take.mp3", "for-pedal.wav"], pedal)
        self.assertExit(converted, EXIT_OK)
        self.assertNotIn(2, self.commands_seen(), "a conversion sends nothing")
        imported = self.run_cli(["import", "take.mp3", "1"], pedal)
        self.assertExit(imported, EXIT_OK)
        self.assertEqual(read_bytes(self.path("for-pedal.wav")), read_bytes(os.path.join(self.received, "slot1.bin")))

        # No pedal and no harness at all: the format comes from the command line.
        offline = subprocess.run([CLI, "convert", "--rate", "48000", "--bits", "24", "--channels", "1", "take.mp3", "offline.wav"],
                                 cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        self.assertExit(offline, EXIT_OK)
        self.assertEqual(read_bytes(self.path("offline.wav")), read_bytes(self.path("for-pedal.wav")))

        again = subprocess.run([CLI, "convert", "--rate", "48000", "--bits", "24", "--channels", "1", "take.mp3", "offline.wav"],
                               cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        self.assertExit(again, EXIT_USAGE)
        self.assertIn("--force", again.stderr)

    def test_convert_to_dash_writes_standard_output_and_refuses_a_terminal(self):
        make_wav(self.path("take.wav"), rate=48000, frames=20000)
        offline = ["convert", "--rate", "44100", "--bits", "16", "--channels", "2"]

        to_file = self.run_cli(offline + ["take.wav", "out.wav"])
        self.assertExit(to_file, EXIT_OK)
        piped = subprocess.run([CLI] + offline + ["take.wav", "-"], cwd=self.work, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(piped.returncode, EXIT_OK, piped.stderr)
        self.assertEqual(piped.stdout, read_bytes(self.path("out.wav")))
        self.assertIn(b"standard output", piped.stderr)
        self.assertFalse(os.path.exists(self.path("-")))

        controller, terminal = pty.openpty()
        on_terminal = subprocess.run([CLI] + offline + ["take.wav", "-"], cwd=self.work, stdout=terminal,
                                     stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        os.close(terminal)
        os.close(controller)
        self.assertExit(on_terminal, EXIT_USAGE)
        self.assertIn("terminal", on_terminal.stderr)

        with_json = self.run_cli(offline + ["--json", "take.wav", "-"])
        self.assertExit(with_json, EXIT_USAGE)
        self.assertEqual([name for name in os.listdir(self.work) if name not in ("take.wav", "out.wav", "received")], [])

    def test_out_is_never_in_by_another_name(self):
        os.mkdir(self.path("real"))
        make_wav(self.path("real/in.wav"), rate=48000)
        original = read_bytes(self.path("real/in.wav"))
        os.symlink("real", self.path("linked"))
        os.symlink("in.wav", self.path("real/link.wav"))
        os.link(self.path("real/in.wav"), self.path("real/hard.wav"))
        for source, destination in (("real/in.wav", "real/link.wav"), ("linked/in.wav", "real/in.wav"),
                                    ("real/in.wav", "/proc/self/cwd/real/in.wav"), ("real/in.wav", "real/hard.wav")):
            with self.subTest(source=source, destination=destination):
                process = self.run_cli(["convert", "--force", "--rate", "44100", "--bits", "16", "--channels", "2",
                                        source, destination])
                self.assertExit(process, EXIT_USAGE)
                self.assertIn("OUT must not be IN", process.stderr)
                self.assertEqual(read_bytes(self.path("real/in.wav")), original)

    def test_a_file_too_large_for_the_pedals_slot_is_refused_and_nothing_is_written(self):
        make_wav(self.path("long.wav"), frames=20000)

        process = self.run_cli(["convert", "long.wav", "out.wav"], ["--max-samples", "1000"])

        self.assertExit(process, EXIT_INPUT)
        self.assertIn("at most", process.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))
        self.assertEqual([name for name in os.listdir(self.work) if name.startswith(".")], [], "no partial file is left")

    def test_an_aac_file_loads_ffmpeg_when_needed_and_names_it_when_it_is_missing(self):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit", "data", "burst-44k1-aac.m4a")
        shutil.copy(source, self.path("take.m4a"))
        offline = [CLI, "convert", "--rate", "44100", "--bits", "16", "--channels", "2", "take.m4a"]

        found = subprocess.run(offline + ["found.wav"], cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=TIMEOUT, text=True)
        self.assertExit(found, EXIT_OK)

        libraries = glob.glob("/usr/lib/*/libavformat.so.[0-9]*") + glob.glob("/usr/lib/libavformat.so.[0-9]*")
        if os.geteuid() != 0 or shutil.which("unshare") is None or not libraries:
            self.skipTest("hiding a system library needs root, unshare and the library's path")

        # In a mount namespace of its own, the library is an empty file: it cannot be loaded.
        hidden = "mount --bind /dev/null %s && exec \"$@\"" % shlex.quote(os.path.realpath(libraries[0]))
        missing = subprocess.run(["unshare", "-m", "sh", "-c", hidden, "sh"] + offline + ["missing.wav"], cwd=self.work,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        self.assertExit(missing, EXIT_INPUT)
        self.assertIn("libavformat", missing.stderr)
        self.assertIn("install", missing.stderr)
        self.assertFalse(os.path.exists(self.path("missing.wav")))


    def test_every_format_beyond_the_common_ones_converts_in_its_length_and_the_same_on_a_repeat(self):
        # The converter's own fixtures (tests/unit/data): an 8 kHz burst of 6400 samples, a 44.1 kHz one of
        # 11025. Streams that record no length give whole frames: MPEG layer II 10 of 1152 less the filter
        # banks' 481, Windows Media 6 of 2048. The PCM ones hold the very samples of the burst.
        cases = [
            ("burst-8k-alaw.aifc", "take.aifc", 8000, 6400, None),
            ("burst-8k-ulaw.aifc", "take.aifc", 8000, 6400, None),
            ("burst-8k-fl64.aifc", "take.aifc", 8000, 6400, None),
            ("burst-8k-piped-ffmpeg.wav", "take.wav", 8000, 6400, "pcm"),
            ("burst-8k-piped-sox.wav", "take.wav", 8000, 6400, "pcm"),
            ("burst-8k-piped-ffmpeg.aiff", "take.aiff", 8000, 6400, "pcm"),
            ("burst-8k-piped-sox.aiff", "take.aif", 8000, 6400, "pcm"),
            ("burst-44k1-flac.oga", "take.oga", 44100, 11025, None),
            ("burst-44k1-layer2.mp2", "take.mp2", 44100, 11039, None),
            ("burst-44k1-layer2.mp2", "take.mpa", 44100, 11039, None),
        ]
        if WITH_FFMPEG:
            cases += [
                ("burst-44k1-wmav1.wma", "take.wma", 44100, 12288, None),
                ("burst-44k1-wmav2.wma", "take.asf", 44100, 12288, None),
            ]

        frames_of_group = {}
        for fixture, name, rate, frames, group in cases:
            with self.subTest(fixture=fixture, name=name):
                shutil.copy(os.path.join(FIXTURES, fixture), self.path(name))
                outputs = []
                for output in ("first.wav", "again.wav"):
                    process = subprocess.run([CLI, "convert", "--force", "--rate", str(rate), "--bits", "16", "--channels", "1",
                                              name, output],
                                             cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
                    self.assertExit(process, EXIT_OK)
                    outputs.append(read_bytes(self.path(output)))
                self.assertEqual(outputs[0], outputs[1], "a second run writes the same bytes")

                audio_format, audio = audio_frames(self.path("first.wav"))
                self.assertEqual(audio_format, (rate, 1, 2))
                self.assertEqual(len(audio) // 2, frames)
                if group is not None:
                    self.assertEqual(frames_of_group.setdefault(group, audio), audio, "the same samples as the others")

    def test_a_file_of_a_new_format_under_another_formats_extension_is_an_input_error(self):
        shutil.copy(os.path.join(FIXTURES, "burst-8k-alaw.aifc"), self.path("take.wav"))

        process = subprocess.run([CLI, "convert", "--rate", "8000", "--bits", "16", "--channels", "1", "take.wav", "out.wav"],
                                 cwd=self.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)

        self.assertExit(process, EXIT_INPUT)
        self.assertIn("with its own extension", process.stderr)
        self.assertFalse(os.path.exists(self.path("out.wav")))


# ==============================================================================
class Shaping(CliCase):
    """The shaping options reach the converter. These cases need the converter's loop shaping itself."""

    def test_length_bars_gives_the_exact_number_of_frames_and_json_says_what_was_done(self):
        make_wav(self.path("take.wav"), rate=44100, frames=50000)

        process = self.run_cli(["convert", "--rate", "48000", "--bits", "16", "--channels", "2", "--json",
                                "--length-bars", "2", "--bpm", "120", "--normalize=-1", "take.wav", "loop.wav"])

        self.assertExit(process, EXIT_OK)
        document = json.loads(process.stdout)
        self.assertIn("gainDecibels", document)
        with wave.open(self.path("loop.wav"), "rb") as loop:
            # Two bars of four beats at 120 beats per minute: four seconds.
            self.assertEqual(loop.getnframes(), 4 * 48000)


    def test_shaping_the_input_cannot_take_is_refused_with_its_figures_and_nothing_is_sent(self):
        make_wav(self.path("tiny.wav"), rate=44100, frames=441)
        make_wav(self.path("two-seconds.wav"), rate=44100, frames=88200)
        offline = ["convert", "--rate", "44100", "--bits", "16", "--channels", "2"]
        # Four bars at 20 beats per minute are 48 s: 4800 times the 10 ms input.
        stretch = ["--length-bars", "4", "--bpm", "20", "--stretch"]

        cases = [
            ("stretch, convert", offline + stretch + ["tiny.wav", "out.wav"], EXIT_USAGE, "64 times"),
            ("stretch, import", ["import"] + stretch + ["tiny.wav", "1"], EXIT_USAGE, "64 times"),
            ("crossfade longer than the phrase", offline + ["--crossfade", "10000", "two-seconds.wav", "out.wav"],
             EXIT_INPUT, "2000.0 ms"),
        ]
        for name, arguments, code, reason in cases:
            with self.subTest(name):
                shutil.rmtree(self.received, ignore_errors=True)
                process = self.run_cli(arguments)
                self.assertExit(process, code)
                self.assertIn(reason, process.stderr)
                self.assertNotRegex(process.stderr, r"-\d+ frames")
                self.assertFalse(os.path.exists(self.path("out.wav")))
                self.assertEqual([name for name in os.listdir(self.work) if name.startswith(".")], [])
                self.assertFalse(os.path.exists(os.path.join(self.received, "slot1.bin")), "nothing was sent")


def main():
    global CLI, HARNESS, MP3, MANUAL, FIXTURES, WITH_FFMPEG
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--mp3", required=True)
    parser.add_argument("--manual", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--with-ffmpeg", action="store_true")
    options, rest = parser.parse_known_args()
    CLI, HARNESS, MP3, MANUAL = options.cli, options.harness, options.mp3, options.manual
    FIXTURES, WITH_FFMPEG = options.fixtures, options.with_ffmpeg
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
