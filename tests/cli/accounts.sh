#!/usr/bin/env bash
# tarnel-cli accounts and group lists end to end, against scripted servers (tests/cli/inn.sh
# does the same against INN).
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
export TARNEL_HOME=$work/home
trap 'rm -rf "$work"' EXIT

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

# The three kinds of security, and compression.
check "add with --starttls" "$cli" account add st.example.org --starttls --no-compress
check "add with --tls" "$cli" account add tls.example.org --tls
"$cli" account add both.example.org --tls --starttls 2>"$work/err"; rc=$?
check "--tls with --starttls exits 2" test $rc -eq 2
check "--tls with --starttls says why" grep -q "exclude each other" "$work/err"
"$cli" account add both.example.org --secure --starttls 2>/dev/null; rc=$?
check "--secure with --starttls exits 2" test $rc -eq 2
list=$("$cli" account list)
check "list shows the STARTTLS account on the plain port" grep -q $'^st.example.org\tst.example.org\t119\tstarttls\tnone\t0$' <<<"$list"
check "list shows the --tls account" grep -q $'^tls.example.org\ttls.example.org\t563\ttls\tnone\t0$' <<<"$list"
check "the conflicting account was not added" bash -c "! grep -q both.example.org <<<'$list'"
check "--no-compress is stored" test "$(sqlite3 "$TARNEL_HOME/tarnel.db" "select Compress from servers where NNTP = 'st.example.org'")" = 0
check "compression is on by default" test "$(sqlite3 "$TARNEL_HOME/tarnel.db" "select Compress from servers where NNTP = 'tls.example.org'")" = 1
"$cli" account delete st.example.org
"$cli" account delete tls.example.org

# Refused before anything is written: exit 2 and the reason.
big=$(head -c 102400 /dev/zero | tr '\0' x)
before=$("$cli" account list)
refuse() { # what, expected reason, arguments...
  local what=$1 reason=$2; shift 2
  "$cli" account add "$@" >/dev/null 2>"$work/err"; local rc=$?
  check "$what: exit 2" test $rc -eq 2
  check "$what: says why" grep -qF -- "$reason" "$work/err"
  check "$what: no control character reaches the terminal" bash -c "! grep -q \$'[\x01-\x08\x0b-\x1f]' '$work/err'"
}
refuse "escape in host" "is not a host name or an IP address" $'evil\x1b[31m.example.org'
refuse "blank in host" "is not a host name or an IP address" "bad host.example.org"
refuse "endless host" "is not a host name" "$big.org"
refuse "tab and newline in name" "--name holds control characters" new.example.org --name $'Name\tforged\nline'
refuse "CR in user" "--user holds control characters" new.example.org --user $'ann\r'
refuse "LF in password" "--password holds control characters" new.example.org --password $'pw\nQUIT'
refuse "100 KB name" "--name is longer than 255 bytes" new.example.org --name "$big"
refuse "100 KB password" "--password is longer than 255 bytes" new.example.org --password "$big"
for port in 0x77 '$77' ' 119 ' +119 119x 65536 0; do
  refuse "port '$port'" "option --port needs a number from 1 to 65535" new.example.org --port "$port"
done
for n in 0 51 x -1 4.5; do
  refuse "connections '$n'" "option --connections needs a number from 1 to 50" new.example.org --connections "$n"
done
check "refused accounts wrote nothing" test "$before" = "$("$cli" account list)"
for n in 1 50; do
  check "add with $n connections" "$cli" account add many.example.org --connections $n
  check "delete it again" "$cli" account delete many.example.org
done

