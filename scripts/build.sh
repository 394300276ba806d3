#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments that start with "-" go to
# cmake's configure; the others name the targets to build (without any, everything configured
# is built: the program, the simulator and the tests; the benchmarks with
# -DQUELVO_BUILD_BENCH=ON, as scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
configure=()
targets=()
for argument in "$@"; do
    case $argument in
        -*) configure+=("$argument") ;;
        *) targets+=(--target "$argument") ;;
    esac
done
scripts/configure.sh "$build_dir" "${configure[@]}"
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
