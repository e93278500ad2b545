#!/usr/bin/env bash
# tarnel-cli codec verbs end to end on fixture files, and the exit rule every verb follows:
# 0 when every file is complete and intact, 1 when an input could not be decoded or a file is
# incomplete or corrupt (its line says why), 2 for bad usage.
set -u
cli=$1
data=${TARNEL_TEST_DATA:?}
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}
# Runs the command with stdout in $out, stderr in $err and the exit status in $rc.
run() {
  out=$("$@" 2>"$tmp/stderr"); rc=$?
  err=$(cat "$tmp/stderr")
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TARNEL_HOME=$tmp/home
mkdir -p "$tmp/y" "$tmp/u" "$tmp/a" "$tmp/e" "$tmp/f" "$tmp/c" "$tmp/two" "$tmp/r"
y=$data/yenc

# Fixtures made from the corpus: a copy cut off inside its data, one with a data byte changed,
# an empty file, a text with nothing to decode.
single=$y/yenc13_00000005.ntx
head -c 700 "$single" >"$tmp/cut.ntx"
cp "$single" "$tmp/flipped.ntx"
at=$(( $(grep -abo '=ybegin' "$single" | cut -d: -f1) + 60 ))
byte=Q; [ "$(dd if="$single" bs=1 skip=$at count=1 2>/dev/null)" = Q ] && byte=R
printf '%s' $byte | dd of="$tmp/flipped.ntx" bs=1 seek=$at conv=notrunc 2>/dev/null
differs() { ! cmp -s "$1" "$2"; }
check "flipped fixture differs" differs "$single" "$tmp/flipped.ntx"
: >"$tmp/empty.ntx"
printf 'Subject: hello\r\n\r\nJust some text.\r\n' >"$tmp/text.msg"

# yEnc decoding: the report lines, the decoded bytes.
run "$cli" codec yenc-decode "$y/yenc13_00000021.ntx" "$y/yenc13_00000020.ntx" "$single" --to "$tmp/y"
check "yenc-decode exit 0" test $rc -eq 0
check "multi-part line" grep -qx $'joystick.jpg\t19338\tcomplete\tok' <<<"$out"
check "single-part line" grep -qx $'testfile.txt\t584\tcomplete\tok' <<<"$out"
check "joystick bytes" cmp -s "$tmp/y/joystick.jpg" "$y/yenc13_joystick.jpg"
run "$cli" codec yenc-decode "$y/yenc13_00000005_checksum_mismatch.ntx" --to "$tmp/e"
check "corrupt exit 1" test $rc -eq 1
check "corrupt line" grep -qx $'testfile.txt.corrupt\t584\tcomplete\tBad CRC' <<<"$out"
run "$cli" codec yenc-decode "$y/yenc13_00000021.ntx" --to "$tmp/e"
check "missing part exit 1" test $rc -eq 1
check "missing part line" grep -qx $'joystick.jpg.incomplete\t8088\tincomplete\tParts missing: 8088 of 19338 bytes received' <<<"$out"
# A saved BODY response with a dot-stuffed line decodes right; a cut-off file is incomplete.
run "$cli" codec yenc-decode "$y/sabyenc_single_par2_uppercase_crc.ntx" --to "$tmp/r"
check "saved response exit 0" test $rc -eq 0
check "saved response line" grep -qx $'6bf155ada0e24b5dadfc67e0805065da.par2\t42136\tcomplete\tok' <<<"$out"
run "$cli" codec yenc-decode "$tmp/cut.ntx" --to "$tmp/c"
check "cut-off exit 1" test $rc -eq 1
check "cut-off line" grep -qE $'^testfile.txt.incomplete\t[0-9]+\tincomplete\tNo =yend line: [0-9]+ of 584 bytes received$' <<<"$out"
# Two copies, the second corrupt: the intact file stays.
run "$cli" codec yenc-decode "$single" "$tmp/flipped.ntx" --to "$tmp/two"
check "two copies exit 1" test $rc -eq 1
check "corrupt copy reported" grep -qx $'testfile.txt\t584\tcomplete\tBad CRC (the intact copy decoded before was kept)' <<<"$out"
check "intact copy kept" cmp -s "$tmp/two/testfile.txt" "$y/yenc13_testfile.txt"
run "$cli" codec yenc-decode "$tmp/empty.ntx" --to "$tmp/e"
check "empty input exit 1" test $rc -eq 1
check "empty input says so" grep -q "No yEncoded data found in input file: $tmp/empty.ntx" <<<"$err"

# yEnc encoding in parts and back.
"$cli" codec yenc-encode "$y/yenc13_joystick.jpg" --out "$tmp/part-%02d.ntx" --part-size 8000 --line 64 >"$tmp/parts"
check "three part files" test "$(wc -l <"$tmp/parts")" -eq 3
check "part 3 exists" test -f "$tmp/part-03.ntx"
check "line length" grep -q '^=ybegin part=1 total=3 line=64 size=19338 name=yenc13_joystick.jpg ' "$tmp/part-01.ntx"
run "$cli" codec yenc-decode "$tmp/part-03.ntx" "$tmp/part-01.ntx" "$tmp/part-02.ntx" --to "$tmp/y"
check "parts decode complete" grep -qx $'yenc13_joystick.jpg\t19338\tcomplete\tok' <<<"$out"
check "round trip bytes" cmp -s "$tmp/y/yenc13_joystick.jpg" "$y/yenc13_joystick.jpg"
run "$cli" codec yenc-encode "$tmp/empty.ntx" --out "$tmp/none.ntx"
check "empty encode exit 1" test $rc -eq 1
check "empty encode says so" grep -q "is empty" <<<"$err"

# uuencode both ways.
run "$cli" codec uu-decode "$data/uu/newsreap_tax_jpg_article.msg" --to "$tmp/u"
check "uu-decode exit 0" test $rc -eq 0
check "uu line" grep -qx $'tax.jpg\t62963\tcomplete\tok' <<<"$out"
check "uu bytes" cmp -s "$tmp/u/tax.jpg" "$data/uu/newsreap_tax.jpg"
check "uu-encode" "$cli" codec uu-encode "$tmp/u/tax.jpg" --out "$tmp/tax.uu"
check "uu begin line" grep -q $'^begin 644 tax.jpg\r$' "$tmp/tax.uu"
mkdir -p "$tmp/u2" "$tmp/u3"
"$cli" codec uu-decode "$tmp/tax.uu" --to "$tmp/u2" >/dev/null
check "uu round trip" cmp -s "$tmp/u2/tax.jpg" "$data/uu/newsreap_tax.jpg"
head -n 100 "$tmp/tax.uu" >"$tmp/tax-cut.uu"
run "$cli" codec uu-decode "$tmp/tax-cut.uu" --to "$tmp/u3"
check "cut-off uu exit 1" test $rc -eq 1
check "cut-off uu line" grep -qx $'tax.jpg.incomplete\t4455\tincomplete\tNo end line: 4455 bytes received' <<<"$out"
run "$cli" codec uu-decode "$tmp/empty.ntx" --to "$tmp/u3"
check "empty uu exit 1" test $rc -eq 1
run "$cli" codec uu-encode "$tmp/empty.ntx" --out "$tmp/none.uu"
check "empty uu-encode exit 1" test $rc -eq 1

# Base64 both ways.
check "b64-encode" "$cli" codec b64-encode "$y/yenc13_joystick.jpg" --out "$tmp/j.b64"
check "b64 line length" test "$(head -1 "$tmp/j.b64" | tr -d '\r' | wc -c)" -eq 77
run "$cli" codec b64-decode "$tmp/j.b64" --out "$tmp/j.jpg"
check "b64-decode exit 0" test $rc -eq 0
check "b64 line" grep -qx $'j.jpg\t19338\tcomplete\tok' <<<"$out"
check "b64 round trip" cmp -s "$tmp/j.jpg" "$y/yenc13_joystick.jpg"
head -c 1001 "$tmp/j.b64" >"$tmp/j-cut.b64"
run "$cli" codec b64-decode "$tmp/j-cut.b64" --out "$tmp/j-cut.jpg"
check "cut-off b64 exit 1" test $rc -eq 1
check "cut-off b64 line" grep -qE $'^j-cut.jpg\t[0-9]+\tincomplete\tBase64 data ends inside a group: [0-9]+ bytes received$' <<<"$out"
run "$cli" codec b64-decode "$tmp/empty.ntx" --out "$tmp/none.bin"
check "empty b64 exit 1" test $rc -eq 1
check "empty b64 writes nothing" test ! -e "$tmp/none.bin"
run "$cli" codec b64-encode "$tmp/empty.ntx" --out "$tmp/none.b64"
check "empty b64-encode exit 1" test $rc -eq 1

# Articles: a yEnc post given out of order, MIME attachments with hostile names, a saved response.
run "$cli" codec decode-articles "$y/yenc13_00000021.ntx" "$y/yenc13_00000020.ntx" --to "$tmp/a"
check "articles exit 0" test $rc -eq 0
check "articles line" test "$out" = $'joystick.jpg\t19338\tcomplete\tok'
check "articles bytes" cmp -s "$tmp/a/joystick.jpg" "$y/yenc13_joystick.jpg"
run "$cli" codec decode-articles "$data/mime/mimetools_multi-2evil.msg" --to "$tmp/a"
check "two MIME files" test "$(grep -c $'\tcomplete\tok$' <<<"$out")" -eq 2
check "MIME files stay in the folder" test "$(find "$tmp/a" -type f | wc -l)" -eq 3
run "$cli" codec decode-articles "$y/sabyenc_single_par2_uppercase_crc.ntx" --to "$tmp/f"
check "saved response article exit 0" test $rc -eq 0
# Failures in articles: each reported, exit 1.
run "$cli" codec decode-articles "$tmp/flipped.ntx" --to "$tmp/f"
check "corrupt article exit 1" test $rc -eq 1
check "corrupt article line" grep -qx $'testfile.txt.corrupt\t584\tcomplete\tBad CRC' <<<"$out"
check "corrupt article summary" grep -qx 'Decoded with problems: testfile.txt.corrupt: Bad CRC' <<<"$err"
run "$cli" codec decode-articles "$tmp/cut.ntx" --to "$tmp/f"
check "cut-off article exit 1" test $rc -eq 1
check "cut-off article line" grep -qE $'\tincomplete\tNo =yend line: [0-9]+ of 584 bytes received$' <<<"$out"
run "$cli" codec decode-articles "$y/yenc13_00000020.ntx" "$tmp/empty.ntx" --to "$tmp/f"
check "empty article exit 1" test $rc -eq 1
check "empty article says so" grep -q "$tmp/empty.ntx: empty (not downloaded), so nothing was decoded" <<<"$err"
check "empty article summary" grep -qx "Nothing decoded: $tmp/empty.ntx: empty (not downloaded), so nothing was decoded" <<<"$err"
run "$cli" codec decode-articles "$tmp/text.msg" --to "$tmp/f"
check "nothing to decode exit 1" test $rc -eq 1
check "nothing to decode says so" grep -q "$tmp/text.msg: holds nothing to decode" <<<"$err"

# A decoded file never replaces a file that was there: it takes the first free numbered name, and
# its line names the file written.
mkdir -p "$tmp/n"
printf 'mine\n' >"$tmp/n/testfile.txt"
run "$cli" codec yenc-decode "$single" --to "$tmp/n"
check "taken name: exit 0" test $rc -eq 0
check "taken name: the line names the file written" grep -qx $'testfile1.txt\t584\tcomplete\tok' <<<"$out"
check "taken name: the file there stays" test "$(cat "$tmp/n/testfile.txt")" = mine
check "taken name: decoded beside it" cmp -s "$tmp/n/testfile1.txt" "$y/yenc13_testfile.txt"

# A decode killed with SIGKILL leaves no file under the name of a whole one, only a hidden partial
# file. The second input is a named pipe nobody writes: the decode waits in its opening, with the
# first part written, until it is killed.
mkdir -p "$tmp/k"
mkfifo "$tmp/stall.ntx"
"$cli" codec yenc-decode "$y/yenc13_00000020.ntx" "$tmp/stall.ntx" --to "$tmp/k" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 600); do # until the 11250 bytes of part 1 are in a file (at most a minute)
  [ -n "$(find "$tmp/k" -type f -size 11250c)" ] && break
  sleep 0.1
