#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnel. Arguments go to the program (e.g. DEBUG).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh build
tools/build.sh
exec "${TARNEL_BUILD_DIR:-build}/bin/tarnel" "$@"
