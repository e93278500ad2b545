#!/usr/bin/env bash
# tarnel-cli codec verbs end to end on fixture files.
set -u
cli=$1
data=${TARNEL_TEST_DATA:?}
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TARNEL_HOME=$tmp/home
mkdir -p "$tmp/y" "$tmp/u" "$tmp/a" "$tmp/e"

# yEnc decoding: the report lines, the decoded bytes, a CRC failure with its reason.
out=$("$cli" codec yenc-decode "$data/yenc/yenc13_00000021.ntx" "$data/yenc/yenc13_00000020.ntx" \
      "$data/yenc/yenc13_00000005_checksum_mismatch.ntx" --to "$tmp/y")
check "yenc-decode exit" test $? -eq 0
check "multi-part line" grep -qx $'joystick.jpg\t19338\tcomplete\tok' <<<"$out"
check "corrupt line" grep -qx $'testfile.txt\t584\tcomplete\tBad CRC' <<<"$out"
check "joystick bytes" cmp -s "$tmp/y/joystick.jpg" "$data/yenc/yenc13_joystick.jpg"
out=$("$cli" codec yenc-decode "$data/yenc/yenc13_00000021.ntx" --to "$tmp/e")
check "missing part is incomplete" grep -qx $'joystick.jpg\t19338\tincomplete\tok' <<<"$out"

# yEnc encoding in parts and back.
"$cli" codec yenc-encode "$data/yenc/yenc13_joystick.jpg" --out "$tmp/part-%02d.ntx" --part-size 8000 --line 64 >"$tmp/parts"
check "three part files" test "$(wc -l <"$tmp/parts")" -eq 3
check "part 3 exists" test -f "$tmp/part-03.ntx"
check "line length" grep -q '^=ybegin part=1 total=3 line=64 size=19338 name=yenc13_joystick.jpg ' "$tmp/part-01.ntx"
out=$("$cli" codec yenc-decode "$tmp/part-03.ntx" "$tmp/part-01.ntx" "$tmp/part-02.ntx" --to "$tmp/y")
check "parts decode complete" grep -qx $'yenc13_joystick.jpg\t19338\tcomplete\tok' <<<"$out"
check "round trip bytes" cmp -s "$tmp/y/yenc13_joystick.jpg" "$data/yenc/yenc13_joystick.jpg"

# uuencode both ways.
"$cli" codec uu-decode "$data/uu/newsreap_tax_jpg_article.msg" --to "$tmp/u" >/dev/null
check "uu-decode exit" test $? -eq 0
check "uu bytes" cmp -s "$tmp/u/tax.jpg" "$data/uu/newsreap_tax.jpg"
check "uu-encode" "$cli" codec uu-encode "$tmp/u/tax.jpg" --out "$tmp/tax.uu"
check "uu begin line" grep -q $'^begin 644 tax.jpg\r$' "$tmp/tax.uu"
mkdir -p "$tmp/u2"
"$cli" codec uu-decode "$tmp/tax.uu" --to "$tmp/u2" >/dev/null
check "uu round trip" cmp -s "$tmp/u2/tax.jpg" "$data/uu/newsreap_tax.jpg"

# Base64 both ways.
check "b64-encode" "$cli" codec b64-encode "$data/yenc/yenc13_joystick.jpg" --out "$tmp/j.b64"
check "b64 line length" test "$(head -1 "$tmp/j.b64" | tr -d '\r' | wc -c)" -eq 77
check "b64-decode" "$cli" codec b64-decode "$tmp/j.b64" --out "$tmp/j.jpg"
check "b64 round trip" cmp -s "$tmp/j.jpg" "$data/yenc/yenc13_joystick.jpg"

# Articles: a yEnc post given out of order, then MIME attachments with hostile names.
out=$("$cli" codec decode-articles "$data/yenc/yenc13_00000021.ntx" "$data/yenc/yenc13_00000020.ntx" --to "$tmp/a")
check "articles list the file" test "$out" = "$tmp/a/joystick.jpg"
check "articles bytes" cmp -s "$tmp/a/joystick.jpg" "$data/yenc/yenc13_joystick.jpg"
out=$("$cli" codec decode-articles "$data/mime/mimetools_multi-2evil.msg" --to "$tmp/a")
check "two MIME files" test "$(wc -l <<<"$out")" -eq 2
check "MIME files stay in the folder" test "$(grep -vc "^$tmp/a/[^/]*\$" <<<"$out")" -eq 0

# Errors: the description's texts on stderr and a non-zero exit.
err=$("$cli" codec yenc-decode "$tmp/none.ntx" --to "$tmp/y" 2>&1 >/dev/null)
check "missing input exit" test $? -ne 0
check "missing input text" grep -q "Input file not found: $tmp/none.ntx" <<<"$err"
err=$("$cli" codec uu-decode "$data/yenc/yenc13_00000005.ntx" --to "$tmp/u" 2>&1 >/dev/null)
check "no begin line" grep -q "No begin line" <<<"$err"
err=$("$cli" codec yenc-encode "$data/yenc/yenc13_joystick.jpg" --out "$tmp/no/dir/x.ntx" 2>&1 >/dev/null)
check "encoder output failure" grep -q "Could not create output file: $tmp/no/dir/x.ntx" <<<"$err"
"$cli" codec yenc-decode "$data/yenc/yenc13_00000005.ntx" 2>/dev/null
check "missing --to is a usage error" test $? -eq 2

exit $fail
