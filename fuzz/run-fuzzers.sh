#!/usr/bin/env bash
# Builds the fuzzers if needed and runs each one for SECONDS seconds, one after another.
# Prints one line per fuzzer and exits non-zero if any of them found something (a crash, a
# sanitizer report, a leak, a broken promise, an input over 10 s or over 2 GB).
# Inputs that failed are kept in BUILD_DIR/fuzz-findings/<fuzzer>/, the logs beside them.
set -euo pipefail
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
    echo "usage: $0 SECONDS [BUILD_DIR]   (BUILD_DIR defaults to build-fuzz)" >&2
    exit 2
fi
seconds=$1
cd "$(dirname "$0")/.."
build_dir=${2:-build-fuzz}

if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    scripts/configure.sh "$build_dir" --sanitizers
elif ! grep -q '^QUELVO_BUILD_FUZZERS:BOOL=ON' "$build_dir/CMakeCache.txt"; then
    echo "$build_dir was not configured with -DQUELVO_BUILD_FUZZERS=ON" >&2
    exit 2
fi
cmake --build "$build_dir" --target quelvo_fuzzers --parallel 2

export LC_ALL=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

failed=0
summary=()
for seeds in fuzz/corpus/*/; do
    name=$(basename "$seeds")
    binary="$build_dir/fuzz/$name"
    # New inputs go to a corpus in the build folder; the seeds in the source tree stay as they are.
    corpus="$build_dir/fuzz-corpus/$name"
    findings="$build_dir/fuzz-findings/$name"
    log="$findings/fuzz.log"
    mkdir -p "$corpus" "$findings"
    status=0
    # The outer limit only guards against a fuzzer that does not stop on its own.
    timeout --kill-after=30 $((seconds + 120)) "$binary" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2 || true)
    inputs=$(find "$corpus" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        summary+=("$(printf '%-22s ok      %10s runs in %ss, coverage %s, corpus %s' \
            "$name" "${runs:-?}" "$seconds" "${coverage:-?}" "$inputs")")
    else
        failed=1
        artifact=$(grep -o "Test unit written to [^ ]*" "$log" | tail -n1 | cut -d' ' -f5 || true)
        summary+=("$(printf '%-22s FAILED  exit %s, input %s, log %s' \
            "$name" "$status" "${artifact:-none}" "$log")")
        grep -m1 -E 'ERROR: |runtime error|broken promise|==fuzz==' "$log" >&2 || true
    fi
done

printf '%s\n' "${summary[@]}"
exit "$failed"
