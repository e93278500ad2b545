#!/usr/bin/env bash
# tarnel-cli accounts and group lists end to end, against a private INN server when one can run.
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
chmod 755 "$work" # the news user runs INN inside it
export TARNEL_HOME=$work/home
inn_dir=$work/inn
cleanup() {
  [ -f "$inn_dir/ports.env" ] && bash "$(dirname "$0")/../../tools/inn-server.sh" stop "$inn_dir" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

check "add with options" "$cli" account add news.example.org --secure --login normal --user ann --password pw --name "Example News"
check "add defaults" "$cli" account add other.example.org
"$cli" account add other.example.org 2>/dev/null; rc=$?
check "second account for a host is refused" test $rc -ne 0
"$cli" account add bad.example.org --login sometimes 2>/dev/null; rc=$?
check "bad login mode exits 2" test $rc -eq 2
list=$("$cli" account list)
check "list shows TLS account" grep -q $'^Example News\tnews.example.org\t563\ttls\tnormal\t0$' <<<"$list"
check "list shows plain defaults" grep -q $'^other.example.org\tother.example.org\t119\tplain\tnone\t0$' <<<"$list"
check "refused host was not added" test "$(wc -l <<<"$list")" -eq 2
check "delete" "$cli" account delete other.example.org
check "deleted" test "$("$cli" account list | wc -l)" -eq 1
"$cli" account delete nowhere.example.org 2>/dev/null; rc=$?
check "delete unknown fails" test $rc -ne 0

if [ "$(id -u)" -eq 0 ] && [ -x /usr/lib/news/bin/innd ]; then
  if bash "$(dirname "$0")/../../tools/inn-server.sh" start "$inn_dir" >/dev/null 2>&1; then
    . "$inn_dir/ports.env"
    check "add INN account" "$cli" account add 127.0.0.1 --port "$PLAIN_PORT" --name "Local INN"
    out=$("$cli" groups 127.0.0.1 --fresh) || { echo "FAIL: groups exit"; fail=1; }
    check "groups reports the count" grep -Eq '^[0-9]+ group names received, [0-9]+ stored, in [0-9.]+ s$' <<<"$out"
    check "stored list matches a mask" bash -c "\"$cli\" groups 127.0.0.1 --list 'contr?l' | grep -qx control"
    "$cli" groups 127.0.0.1 --list 'bad[mask' 2>/dev/null; rc=$?
    check "invalid mask exits 2" test $rc -eq 2
    sleep 1.1
    bash "$(dirname "$0")/../../tools/inn-server.sh" newgroup "$inn_dir" local.cli.newgroup >/dev/null
    out=$("$cli" groups 127.0.0.1)
    check "new groups only" grep -Eq '^[1-4] group names received' <<<"$out"
    check "new group stored once" test "$("$cli" groups 127.0.0.1 --list 'local.cli.*')" = local.cli.newgroup
    check "no name stored twice" test -z "$("$cli" groups 127.0.0.1 --list | sort | uniq -d)"
    "$cli" account add 127.0.0.2 --port 1 --timeout 2 >/dev/null
    "$cli" groups 127.0.0.2 2>"$work/err"; rc=$?
    check "unreachable server fails" test $rc -ne 0
    check "with the connect error text" grep -q "Unable to connect to the server - check your settings and try again (127.0.0.2)" "$work/err"
  else
    echo "FAIL: INN did not start"; fail=1
  fi
else
  echo "INN part skipped (needs root and inn2)"
fi

[ $fail -eq 0 ] && echo "accounts: all checks passed"
exit $fail
