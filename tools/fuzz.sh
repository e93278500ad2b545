#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each from its seed corpus.
# Usage: tools/fuzz.sh short            each target for 4 seconds (part of tools/test.sh)
#        tools/fuzz.sh long [SECONDS]   each target for SECONDS (default 600)
# Exits non-zero when a target finds a crash; the input is left in build-fuzz/ as crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
case $mode in
  short) seconds=${2:-4} ;;
  long) seconds=${2:-600} ;;
  *) echo "usage: tools/fuzz.sh short|long [SECONDS]" >&2; exit 2 ;;
esac
build=${TARNEL_FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNEL_BUILD_UI=OFF \
    -DTARNEL_BUILD_TESTS=OFF -DTARNEL_BUILD_BENCH=OFF -DTARNEL_BUILD_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
fi
targets=(keyword_line ydecoder uudecode base64 body_sections)
cmake --build "$build" -j "${TARNEL_JOBS:-1}" --target "${targets[@]/#/fuzz_}"
seeds=$(pwd)/fuzz/corpus
status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  echo "fuzz_$t: $seconds s"
  if ! (cd "$build" && "bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "fuzz-corpus/$t" "$seeds/$t" >"fuzz-$t.log" 2>&1); then
    echo "FAIL: fuzz_$t (see $build/fuzz-$t.log)"
    tail -30 "$build/fuzz-$t.log"
    status=1
  fi
done
exit $status
