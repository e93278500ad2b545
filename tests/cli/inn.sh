#!/usr/bin/env bash
# tarnel-cli group lists end to end against a private INN server. Exits 77 (skipped) where INN
# cannot run: not installed, or not started as root (INN runs as user news).
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }
inn_script="$(dirname "$0")/../../tools/inn-server.sh"

if [ ! -x /usr/lib/news/bin/innd ]; then
  echo "INN 2 is not installed (Debian package inn2): skipped"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "INN runs as user news and must be started as root: skipped"
  exit 77
fi

work=$(mktemp -d)
chmod 755 "$work" # the news user runs INN inside it
export TARNEL_HOME=$work/home
inn_dir=$work/inn
cleanup() {
  [ -f "$inn_dir/ports.env" ] && bash "$inn_script" stop "$inn_dir" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

if ! bash "$inn_script" start "$inn_dir" >"$work/start.log" 2>&1; then
  echo "FAIL: INN did not start:"
  cat "$work/start.log"
  exit 1
fi
. "$inn_dir/ports.env"

check "add INN account" "$cli" account add 127.0.0.1 --port "$PLAIN_PORT" --name "Local INN"
out=$("$cli" groups 127.0.0.1 --fresh) || { echo "FAIL: groups exit"; fail=1; }
check "groups reports the count" grep -Eq '^[0-9]+ group names received, [0-9]+ stored, in [0-9.]+ s$' <<<"$out"
check "stored list matches a mask" bash -c "\"$cli\" groups 127.0.0.1 --list 'contr?l' | grep -qx control"
"$cli" groups 127.0.0.1 --list 'bad[mask' 2>/dev/null; rc=$?
check "invalid mask exits 2" test $rc -eq 2

# NEWGROUPS asks from the second of the last request on: a group made in that second is listed.
bash "$inn_script" newgroup "$inn_dir" local.cli.newgroup >/dev/null
out=$("$cli" groups 127.0.0.1)
check "new groups only" grep -Eq '^1 group names received, ' <<<"$out"
check "new group stored once" test "$("$cli" groups 127.0.0.1 --list 'local.cli.*')" = local.cli.newgroup
check "no name stored twice" test -z "$("$cli" groups 127.0.0.1 --list | sort | uniq -d)"

[ $fail -eq 0 ] && echo "inn: all checks passed"
exit $fail
