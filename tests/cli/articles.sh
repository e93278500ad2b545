#!/usr/bin/env bash
# Article downloads with tarnel-cli against scripted servers: replies for other articles, the size
# limit, a connection cut off, a server too slow, and the download marks each of them leaves.
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
export TARNEL_HOME=$work/home
trap 'rm -rf "$work"' EXIT
fake=$TARNEL_FAKE_SERVER
nfake=0
serve() { # the script on stdin; the account 127.0.0.1 is pointed at the server's port
  nfake=$((nfake + 1))
  local dir=$work/fake$nfake
  mkdir -p "$dir"
  cat >"$dir/script"
  "$fake" "$dir/script" "$dir/port" 2>"$dir/err" &
  fake_pid=$!
  for _ in $(seq 200); do [ -f "$dir/port" ] && break; sleep 0.05; done
  sqlite3 "$TARNEL_HOME/tarnel.db" "update servers set NNTPPort = $(cat "$dir/port") where NNTP = '127.0.0.1'"
}
over() { # number: an overview line
  printf 'send %s\\t%s\\tAnn <ann@example.com>\\tSat, 12 Dec 2026 10:00:00 +0000\\t<%s@x>\\t\\t100\\t3\n' \
    "$1" "Subject $1" "$1"
}
article() { # number [status number]: a small article as script steps
  printf 'send 220 %s <%s@x>\nsend From: Ann <ann@example.com>\nsend Subject: Subject %s\n' "${2:-$1}" "${2:-$1}" "$1"
  printf 'send Message-ID: <%s@x>\nsend \nsend Body of %s.\nsend .\n' "${2:-$1}" "$1"
}
greet() { printf 'send 200 hi\nexpect MODE READER\nsend 200 ok\nexpect group alt.test\nsend 211 3 1 3 alt.test\n'; }

check "add account" "$cli" account add 127.0.0.1 --timeout 5
# The group list of this scripted server is never fetched: --force.
check "subscribe" "$cli" subscribe 127.0.0.1 alt.test --force
{ greet; echo "expect XOVER 1-3"; echo "send 224 overview"; over 1; over 2; over 3; echo "send ."; echo "expect QUIT"; } >"$work/script"
serve <"$work/script"
check "headers" test "$("$cli" headers)" = $'alt.test\t3 new'
wait $fake_pid
threads=$("$cli" threads 127.0.0.1 alt.test)
id_of() { awk -F'\t' -v n="$1" '$3 == n { print $2 }' <<<"$threads"; }
id1=$(id_of 1); id2=$(id_of 2); id3=$(id_of 3)
check "mark all three" grep -qx '3 marked in alt.test (3 in all)' <<<"$("$cli" mark 127.0.0.1 alt.test "$id1" "$id2" "$id3")"
marked() { "$cli" threads 127.0.0.1 alt.test | awk -F'\t' 'substr($5, 4, 1) == "M" { print $3 }' | paste -sd' ' -; }

# Article 1 is answered with article 2 (refused, nothing stored); article 2 is past the limit of
# 1 MiB (its rest is not read, so article 3 is never answered and keeps its mark).
check "limit of 1 MiB" "$cli" settings set MaxArticleSize 1
line=$(head -c 65536 /dev/zero | tr '\0' a)
{
  greet; echo "expect ARTICLE 1"; echo "expect ARTICLE 2"; echo "expect ARTICLE 3"
  article 1 2
  printf 'send 220 2 <2@x>\nsend Subject: big\nsend \n'
  for _ in $(seq 20); do echo "send $line"; done
  echo "send ."
} >"$work/script"
serve <"$work/script"
out=$("$cli" download 2>"$work/err"); rc=$?
check "other article and too large: exit 1" test $rc -eq 1
check "other article and too large: result" test "$out" = $'alt.test\t0 downloaded\t2 failed\t1 still marked'
check "other article: says so" grep -qF "($id1): the reply is for article 2, where article 1 was asked for" "$work/err"
check "too large: says so with the limit" grep -qF \
  "($id2): Article too large: it is longer than the limit of 1 MiB (option MaxArticleSize)" "$work/err"
check "no SQL in the errors" bash -c "! grep -qi 'update\\|newsmessages' '$work/err'"
check "only the article never answered is still marked" test "$(marked)" = 3
check "its mark is kept between runs" test "$(cat "$TARNEL_HOME/downloadmarks")" = "$(sqlite3 "$TARNEL_HOME/tarnel.db" "select ID from newsgroups") $id3"
"$cli" show "$id1" >/dev/null 2>&1; rc=$?
check "nothing stored for the other article" test $rc -eq 1
wait $fake_pid

# The connection drops in the middle of article 3: never received, so it stays marked.
{ greet; echo "expect ARTICLE 3"; printf 'send 220 3 <3@x>\nsend From: cut off\ndrop\n'; } >"$work/script"
serve <"$work/script"
out=$("$cli" download 2>"$work/err"); rc=$?
check "cut off: exit 1" test $rc -eq 1
check "cut off: result" test "$out" = $'alt.test\t0 downloaded\t1 failed\t1 still marked'
check "cut off: says why" grep -qF "The connection to the server failed while reading its response: The server closed the connection" "$work/err"
check "cut off: still marked" test "$(marked)" = 3
wait $fake_pid

# A server that sends a line every 300 ms, each well within the time-out of one second, times out
# on the whole article; it stays marked.
sqlite3 "$TARNEL_HOME/tarnel.db" "update servers set NNTPTimeout = 1 where NNTP = '127.0.0.1'"
{ greet; echo "expect ARTICLE 3"; echo "send 220 3 <3@x>"; for i in $(seq 40); do echo "send line $i"; echo "pause 300"; done; echo "send ."; } >"$work/script"
serve <"$work/script"
out=$("$cli" download 2>"$work/err"); rc=$?
check "too slow: exit 1" test $rc -eq 1
check "too slow: says so" grep -qF "Timed out reading the server's response" "$work/err"
check "too slow: still marked" test "$(marked)" = 3
kill $fake_pid 2>/dev/null
wait $fake_pid 2>/dev/null

# The mark kept brings the article in the next run.
{ greet; echo "expect ARTICLE 3"; article 3; echo "expect QUIT"; } >"$work/script"
serve <"$work/script"
out=$("$cli" download 2>"$work/err"); rc=$?
check "next run: exit 0" test $rc -eq 0
check "next run: result" test "$out" = $'alt.test\t1 downloaded\t0 failed\t0 still marked'
check "next run: stored" grep -qx 'Body of 3.' <<<"$("$cli" show "$id3")"
check "next run: no mark left" test -z "$(marked)"
wait $fake_pid
check "conversation as scripted" test $? -eq 0

[ $fail -eq 0 ] && echo "articles: all checks passed"
exit $fail
