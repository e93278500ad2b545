#!/usr/bin/env bash
# Fetches a published yEnc codec (the "yencode" package of the npm registry, whose src/ holds its
# decoder kernels) into the build tree, for bench_yenc_reference to measure our decoder against it
# on the same buffers. Only the benchmark uses it; the normal build never needs it or the network.
#   tools/fetch-yenc-reference.sh [build dir]        (build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-${TARNEL_BUILD_DIR:-build}}
version=1.2.4
dest="$build/yenc-reference"
if [ -f "$dest/package/src/decoder.cc" ]; then
  echo "yencode $version is already in $dest"
else
  command -v npm >/dev/null || { echo "npm is needed (apt-get install npm)" >&2; exit 1; }
  rm -rf "$dest"
  mkdir -p "$dest"
  (cd "$dest" && npm pack --silent "yencode@$version" >/dev/null)
  tar -xzf "$dest/yencode-$version.tgz" -C "$dest"
  echo "yencode $version unpacked into $dest/package"
fi
# The build picks the bench up once it is configured again.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake "$build" >/dev/null
  echo "configured: build bench_yenc_reference (tools/build.sh or cmake --build $build --target bench_yenc_reference)"
fi
