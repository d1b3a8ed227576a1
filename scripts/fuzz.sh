#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in build/fuzz
# and runs each one for the given number of seconds, starting from its committed seed corpus.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# Targets: exchange (the pedal's replies and the data phases' piece sizes through the exchange steps),
# conversion (arbitrary bytes as a file of each format JUCE reads, and MP3), and one target for each
# family of our own decoders: wavcodings (A-law, mu-law and 64-bit float WAV and AIFF-C, and WAV and AIFF
# of unfilled sizes), opus and ffmpeg (AAC and ALAC in MPEG-4, raw ADTS, and Windows Media in ASF). What a run finds is kept in
# build/fuzz/findings/<target>/; the corpus it grew in build/fuzz/corpus/<target>/. Exits non-zero when a
# target crashed or broke one of its rules.
#
# By default each run is the same every time: a fixed seed and a fixed number of inputs per target (the
# seconds are then only a bound), so that the test command's verdict does not depend on luck or on the
# machine's speed; an input that breaks a target shows on every run until it is mended. With
# WAVELIFT_FUZZ_EXPLORE=1 each target runs for the whole time from a new seed, to look for new faults.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(exchange conversion wavcodings opus ffmpeg)

buildDir="$root/build/fuzz"
export CC="${WAVELIFT_FUZZ_CC:-clang-14}" CXX="${WAVELIFT_FUZZ_CXX:-clang++-14}"
"$root/scripts/build.sh" "$buildDir" RelWithDebInfo "fuzzer-no-link,address,undefined" \
    $(printf 'wavelift_fuzz_%s ' "${targets[@]}")

# A converted file holds at most a few thousand samples per input byte, and a script a few hundred
# transfers: longer inputs only slow the search down.
declare -A maxLength=([exchange]=1024 [conversion]=8192 [wavcodings]=8192 [opus]=8192 [ffmpeg]=8192)
# Under the test command's bound of 25 s each on a 2-core machine.
declare -A runs=([exchange]=500000 [conversion]=800 [wavcodings]=8000 [opus]=40000 [ffmpeg]=15000)
declare -A timeout=([exchange]=10 [conversion]=60 [wavcodings]=60 [opus]=60 [ffmpeg]=60)

status=0
for target in "${targets[@]}"; do
    corpus="$buildDir/corpus/$target"
    findings="$buildDir/findings/$target"
    log="$buildDir/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"
    # The inputs that once broke a target come first, so that a fault found before shows here again.
    seeds=("$root/tests/fuzz/corpus/$target")
    [ -d "$root/tests/fuzz/reproducers/$target" ] && seeds+=("$root/tests/fuzz/reproducers/$target")
    if [ "${WAVELIFT_FUZZ_EXPLORE:-0}" = 1 ]; then
        repeatable=()
        echo "=== fuzzing $target for $seconds s ==="
    else
        repeatable=(-seed=1 -runs="${runs[$target]:-10000}")
        echo "=== fuzzing $target: ${runs[$target]:-10000} inputs from seed 1, at most $seconds s ==="
    fi
    if ! ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" \
         UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
         "$buildDir/tests/fuzz/wavelift_fuzz_$target" \
            -max_total_time="$seconds" "${repeatable[@]}" -max_len="${maxLength[$target]}" -timeout="${timeout[$target]}" \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
            "$corpus" "${seeds[@]}" > "$log" 2>&1; then
        status=1
        echo "$target: FAILED, see $log and $findings"
        grep -E "ERROR|broken rule|SUMMARY|Test unit written" "$log" | head -20 || true
    fi
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done|cov: .* ft: " "$log" | tail -4 || true
done
exit $status
