#!/usr/bin/env bash
# tarnel-cli end to end: --version, info, settings get/set, DEBUG log, bad arguments.
set -u
cli=$1
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

export TARNEL_HOME=$(mktemp -d)/home
trap 'rm -rf "$(dirname "$TARNEL_HOME")"' EXIT

check "--version names the program" bash -c "\"$cli\" --version | grep -q '^Tarnel 2.1 (build 2\.1\.[0-9]*)$'"

out=$("$cli" info) || { echo "FAIL: info exit"; fail=1; }
check "info shows the home folder" grep -q "^Home folder: *$TARNEL_HOME/\$" <<<"$out"
check "info lists folders with 4 rows" grep -Eq '^  folders +4$' <<<"$out"
check "info lists all seventeen tables" test "$(grep -Ec '^  [A-Za-z]+ +[0-9]+$' <<<"$out")" -eq 17
check "store files exist" test -f "$TARNEL_HOME/tarnel.db" -a -f "$TARNEL_HOME/index.db"

check "default read" test "$("$cli" settings get DownloadHeaderCount)" = 2500
check "set accepts hex" "$cli" settings set downloadheadercount 0x1F
check "read back" test "$("$cli" settings get DownloadHeaderCount)" = 31
check "boolean set" "$cli" settings set AutoHeaders yes
check "boolean read" test "$("$cli" settings get AutoHeaders)" = true
check "string with blanks" "$cli" settings set SMTP "mail.example.org"
check "string read" test "$("$cli" settings get SMTP)" = mail.example.org

before=$(cat "$TARNEL_HOME/settings.ini")
"$cli" settings set NoSuchOption 1 2>/dev/null; rc=$?
check "unknown option exits 2" test $rc -eq 2
"$cli" settings set Theme notanumber 2>/dev/null; rc=$?
check "bad integer exits 2" test $rc -eq 2
"$cli" frobnicate 2>/dev/null; rc=$?
check "unknown verb exits 2" test $rc -eq 2
"$cli" settings get 2>/dev/null; rc=$?
check "missing argument exits 2" test $rc -eq 2
for value in $'mail.example.org\nForged=1' $'cr\rhere' $'\n'; do
  "$cli" settings set SMTP "$value" 2>"$TARNEL_HOME/../err"; rc=$?
  check "line break in a value exits 2" test $rc -eq 2
  check "and says why" grep -q "SMTP takes a single line" "$TARNEL_HOME/../err"
done
check "nothing written by failures" test "$before" = "$(cat "$TARNEL_HOME/settings.ini")"

# Passwords: printed only when asked for by name, and given on standard input or at a prompt
# without echo rather than on the command line, where other users see them.
tmp=$(dirname "$TARNEL_HOME")
"$cli" settings get SMTPPassword >"$tmp/out" 2>"$tmp/err"; rc=$?
check "unset password: exit 0" test $rc -eq 0
check "unset password: nothing on stdout" test ! -s "$tmp/out"
check "unset password: says so" grep -qx 'tarnel-cli settings: SMTPPassword is not set' "$tmp/err"
check "password from standard input" bash -c "printf 'pass word\n' | \"$cli\" settings set SMTPPassword -"
for name in SMTPPassword smtppassword; do
  "$cli" settings get $name >"$tmp/out" 2>"$tmp/err"; rc=$?
  check "$name: exit 0" test $rc -eq 0
  check "$name: not printed" bash -c "! grep -q 'pass word' '$tmp/out' '$tmp/err'"
  check "$name: said to be set" grep -qx 'tarnel-cli settings: SMTPPassword is set (--show-secret prints it)' "$tmp/err"
