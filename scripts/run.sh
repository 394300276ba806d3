#!/usr/bin/env bash
# Installs what is missing, builds, and starts My Quelvo VM.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh
exec "${BUILD_DIR:-build}/app/myquelvovm"
