#!/usr/bin/env bash
# A store written before the groups kept counts of their messages: the first verb upgrades it in
# place with a line saying so, subscribed shows the counts, and check finds them right, or mends
# counts put wrong behind the program's back.
set -u
cli=$1
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

export TARNEL_HOME=$(mktemp -d)/home
trap 'rm -rf "$(dirname "$TARNEL_HOME")"' EXIT
mkdir -p "$TARNEL_HOME"
cp "$TARNEL_TEST_DATA/store/tarnel.db" "$TARNEL_TEST_DATA/store/index.db" "$TARNEL_HOME/"

out=$("$cli" subscribed 2>"$TARNEL_HOME/err"); rc=$?
check "subscribed exits 0" test $rc -eq 0
check "the upgrade says so on one line" grep -qx "tarnel-cli: upgrading the store: Counting the messages of each group ... done" "$TARNEL_HOME/err"
check "counts of the first group" grep -qx $'127.0.0.1\tlocal.old.one\t11\t11\t8' <<<"$out"
check "counts of the second group" grep -qx $'127.0.0.1\tlocal.old.two\t5\t5\t3' <<<"$out"
"$cli" subscribed >/dev/null 2>"$TARNEL_HOME/err2"
check "no upgrade the second time" test ! -s "$TARNEL_HOME/err2"
check "check finds the counts right" test "$("$cli" check)" = "the counts of every group are right"

check "read a thread" "$cli" read 127.0.0.1 local.old.one 4 --thread
check "subscribed follows" grep -qx $'127.0.0.1\tlocal.old.one\t11\t11\t6' <<<"$("$cli" subscribed)"

sqlite3 "$TARNEL_HOME/tarnel.db" "update newsgroups set UnreadCount = 99 where GroupName = 'local.old.two'"
out=$("$cli" check); rc=$?
check "check exits 0" test $rc -eq 0
check "check names what it mended" test "$out" = "local.old.two: mended: kept 5 messages, 99 unread, 0 watched unread, counted 5 messages, 3 unread, 0 watched unread"
check "mended" grep -qx $'127.0.0.1\tlocal.old.two\t5\t5\t3' <<<"$("$cli" subscribed)"
exit $fail
