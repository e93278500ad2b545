#!/usr/bin/env bash
# tarnel-cli backup and restore end to end: a backup, a wiped home folder and a restore give back
# every row and the settings byte for byte; archives that are no sound backup change nothing; no
# restore while the window runs.
set -u
cli=$1
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export TARNEL_HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR"

# Every row of every table of both files, each table by the same query.
dump() {
  for db in tarnel.db index.db; do
    sqlite3 "$TARNEL_HOME/$db" "select name from sqlite_master where type = 'table' and sql not like 'CREATE VIRTUAL%' order by name" |
      while read -r t; do
        echo "== $db $t"
        sqlite3 -cmd ".mode quote" "$TARNEL_HOME/$db" "select * from \"$t\"" | sort
      done
  done
}

"$cli" info >/dev/null || { echo "FAIL: info"; exit 1; }
"$cli" settings set SMTP mail.example.org
"$cli" settings set DownloadHeaderCount 77
"$cli" account add news.example.org --name "News" >/dev/null
"$cli" identity add Ann ann@example.org --default >/dev/null
"$cli" block spam@example.org >/dev/null
sqlite3 "$TARNEL_HOME/tarnel.db" "insert into newsgroups(ServerID, GroupName) values(1, 'alt.test');
  insert into newsmessages(GroupID, ServerID, MessageID, Subject, Body, RawMessage)
    values(1, 1, '<a@b>', 'Hello', 'the body', x'00ff41');
  insert into MyThreads(ServerID, GroupID, MessageID) values(1, 1, 1);"
sqlite3 "$TARNEL_HOME/index.db" "insert into wordlist(Document, Word, WordCount) values(1, 'hello', 2);"
before=$(dump)
settings=$(od -c "$TARNEL_HOME/settings.ini")
check "the store has rows" grep -q "spam@example.org" <<<"$before"

out=$("$cli" backup "$tmp/backup.zip" --settings); rc=$?
check "backup exits 0" test $rc -eq 0
check "backup says where" test "$out" = "Backup written to $tmp/backup.zip (the store and the settings)"
check "archive holds the store, the marker and the settings" \
  test "$(unzip -Z1 "$tmp/backup.zip" | tr '\n' ' ')" = "tarnel.db index.db backup.ini settings.ini "
check "archive is private" test "$(stat -c %a "$tmp/backup.zip")" = 600

rm -rf "$TARNEL_HOME"
out=$("$cli" restore "$tmp/backup.zip"); rc=$?
check "restore exits 0" test $rc -eq 0
check "restore says what" test "$out" = "Restored tarnel.db, index.db, settings.ini from $tmp/backup.zip"
check "every row back" test "$before" = "$(dump)"
check "settings back byte for byte" test "$settings" = "$(od -c "$TARNEL_HOME/settings.ini")"
check "settings read back" test "$("$cli" settings get DownloadHeaderCount)" = 77

# Without --settings: the settings stay as they are at the restore.
"$cli" backup "$tmp/store-only.zip" >/dev/null
check "no settings in the archive" bash -c "! unzip -Z1 '$tmp/store-only.zip' | grep -q settings.ini"
"$cli" settings set DownloadHeaderCount 88
"$cli" restore "$tmp/store-only.zip" >/dev/null
check "settings kept" test "$("$cli" settings get DownloadHeaderCount)" = 88

# No sound backup: exit 1 with the reason, nothing changed.
now=$(dump)
mkdir -p "$tmp/bad"
printf 'hello' >"$tmp/bad/tarnel.db"
printf '[Tarnel Backup]\r\nVersion=1\r\n' >"$tmp/bad/backup.ini"
(cd "$tmp/bad" && zip -q ../notdb.zip tarnel.db backup.ini && zip -q ../nomarker.zip tarnel.db)
head -c 300 "$tmp/backup.zip" >"$tmp/cut.zip"
for a in notdb nomarker cut; do
  "$cli" restore "$tmp/$a.zip" >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "$a: exit 1" test $rc -eq 1
  check "$a: says it is no backup" grep -q "^tarnel-cli restore: The file does not appear to be a valid Tarnel backup" "$tmp/err"
  check "$a: nothing on stdout" test ! -s "$tmp/out"
done
check "nothing changed by refused restores" test "$now" = "$(dump)"
"$cli" backup "$tmp/nofolder/x.zip" 2>"$tmp/err"; rc=$?
check "backup into a missing folder exits 1" test $rc -eq 1
"$cli" backup 2>/dev/null; rc=$?
check "backup without a file exits 2" test $rc -eq 2
"$cli" restore a b 2>/dev/null; rc=$?
check "restore with two files exits 2" test $rc -eq 2

# While the window runs (it holds the single-instance lock), no restore.
flock "$XDG_RUNTIME_DIR/TARNEL2_MUTEX" "$cli" restore "$tmp/backup.zip" >"$tmp/out" 2>"$tmp/err"; rc=$?
check "restore beside the window exits 1" test $rc -eq 1
check "and says why" grep -q "Tarnel is running; close its window before restoring" "$tmp/err"
flock "$XDG_RUNTIME_DIR/TARNEL2_MUTEX" "$cli" backup "$tmp/live.zip" >/dev/null; rc=$?
check "a backup beside the window works" test $rc -eq 0

exit $fail
