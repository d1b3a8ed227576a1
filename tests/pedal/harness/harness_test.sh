#!/bin/sh
# The harness's two-process form, end to end: a program started by the harness finds the pedal through its
# own libusb, exports and imports phrases, sees the pedal leave and come back on command, and the harness
# reports what the pedal received and passes the program's exit status on.
#   harness_test.sh HARNESS CLIENT
set -eu

harness=$1
client=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

head -c 10000 /dev/urandom > "$work/phrase.wav"
head -c 70001 /dev/urandom > "$work/import.wav"

# Export slot 2, import into slot 4, and hot-plug through the control FIFO, all from inside the program.
"$harness" --received-dir "$work/received" --control "$work/control" \
    --slot 2="$work/phrase.wav" --block-size 4096 --manufacturer Maker --product Pedal \
    -- sh -c '
        set -e
        client=$1; work=$2
        "$client" list > "$work/list-before.txt"
        "$client" export 2 "$work/exported.wav"
        "$client" import 4 "$work/import.wav"
        echo unplug > "$work/control"
        for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            grep -q plugged=0 "$work/received/summary.txt" && break
            sleep 0.1
        done
        "$client" list > "$work/list-unplugged.txt"
        echo plug > "$work/control"
        for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            grep -q plugged=1 "$work/received/summary.txt" && break
            sleep 0.1
        done
        "$client" list > "$work/list-after.txt"
    ' program "$client" "$work" || fail "the program under the harness failed"

grep -q "bus 1 address 5 id 9002:0084 manufacturer 'Maker' product 'Pedal'" "$work/list-before.txt" || fail "pedal not listed: $(cat "$work/list-before.txt")"
cmp -s "$work/phrase.wav" "$work/exported.wav" || fail "the exported phrase differs from slot 2"
cmp -s "$work/import.wav" "$work/received/slot4.bin" || fail "slot4.bin differs from the imported file"
[ ! -s "$work/list-unplugged.txt" ] || fail "the pedal is still listed after unplug: $(cat "$work/list-unplugged.txt")"
grep -q "9002:0084" "$work/list-after.txt" || fail "the pedal is not back after plug"
grep -q "send-phase 0 slot=4 announced=70001 received=70001 complete=1 transfers=4096," "$work/received/summary.txt" \
    || fail "summary: $(cat "$work/received/summary.txt")"
grep -q "^1 op=1 slot=0 length=0 size=8 understood=1 bytes=434d440001000000$" "$work/received/commands.log" \
    || fail "commands.log: $(cat "$work/received/commands.log")"

# Faults from the command line, a second pedal, and the exit status passed on.
set +e
"$harness" --fault "reply wavinfo size=23" --pedal --vendor-id 0x1234 -- "$client" export 0 "$work/none.wav" 2> "$work/fault.log"
status=$?
set -e
[ "$status" -eq 1 ] || fail "a handshake against a 23-byte WavInfo gave exit status $status"
grep -q "handshake failed" "$work/fault.log" || fail "fault log: $(cat "$work/fault.log")"

set +e
"$harness" --unplugged -- sh -c 'exit 7'
status=$?
set -e
[ "$status" -eq 7 ] || fail "exit status 7 came back as $status"

echo "harness test passed"
