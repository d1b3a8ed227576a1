#!/usr/bin/python3
"""Times two commands in turn (A B A B ...), each run a process of its own after one warm-up of each, and
prints the medians of their wall-clock and CPU times (user and system, from wait4) and the medians of the
ratios A/B pair by pair, so that a change in the machine's load falls on both. Pin it to cores with taskset.

    paired_command_bench.py [--runs N] --a 'COMMAND A' --b 'COMMAND B'
"""

import argparse
import os
import shlex
import statistics
import subprocess
import time


def run(command):
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s failed with %d" % (shlex.join(command), os.waitstatus_to_exitcode(status)))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--a", required=True)
    parser.add_argument("--b", required=True)
    arguments = parser.parse_args()
    commands = {"A": shlex.split(arguments.a), "B": shlex.split(arguments.b)}
    for command in commands.values():
        run(command)
    times = {"A": [], "B": []}
    for _ in range(arguments.runs):
        for name, command in commands.items():
            times[name].append(run(command))
    for index, figure in enumerate(("wall", "cpu")):
        a = [sample[index] for sample in times["A"]]
        b = [sample[index] for sample in times["B"]]
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        print("%-4s  A %.3f s  B %.3f s  A/B %.2f" % (figure, statistics.median(a), statistics.median(b),
                                                   statistics.median(ratios) if ratios else float("nan")))


if __name__ == "__main__":
    main()
