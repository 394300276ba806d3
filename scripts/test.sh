#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
scripts/build.sh -DQUELVO_WERROR=ON
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --parallel 2 --timeout 600