done
kill -KILL $pid 2>/dev/null; wait $pid 2>/dev/null
check "killed: part 1 was written" test -n "$(find "$tmp/k" -type f -size 11250c)"
check "killed: no file under its own name" test ! -e "$tmp/k/joystick.jpg"
check "killed: a hidden partial file" test -n "$(find "$tmp/k" -type f -name '.joystick.jpg.partial-*')"
run "$cli" codec yenc-decode "$y/yenc13_00000020.ntx" "$y/yenc13_00000021.ntx" --to "$tmp/k"
check "after the kill: the name is free" grep -qx $'joystick.jpg\t19338\tcomplete\tok' <<<"$out"
check "after the kill: the bytes" cmp -s "$tmp/k/joystick.jpg" "$y/yenc13_joystick.jpg"

# The file size limit reached (ulimit -f, in KiB): reported as a write error, as for a full disk,
# not a death by SIGXFSZ, and nothing is left in the folder.
mkdir -p "$tmp/l"
run bash -c 'ulimit -f 8 && exec "$0" codec yenc-decode "$1" --to "$2"' "$cli" "$y/yenc13_00000020.ntx" "$tmp/l"
check "size limit: exit 1" test $rc -eq 1
check "size limit: the reason" grep -q "Could not write output file: $tmp/l/joystick.jpg: File too large" <<<"$err"
check "size limit: nothing left" test -z "$(ls -A "$tmp/l")"

