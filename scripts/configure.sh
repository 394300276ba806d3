#!/usr/bin/env bash
# The one configure step of the scripts: configures BUILD_DIR with the cmake arguments given
# (Ninja where it is installed). A folder configured before is configured again only when
# arguments are given. --sanitizers asks for the clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and the fuzzers, warnings as errors and no benchmarks, as
# scripts/test.sh and fuzz/run-fuzzers.sh use it.
#
#   scripts/configure.sh BUILD_DIR [--sanitizers] [CMAKE_ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [--sanitizers] [CMAKE_ARGUMENTS...]" >&2
    exit 2
fi
build_dir=$1
shift
arguments=()
for argument in "$@"; do
    if [ "$argument" = --sanitizers ]; then
        export CC=clang CXX=clang++
        arguments+=(-DQUELVO_WERROR=ON -DQUELVO_SANITIZE=ON -DQUELVO_BUILD_FUZZERS=ON
                    -DQUELVO_BUILD_BENCH=OFF)
    else
        arguments+=("$argument")
    fi
done
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    cmake -S . -B "$build_dir" "${generator[@]}" "${arguments[@]}"
elif [ ${#arguments[@]} -gt 0 ]; then
    cmake -S . -B "$build_dir" "${arguments[@]}"
fi
