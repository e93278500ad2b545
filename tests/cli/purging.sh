#!/usr/bin/env bash
# A group's purge rule with tarnel-cli against a scripted server: headers past the age limit go at
# the download and the result says how many; the verb group shows and sets the display name and
# the rule, and refuses a bad value without changing anything.
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
export TARNEL_HOME=$work/home
trap 'rm -rf "$work"' EXIT
fake=$TARNEL_FAKE_SERVER
serve() { # the script on stdin; the account 127.0.0.1 is pointed at the server's port
  local dir=$work/fake$1
  mkdir -p "$dir"
  cat >"$dir/script"
  "$fake" "$dir/script" "$dir/port" 2>"$dir/err" &
  fake_pid=$!
  for _ in $(seq 200); do [ -f "$dir/port" ] && break; sleep 0.05; done
  sqlite3 "$TARNEL_HOME/tarnel.db" "update servers set NNTPPort = $(cat "$dir/port") where NNTP = '127.0.0.1'"
}
over() { # number, days old: an overview line
  printf 'send %s\\tSubject %s\\tAnn <ann@example.com>\\t%s\\t<%s@x>\\t\\t100\\t3\n' \
    "$1" "$1" "$(LC_ALL=C date -u -d "$2 days ago 1 hour ago" '+%a, %d %b %Y %H:%M:%S +0000')" "$1"
}
greet() { printf 'send 200 hi\nexpect MODE READER\nsend 200 ok\nexpect group alt.test\nsend 211 %s 1 %s alt.test\n' "$1" "$1"; }

check "add account" "$cli" account add 127.0.0.1 --timeout 5
check "subscribe" "$cli" subscribe --force 127.0.0.1 alt.test
check "a new group purges by age, 30 days" test "$("$cli" group 127.0.0.1 alt.test)" = $'127.0.0.1\talt.test\talt.test\t30 days'

# Five headers, two of them 40 days old: they go at the download, and the result says so.
{ greet 5; echo "expect XOVER 1-5"; echo "send 224 overview"
  over 1 40; over 2 1; over 3 40; over 4 0; over 5 2; echo "send ."; echo "expect QUIT"; } >"$work/script"
serve 1 <"$work/script"
check "headers: new and purged" test "$("$cli" headers)" = $'alt.test\t3 new\t2 purged (older than 30 days)'
check "the server heard what its script expects" wait $fake_pid
check "the group lists what the result said" test "$("$cli" threads 127.0.0.1 alt.test | wc -l)" -eq 3

# Bad values exit 2 and change nothing.
for bad in 0x10 -3 0 ten '' ' 7' 36501 'never ' 'gone,never'; do
  "$cli" group 127.0.0.1 alt.test --purge "$bad" >/dev/null 2>&1; rc=$?
  check "--purge '$bad' is refused (2)" test $rc -eq 2
done
for bad in '' '   ' $'tab\there'; do
  "$cli" group 127.0.0.1 alt.test --name "$bad" --purge never >/dev/null 2>&1; rc=$?
  check "--name '$bad' is refused (2) with the rule unchanged" test $rc -eq 2
done
"$cli" group 127.0.0.1 alt.other --purge never >/dev/null 2>&1; rc=$?
check "a group not subscribed is an error" test $rc -ne 0
check "nothing changed" test "$("$cli" group 127.0.0.1 alt.test)" = $'127.0.0.1\talt.test\talt.test\t30 days'

check "never, with a name" test "$("$cli" group 127.0.0.1 alt.test --name 'Tests ünd more' --purge never)" = \
  $'127.0.0.1\talt.test\tTests ünd more\tnever'
check "gone" test "$("$cli" group 127.0.0.1 alt.test --purge gone)" = $'127.0.0.1\talt.test\tTests ünd more\tgone'
check "one day" test "$("$cli" group 127.0.0.1 alt.test --purge 1)" = $'127.0.0.1\talt.test\tTests ünd more\t1 day'
check "stored" test "$(sqlite3 "$TARNEL_HOME/tarnel.db" 'select DisplayName, DoPurge, PurgeDays from newsgroups')" = \
  'Tests ünd more|2|1'

# Never purging: old headers stay, and nothing is said about purging.
check "never" "$cli" group 127.0.0.1 alt.test --purge never >/dev/null
{ greet 7; echo "expect XOVER 6-7"; echo "send 224 overview"; over 6 90; over 7 1; echo "send ."; echo "expect QUIT"; } >"$work/script"
serve 2 <"$work/script"
check "headers: nothing purged" test "$("$cli" headers)" = $'alt.test\t2 new'
check "the server heard what its script expects" wait $fake_pid

exit $fail
