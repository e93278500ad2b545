#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, window, command-line, INN
# integration) and the short fuzz runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh test
tools/build.sh
build=${TARNEL_BUILD_DIR:-build}
if [ -x tools/fuzz.sh ]; then
  tools/fuzz.sh short
fi
ctest --test-dir "$build" --output-on-failure -j 2 --timeout 600