done
check "--show-secret prints it" test "$("$cli" settings get SMTPPassword --show-secret)" = 'pass word'
"$cli" settings set SMTPPassword - </dev/null 2>"$tmp/err"; rc=$?
check "nothing on standard input: exit 1" test $rc -eq 1
check "nothing on standard input: password kept" test "$("$cli" settings get SMTPPassword --show-secret)" = 'pass word'
# On a terminal: a prompt, and what is typed is not echoed. The answer is typed once the prompt shows.
python3 - "$cli" >"$tmp/tty" <<'EOF_PY'
import os, pty, select, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "settings", "set", "SMTPPassword", "-"])
seen = b""
def read(until):
    global seen
    while until not in seen:
        if not select.select([fd], [], [], 30)[0]:
            return
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the program has ended
            return
        if not chunk:
            return
        seen += chunk
read(b"SMTPPassword: ")
os.write(fd, b"typed secret\n")
read(b"\0")
_, status = os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace") + "\nexit %d\n" % os.waitstatus_to_exitcode(status))
EOF_PY
check "terminal: prompt shown" grep -q '^SMTPPassword: ' "$tmp/tty"
check "terminal: exit 0" grep -qx 'exit 0' "$tmp/tty"
check "terminal: typed password not echoed" bash -c "! grep -q 'typed secret' '$tmp/tty'"
check "terminal: typed password stored" test "$("$cli" settings get SMTPPassword --show-secret)" = 'typed secret'

rm -f "$TARNEL_HOME/tarnel.log"
"$cli" debug settings get Theme >/dev/null
check "a debug run of any verb creates the log" test -f "$TARNEL_HOME/tarnel.log"
"$cli" DEBUG info >/dev/null
check "DEBUG run logs the table check" grep -q ' - Finished checking for tables'$'\r''$' "$TARNEL_HOME/tarnel.log"
check "a debug start begins the log anew" test "$(grep -c 'Checking for tables' "$TARNEL_HOME/tarnel.log")" -eq 1

# A store file that is not a database is reported and left alone.
other=$(mktemp -d)
echo "precious" > "$other/tarnel.db"
TARNEL_HOME=$other "$cli" info >/dev/null 2>"$other/err"; rc=$?
check "unopenable store fails" test $rc -ne 0
check "unopenable store message" grep -q "not a database" "$other/err"
check "unopenable store untouched" test "$(cat "$other/tarnel.db")" = precious
rm -rf "$other"

# A store whose table check fails: info says why, without the statement, and exits 1.
other=$(mktemp -d)
TARNEL_HOME=$other "$cli" info >/dev/null
sqlite3 "$other/tarnel.db" "drop table folders; create view folders as select 1 as ID"
TARNEL_HOME=$other "$cli" info >/dev/null 2>"$other/err"; rc=$?
check "failed table check: exit 1" test $rc -eq 1
check "failed table check: the reason alone" test "$(cat "$other/err")" = \
  'tarnel-cli info: Could not check the tables of the store: view "folders" already exists'
rm -rf "$other"

# A home folder that cannot be made names the folder and the reason.
other=$(mktemp -d)
echo x > "$other/plain"
TARNEL_HOME=$other/plain/home "$cli" info >/dev/null 2>"$other/err"; rc=$?
check "unusable home fails" test $rc -eq 1
check "unusable home: the folder and the reason" test "$(cat "$other/err")" = \
  "tarnel-cli info: Could not create the home folder $other/plain/home/: Not a directory"
rm -rf "$other"

# A statement the store refuses: standard error gives the store's reason, never the statement, and
# the log of a debug run has the statement.
sqlite3 "$TARNEL_HOME/tarnel.db" "create trigger RefuseBlocked before insert on blockedsenders
  begin select raise(abort, 'refused by the test'); end"
"$cli" DEBUG block spam@example.com 2>"$tmp/err"; rc=$?
check "refused statement: exit 1" test $rc -eq 1
check "refused statement: the reason alone" test "$(cat "$tmp/err")" = 'tarnel-cli block: refused by the test'
check "refused statement: the log has the statement" grep -qi 'EDatabaseError : refused by the test (insert' "$TARNEL_HOME/tarnel.log"
sqlite3 "$TARNEL_HOME/tarnel.db" "drop trigger RefuseBlocked"

if [ $fail -eq 0 ]; then echo "foundation: all checks passed"; fi
exit $fail
