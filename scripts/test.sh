#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test suite; builds
# the Debian package, installs it, checks it and removes it again; then builds again with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, runs every suite once more under
# them, and runs each fuzzer for a short while ($QUELVO_FUZZ_SECONDS, 20 s).
# Fails if any build, suite, package check, sanitizer report or fuzzer finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
asan_dir=${ASAN_BUILD_DIR:-build-asan}
fuzz_seconds=${QUELVO_FUZZ_SECONDS:-20}

timings=()
failures=()
phase_start=0
begin() { phase_start=$SECONDS; echo "==> $1"; }
end() { timings+=("$(printf '%-28s %5d s' "$1" $((SECONDS - phase_start)))"); }
report() {
    echo "==> Phases"
    printf '    %s\n' "${timings[@]}"
    if [ ${#failures[@]} -gt 0 ]; then
        printf 'FAILED: %s\n' "${failures[@]}"
        exit 1
    fi
    echo "All passed."
}

begin "Dependencies"
scripts/setup-deps.sh
end "dependencies"

begin "Build ($build_dir)"
# The benchmarks too, so that they keep building; they are run by hand, not here.
BUILD_DIR=$build_dir scripts/build.sh -DQUELVO_WERROR=ON -DQUELVO_BUILD_BENCH=ON
end "build"

begin "Test suites"
ctest --test-dir "$build_dir" --output-on-failure --parallel 2 --timeout 600 \
    || failures+=("test suites")
end "test suites"

begin "Package: build, install, check, remove"
BUILD_DIR=$build_dir scripts/check-package.sh || failures+=("package")
end "package"

begin "Sanitizer build ($asan_dir)"
scripts/configure.sh "$asan_dir" --sanitizers
cmake --build "$asan_dir" --parallel 2
end "sanitizer build"

begin "Test suites under the sanitizers"
ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
LSAN_OPTIONS=suppressions="$PWD/scripts/lsan-suppressions.txt" \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$asan_dir" --output-on-failure --parallel 2 --timeout 900 \
    || failures+=("test suites under the sanitizers")
end "sanitizer test suites"

begin "Fuzzers, $fuzz_seconds s each"
fuzz/run-fuzzers.sh "$fuzz_seconds" "$asan_dir" || failures+=("fuzzers")
end "fuzzers"

report
