#!/usr/bin/env bash
# Takes the screenshots of the window's walk-through (docs/screenshots/): the end-to-end window tests
# against INN run on a virtual X display and leave a picture of the screen at each step.
# Needs root (INN), xvfb and imagemagick (tools/deps.sh test installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNEL_BUILD_DIR:-build}
out=${1:-docs/screenshots}
mkdir -p "$out"
TARNEL_JOBS=${TARNEL_JOBS:-1} tools/build.sh >/dev/null
for test in test_window_inn test_organise_inn test_options_dialog test_backup_wizards test_maintenance_window \
            test_help_viewer test_message_viewer test_account_dialogs \
            test_reader_connections; do
  TARNEL_SCREENSHOTS=$(realpath "$out") QT_QPA_PLATFORM=xcb TARNEL_PROGRAM_DIR="$PWD/$build/share/tarnel" \
    xvfb-run -a -s '-screen 0 1280x800x24' "$build/bin/$test"
done
ls "$out"
