#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR). Arguments that start with "-" go to
# cmake's configure; the others name the targets to build (without any, everything is built:
# the program, the simulator, the tests and the benchmarks).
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
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" "${generator[@]}" "${configure[@]}"
elif [ ${#configure[@]} -gt 0 ]; then
    cmake -S . -B "$build_dir" "${configure[@]}"
fi
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
