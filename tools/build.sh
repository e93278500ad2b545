#!/usr/bin/env bash
# Configures (once) and builds incrementally into build/. Usage: tools/build.sh [cmake args...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNEL_BUILD_DIR:-build}
jobs=${TARNEL_JOBS:-2}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build" -j "$jobs"
