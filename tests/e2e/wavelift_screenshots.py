#!/usr/bin/python3
"""Takes the README's pictures of the real program, against the virtual pedal, in an X server of its own.

    wavelift_screenshots.py --program WAVELIFT --harness VIRTUAL_PEDAL_HARNESS --docs DIR

Writes DIR/not-connected.png (no pedal), DIR/window.png (connected, after an export of slot 0),
DIR/export-to-device.png (the question after "Import playback to pedal") and DIR/library.png (the library
window after "Read all slots"). scripts/screenshots.sh runs it.
"""

import argparse
import math
import os
import shutil
import sys
import tempfile
import time
import wave

# The source tree stays as it is: no __pycache__ beside the scripts.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from wavelift_e2e import (EXPORT_BUTTON, LIBRARY_TITLE, SAVE_DIALOG_TITLE, WINDOW_SIZE,  # noqa: E402
                          CheckFailed, Evidence, Library, Session, XServer, answer_file_dialog, isolate_instance_lock,
                          log, open_import_question, press_key, run, screenshot, wait_for_finished_job,
                          wait_for_state, window_geometry, window_state, write_wav)


def save(picture, docs, name):
    path = os.path.join(docs, name)
    picture.save_png(path)
    log("wrote %s" % path)


def repainted(window):
    """The connected window drawn whole. The area that the file dialog covered is repainted on the X server's
    expose event, which JUCE at times misses under Xvfb with no window manager: mapping the window again
    makes the server expose all of it once more."""
    picture = window.picture()
    if window_state(picture) != "connected":
        log("the window kept pieces of the closed dialogs; mapping it again")
        run(["xdotool", "windowunmap", "--sync", str(window.window_id)])
        run(["xdotool", "windowmap", "--sync", str(window.window_id)])
        picture = wait_for_state(window, "connected", "the connected window drawn whole")
    return picture


def take(args, work, docs):
    phrase_path = os.path.join(work, "phrase.wav")
    write_wav(phrase_path, 44100, 2, 16, 44100)
    evidence = Evidence(os.path.join(work, "steps"))

    with Session(args.program, args.harness, work, evidence, ["--unplugged", "--slot", "0=" + phrase_path]) as session:
        window = session.wait_for_window()
        save(wait_for_state(window, "not connected", "the window without a pedal"), docs, "not-connected.png")

        session.pedal("plug")
        wait_for_state(window, "connected", "the window with the pedal connected")
        window.click(EXPORT_BUTTON)
        answer_file_dialog(SAVE_DIALOG_TITLE, os.path.join(work, "exported.wav"), evidence, "save-dialog")
        wait_for_finished_job(window)
        save(repainted(window), docs, "window.png")

        _, _, shot = open_import_question(window)
        save(shot.crop(window.origin + WINDOW_SIZE), docs, "export-to-device.png")
        press_key("Escape")


def write_phrase(path, seconds, beats_per_second, pitch):
    """A phrase that looks like one in the peak strips: plucked notes that ring out, at 44.1 kHz, stereo,
    16 bits."""
    rate = 44100
    frames = bytearray()
    beat = int(rate / beats_per_second)
    for n in range(int(seconds * rate)):
        since = n % beat
        envelope = math.exp(-5.0 * since / beat) * (0.9 if (n // beat) % 4 == 0 else 0.55)
        value = envelope * math.sin(2 * math.pi * pitch * since / rate)
        sample = int(value * 30000)
        frames += sample.to_bytes(2, "little", signed=True) * 2
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def take_library(args, work, docs, evidence):
    phrases = {0: (3.0, 2.0, 220.0), 1: (1.5, 4.0, 330.0), 3: (4.5, 2.5, 165.0)}
    pedal = ["--record-count", "6"]
    for slot, (seconds, beats, pitch) in phrases.items():
        path = os.path.join(work, "phrase%d.wav" % slot)
        write_phrase(path, seconds, beats, pitch)
        pedal += ["--slot", "%d=%s" % (slot, path)]

    with Session(args.program, args.harness, work, evidence, pedal, ["--library"]) as session:
        library = Library(session, session.wait_for_window(LIBRARY_TITLE))
        library.read_all(phrases)
        time.sleep(1)
        save(screenshot().crop(window_geometry(library.window.window_id)), docs, "library.png")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--docs", required=True, help="where the pictures go")
    args = parser.parse_args()

    isolate_instance_lock()
    docs = os.path.abspath(args.docs)
    os.makedirs(docs, exist_ok=True)
    work = tempfile.mkdtemp(prefix="wavelift-screenshots-")
    server = XServer(os.path.join(work, "xvfb.log"))
    try:
        take(args, work, docs)
        take_library(args, work, docs, Evidence(os.path.join(work, "library-steps")))
    except CheckFailed as failure:
        print("screenshots failed: %s (the steps are in %s)" % (failure, work))
        return 1
    finally:
        server.stop()
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