# Conversations with a scripted server: what the server sends is checked and shown escaped.
fake=$TARNEL_FAKE_SERVER
nfake=0
serve() { # the script on stdin; re-creates the account 127.0.0.1 for the server's port
  nfake=$((nfake + 1))
  local dir=$work/fake$nfake
  mkdir -p "$dir"
  cat >"$dir/script"
  "$fake" "$dir/script" "$dir/port" 2>"$dir/err" &
  fake_pid=$!
  for _ in $(seq 200); do [ -f "$dir/port" ] && break; sleep 0.05; done
  "$cli" account delete 127.0.0.1 2>/dev/null
  "$cli" account add 127.0.0.1 --port "$(cat "$dir/port")" --timeout 5 "$@"
}
no_escape_byte() { ! grep -q $'\x1b' "$1"; }

serve <<'EOF_SCRIPT'
send 200 hi
expect MODE READER
send 200 ok
expect LIST
send 215 list
send alt.good 1 1 y
send evil\x1b]0;owned\x07 1 1 y
send alt.cr\rmiddle 1 1 y
send  1 1 y
send caf\xc3\xa9.example 1 1 y
send alt.good 2 2 y
send .
expect LIST NEWSGROUPS
send 215 descriptions
send alt.good\tGood things
send .
expect QUIT
EOF_SCRIPT
out=$("$cli" groups 127.0.0.1 --fresh); rc=$?
check "list with bad names exits 0" test $rc -eq 0
check "result line counts what was dropped" \
  grep -Eq '^2 group names received, 2 stored, 3 lines without a valid group name dropped, in [0-9.]+ s$' <<<"$out"
check "each valid name stored once" test "$("$cli" groups 127.0.0.1 --list)" = "alt.good"$'\n'"café.example"
wait $fake_pid
check "conversation as scripted" test $? -eq 0

# Subscriptions are checked against the stored list.
"$cli" subscribe 127.0.0.1 alt.goood 2>"$work/err"; rc=$?
check "a name the list does not hold exits 1" test $rc -eq 1
check "and says why" grep -qxF "tarnel-cli subscribe: not subscribed to alt.goood: the group list of 127.0.0.1 does not hold it (check the name; 'tarnel-cli groups 127.0.0.1' fetches the groups that are new; --force subscribes all the same)" "$work/err"
check "nothing subscribed" test -z "$("$cli" subscribed)"
check "a listed name is subscribed" "$cli" subscribe 127.0.0.1 café.example
check "--force takes any name" "$cli" subscribe 127.0.0.1 alt.goood --force
check "both subscribed" test "$("$cli" subscribed | cut -f2 | sort | paste -sd' ')" = "alt.goood café.example"

# A server that asks for a login the account has none for: no AUTHINFO, and the reason.
serve <<'EOF_SCRIPT'
send 200 hi
expect MODE READER
send 200 ok
expect LIST
send 480 login first
closed
EOF_SCRIPT
"$cli" groups 127.0.0.1 --fresh 2>"$work/err"; rc=$?
check "no login to give: exit 1" test $rc -eq 1
check "no login to give: says so" grep -qxF \
  "tarnel-cli groups: Could not get a list of newsgroups from the server. The server asks for a login; set the user name in the account's properties" "$work/err"
wait $fake_pid
check "no login to give: no AUTHINFO sent" test $? -eq 0

