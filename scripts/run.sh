#!/usr/bin/env bash
# Installs what is missing, builds the program alone, and starts My Quelvo VM.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh myquelvovm
exec "${BUILD_DIR:-build}/src/app/myquelvovm"