# Parts saved without their headers, each ending exactly at a line end (line length 1), decoded as
# articles: the encoder writes no empty line before "=yend", and every part is found.
mkdir -p "$tmp/h"
"$cli" codec yenc-encode "$y/yenc13_testfile.txt" --out "$tmp/h-%d.ntx" --part-size 100 --line 1 >/dev/null
check "line length 1: no empty line" test "$(grep -c $'^\r$' "$tmp"/h-[1-6].ntx | grep -vc ':0$')" -eq 0
run "$cli" codec decode-articles "$tmp"/h-[1-6].ntx --to "$tmp/h"
check "headerless parts: exit 0" test $rc -eq 0
check "headerless parts: line" test "$out" = $'yenc13_testfile.txt\t584\tcomplete\tok'
check "headerless parts: bytes" cmp -s "$tmp/h/yenc13_testfile.txt" "$y/yenc13_testfile.txt"

# Errors: the description's texts on stderr and a non-zero exit; bad usage exits with 2.
run "$cli" codec yenc-decode "$tmp/none.ntx" --to "$tmp/y"
check "missing input exit 1" test $rc -eq 1
check "missing input text" grep -q "Input file not found: $tmp/none.ntx" <<<"$err"
run "$cli" codec uu-decode "$single" --to "$tmp/u"
check "no begin line" grep -q "No begin line" <<<"$err"
check "no begin line exit 1" test $rc -eq 1
run "$cli" codec yenc-encode "$y/yenc13_joystick.jpg" --out "$tmp/no/dir/x.ntx"
check "encoder output failure" grep -q "Could not create output file: $tmp/no/dir/x.ntx" <<<"$err"
for verb in yenc-decode uu-decode decode-articles; do
  run "$cli" codec $verb "$single"
  check "$verb without --to exits 2" test $rc -eq 2
done
run "$cli" codec b64-decode "$single"
check "b64-decode without --out exits 2" test $rc -eq 2
run "$cli" help
check "help states the exit rule" grep -q "^  1  something failed" <<<"$out"

exit $fail
