#!/usr/bin/env bash
# Passwords given on the command line go to the desktop's keyring (a real Secret Service on a
# private session bus) and not into the store; without a keyring the store keeps them and the
# program says so once; the first run that finds a keyring moves them into it.
set -u
cli=$1
for p in dbus-run-session gnome-keyring-daemon secret-tool sqlite3; do
  command -v "$p" >/dev/null 2>&1 || { echo "skipped: $p is not installed"; exit 77; }
done
# The whole script runs on a bus of its own.
if [ -z "${TARNEL_PRIVATE_BUS:-}" ]; then
  TARNEL_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARNEL_HOME=$work/home
keyring=$work/keyring
mkdir -p "$keyring/run" && chmod 700 "$keyring/run"
echo -n test-keyring | HOME=$keyring XDG_DATA_HOME=$keyring/data XDG_RUNTIME_DIR=$keyring/run \
  gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
# Only once the daemon owns its name: a program asking before would have the bus start another.
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
unset TARNEL_KEYRING
db() { sqlite3 "$TARNEL_HOME/tarnel.db" "$1"; }

printf 's3cret\n' | "$cli" account add news.example.org --login normal --user ann --password - 2>"$work/err"
check "account add exits 0" test $? -eq 0
check "no notice with a keyring" test ! -s "$work/err"
check "the keyring has the account's password" \
  test "$(secret-tool lookup kind nntp host news.example.org user ann)" = s3cret
check "the store has none" test "$(db "select NNTPPassword from servers where NNTP = 'news.example.org'")" = ""
"$cli" account add news2.example.org --login normal --user bob --password 'on the line' 2>>"$work/err"
check "--password P too" test "$(secret-tool lookup kind nntp host news2.example.org user bob)" = 'on the line'

"$cli" settings set SMTP mail.example.org && "$cli" settings set SMTPUsername ann
printf 'mail pw\n' | "$cli" settings set SMTPPassword - 2>>"$work/err"
check "the keyring has the SMTP password" test "$(secret-tool lookup kind smtp host mail.example.org user ann)" = 'mail pw'
check "settings.ini has none" bash -c "! grep -q 'mail pw' '$TARNEL_HOME/settings.ini'"
check "settings get reads the keyring" test "$("$cli" settings get SMTPPassword --show-secret)" = 'mail pw'
check "no password in any file of the home folder" bash -c "! grep -rqa -e s3cret -e 'mail pw' -e 'on the line' '$TARNEL_HOME'"
check "still no notice" test ! -s "$work/err"

# No keyring: the store keeps the password, and the program says so once.
TARNEL_KEYRING=none "$cli" account add other.example.org --login normal --password kept 2>"$work/err"
check "without a keyring: kept in the store" test "$(db "select NNTPPassword from servers where NNTP = 'other.example.org'")" = kept
check "and said once on standard error" test "$(grep -c 'No keyring was found' "$work/err")" -eq 1
# The next run with a keyring moves it there.
"$cli" account list >/dev/null 2>"$work/err"
check "moved into the keyring" test "$(secret-tool lookup kind nntp host other.example.org user '')" = kept
check "and out of the store" test "$(db "select NNTPPassword from servers where NNTP = 'other.example.org'")" = ""
check "the move says nothing" test ! -s "$work/err"

"$cli" account delete news.example.org >/dev/null
check "a deleted account's password leaves the keyring" \
  test -z "$(secret-tool lookup kind nntp host news.example.org user ann)"
exit $fail
