#!/usr/bin/env bash
# Builds the program's Debian package in build/ (or $BUILD_DIR) and prints the package's path.
# Extra arguments go to cmake's configure, as with scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
scripts/configure.sh "$build_dir" "$@" >&2
# Only what the package holds: the program, its icons and its manual page.
cmake --build "$build_dir" --parallel "$(nproc)" --target myquelvovm desktop_files >&2
rm -f "$build_dir"/myquelvovm_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
debs=("$build_dir"/myquelvovm_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "package.sh: cpack made no single myquelvovm package in $build_dir" >&2
    exit 1
fi
realpath "${debs[0]}"
