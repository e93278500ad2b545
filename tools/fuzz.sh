#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each from its seeds: the small
# inputs in fuzz/corpus/<target>/ and the articles and encoded files of tests/data, copied into
# build-fuzz/seeds/<target>/ at each run. What a run finds is kept in build-fuzz/fuzz-corpus/.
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
targets=(keyword_line ydecoder uudecode base64 body_sections overview threads message_body html index_words)
cmake --build "$build" -j "${TARNEL_JOBS:-1}" --target "${targets[@]/#/fuzz_}"

# Seeds: the committed ones, then the fixtures each target reads (articles and encoded files for
# the decoders and the body sections, the keyword lines of the yEnc files for their parser).
seeds=$build/seeds
rm -rf "$seeds"
data=tests/data
for t in "${targets[@]}"; do
  mkdir -p "$seeds/$t"
  cp fuzz/corpus/"$t"/* "$seeds/$t"/
done
cp "$data"/yenc/*.ntx "$data"/yenc/*.msg "$data"/yenc/*.txt "$seeds/ydecoder"/
cp "$data"/uu/*.uu "$data"/uu/*.msg "$data"/uu/*.txt "$seeds/uudecode"/
cp "$data"/mime/*.txt "$data"/mime/*.msg "$data"/mime/*.raw "$seeds/base64"/
for folder in yenc uu mime; do
  for f in "$data/$folder"/*.ntx "$data/$folder"/*.msg "$data/$folder"/*.txt "$data/$folder"/*.uu \
           "$data/$folder"/*.raw; do
    if [ -f "$f" ]; then cp "$f" "$seeds/body_sections/$folder-$(basename "$f")"; fi
  done
done
# Overview data from a real server for the overview and threading targets; articles for the bodies.
cp "$data"/news/inn_overview_* "$seeds/overview"/
cp "$data"/news/inn_overview_* "$seeds/threads"/
cp "$data"/mime/*.txt "$data"/mime/*.msg "$data"/charsets/*.txt "$data"/charsets/*.eml "$data"/charsets/*.msg \
   "$seeds/message_body"/ 2>/dev/null || true
cp "$data"/mime/*.txt "$data"/mime/*.msg "$data"/mime/*.raw "$seeds/html"/ 2>/dev/null || true
cp "$data"/charsets/*.txt "$data"/news/*.eml "$seeds/index_words"/ 2>/dev/null || true
grep -ah '^=y' "$data"/yenc/*.ntx "$data"/yenc/*.msg | sort -u | while IFS= read -r line; do
  n=$((${n:-0} + 1))
  printf '%s' "${line%$'\r'}" >"$seeds/keyword_line/fixture-$n"
done

# Inputs up to the size of an article for the decoders and the body sections.
max_len() { case $1 in keyword_line) echo 4096 ;; overview | threads) echo 65536 ;; *) echo 262144 ;; esac; }

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-corpus/$t"
  mkdir -p "$work"
  echo "fuzz_$t: $seconds s, $(ls "$seeds/$t" | wc -l) seeds"
  if ! (cd "$build" && "bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" -print_final_stats=0 "fuzz-corpus/$t" "seeds/$t" \
        >"fuzz-$t.log" 2>&1); then
    echo "FAIL: fuzz_$t (see $build/fuzz-$t.log)"
    tail -30 "$build/fuzz-$t.log"
    status=1
  fi
done
exit $status
