#!/usr/bin/python3
"""What keeping a snapshot costs an import: a phrase of about 10 MB imported into a slot that holds one of
the same size, by the real wavelift-cli against the virtual pedal, once as a plain import (--no-snapshot)
and once with its snapshot (read the old phrase, store it, then import), taking turns in one harness run so
that the machine's load falls on both. Prints each round and the ratio of the medians.

    snapshot_import_bench.py --cli WAVELIFT_CLI --harness VIRTUAL_PEDAL_HARNESS [--rounds N] [--frames F]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import wave

# Runs under the harness, so that every import meets the same pedal; prints one line per import.
ROUNDS = r"""
import os, statistics, subprocess, sys, time
cli, phrase, rounds, data_home = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
environment = dict(os.environ, XDG_DATA_HOME=data_home)
times = {"plain": [], "snapshot": []}
for round_number in range(rounds):
    for kind in (("plain", "snapshot") if round_number % 2 == 0 else ("snapshot", "plain")):
        extra = ["--no-snapshot"] if kind == "plain" else ["--keep", "2"]
        started = time.monotonic()
        done = subprocess.run([cli, "--quiet", "import"] + extra + [phrase, "0"], env=environment)
        elapsed = time.monotonic() - started
        if done.returncode != 0:
            sys.exit("%s import failed with %d" % (kind, done.returncode))
        times[kind].append(elapsed)
        print("round %d  %-8s  %.3f s" % (round_number + 1, kind, elapsed), flush=True)
plain, snapshot = statistics.median(times["plain"]), statistics.median(times["snapshot"])
print("median    plain     %.3f s" % plain)
print("median    snapshot  %.3f s" % snapshot)
print("ratio     %.2f (snapshot + import over plain import)" % (snapshot / plain))
"""


def make_wav(path, frames, seed):
    generator = random.Random(seed)
    with wave.open(path, "wb") as writer:
        writer.setnchannels(2)
        writer.setsampwidth(2)
        writer.setframerate(44100)
        for start in range(0, frames, 65536):
            count = min(65536, frames - start)
            writer.writeframes(generator.randbytes(count * 4))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    # 2.5 million frames of 44.1 kHz 16-bit stereo: 10 MB, within the virtual pedal's 10.09 MB slot.
    parser.add_argument("--frames", type=int, default=2500000)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="wavelift-snapshot-bench-")
    try:
        old, new = os.path.join(work, "old.wav"), os.path.join(work, "new.wav")
        make_wav(old, options.frames, 1)
        make_wav(new, options.frames, 2)
        command = [options.harness, "--received-dir", os.path.join(work, "received"), "--slot", "0=" + old, "--",
                   sys.executable, "-c", ROUNDS, options.cli, new, str(options.rounds), os.path.join(work, "data")]
        return subprocess.run(command, env=dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