serve --login normal --user ann --password 'pw 1' <<'EOF_SCRIPT'
send 200 hi
expect MODE READER
send 200 ok
expect LIST
send 480 login first
expect authinfo user ann
send 381 more
expect authinfo pass pw 1
send 481 Authentication failed\x1b[2J
EOF_SCRIPT
"$cli" groups 127.0.0.1 2>"$work/err"; rc=$?
check "refused login exits 1" test $rc -eq 1
check "refused login says so with the server's text" grep -qxF \
  'tarnel-cli groups: Could not get a list of newsgroups from the server. The server refused the login: 481 Authentication failed\x1b[2J' "$work/err"
check "refused login text escaped" no_escape_byte "$work/err"
wait $fake_pid

# "--password -": the password comes from standard input, never from the command line.
serve <<'EOF_SCRIPT'
send 200 hi
expect MODE READER
send 200 ok
expect LIST
send 480 login first
expect authinfo user ann
send 381 more
expect authinfo pass from stdin 2
send 281 ok
expect LIST
send 215 list
send alt.one 1 1 y
send .
expect LIST NEWSGROUPS
send 503 no descriptions here
expect QUIT
EOF_SCRIPT
"$cli" account delete 127.0.0.1
printf 'from stdin 2\n' | "$cli" account add 127.0.0.1 --port "$(cat "$work/fake$nfake/port")" --timeout 5 \
  --login normal --user ann --password -
check "password from standard input used for the login" "$cli" groups 127.0.0.1
wait $fake_pid
check "conversation as scripted" test $? -eq 0
"$cli" account add other.example.org --password - </dev/null 2>"$work/err"; rc=$?
check "--password - with nothing to read exits 1" test $rc -eq 1
check "--password - with nothing to read adds no account" bash -c "! \"$cli\" account list | grep -q other.example.org"
printf 'pw\x1b[2J\n' | "$cli" account add other.example.org --password - 2>"$work/err"; rc=$?
check "--password - is checked as --password is" test $rc -eq 2
check "and says why" grep -qF -- "--password holds control characters" "$work/err"

serve <<'EOF_SCRIPT'
send 502 service \x1b[5mclosed
EOF_SCRIPT
"$cli" groups 127.0.0.1 2>"$work/err"; rc=$?
check "502 greeting exits 1" test $rc -eq 1
check "502 greeting shows the server's text" grep -qF \
  'Unable to connect to the server - check your settings and try again (127.0.0.1): 502 service \x1b[5mclosed' "$work/err"
check "502 greeting text escaped" no_escape_byte "$work/err"
wait $fake_pid

serve <<'EOF_SCRIPT'
send 200 hi
expect MODE READER
send 200 ok
expect LIST
send 215 list
send alt.one 1 1 y
drop
EOF_SCRIPT
"$cli" groups 127.0.0.1 2>"$work/err"; rc=$?
check "list cut off exits 1" test $rc -eq 1
check "list cut off says why" grep -qF \
  'while retrieving the list of newsgroups from the server. The connection to the server failed while reading its response: The server closed the connection' "$work/err"
wait $fake_pid

# Names and account fields stored by an older version are shown escaped too.
sqlite3 "$TARNEL_HOME/tarnel.db" "update servers set DisplayName = 'Tab' || char(9) || 'Name',
  AllGroups = cast('ok.name' || char(13, 10) || 'bad' || char(27) || '[2J' || char(13, 10) as blob)
  where NNTP = '127.0.0.1'"
"$cli" groups 127.0.0.1 --list >"$work/out"
check "old stored names shown escaped" test "$(cat "$work/out")" = 'ok.name'$'\n''bad\x1b[2J'
"$cli" account list >"$work/out"
check "old account name shown escaped" grep -q '^Tab\\x09Name'$'\t''127.0.0.1'$'\t' "$work/out"
"$cli" account delete 127.0.0.1

# A server that cannot be reached: a port held closed by the fake server program.
"$fake" --closed-port "$work/closed" &
closed_pid=$!
for _ in $(seq 200); do [ -f "$work/closed" ] && break; sleep 0.05; done
"$cli" account add 127.0.0.1 --port "$(cat "$work/closed")" --timeout 2 >/dev/null
"$cli" groups 127.0.0.1 2>"$work/err"; rc=$?
check "unreachable server exits 1" test $rc -eq 1
check "with the connect error text" grep -qF "Unable to connect to the server - check your settings and try again (127.0.0.1): Cannot connect to 127.0.0.1 (127.0.0.1) port $(cat "$work/closed"): Connection refused" "$work/err"
kill $closed_pid
wait $closed_pid 2>/dev/null
"$cli" account delete 127.0.0.1

[ $fail -eq 0 ] && echo "accounts: all checks passed"
exit $fail
