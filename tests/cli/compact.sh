#!/usr/bin/env bash
# tarnel-cli compact: a store with deleted messages packed, every row kept; a store another
# program holds open refused after the wait, untouched.
set -u
cli=$1
fail=0
check() { # description, command...
  local what=$1; shift
  if ! "$@"; then echo "FAIL: $what"; fail=1; fi
}

export TARNEL_HOME=$(mktemp -d)/home
trap 'kill $holder 2>/dev/null; rm -rf "$(dirname "$TARNEL_HOME")"' EXIT
holder=

"$cli" info >/dev/null || { echo "FAIL: info"; exit 1; }
# Two thousand messages with bodies, every other one deleted again.
python3 - "$TARNEL_HOME/tarnel.db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.executemany("insert into newsmessages(GroupID, ServerID, MessageID, Subject, Body) values(1, ?, ?, ?, ?)",
              [(i, "<%d@example.org>" % i, "Subject %d" % i, ("word %d " % i) * 300) for i in range(1, 2001)])
c.execute("delete from newsmessages where ServerID % 2 = 0")
c.commit()
c.execute("pragma wal_checkpoint(truncate)")
PY
digest() { python3 - "$TARNEL_HOME/tarnel.db" <<'PY'
import sqlite3, sys, hashlib
c = sqlite3.connect(sys.argv[1])
print(hashlib.sha256(repr(c.execute("select * from newsmessages order by ID").fetchall()).encode()).hexdigest())
PY
}
before_rows=$(digest)
before_size=$(stat -c %s "$TARNEL_HOME/tarnel.db")

out=$("$cli" compact); rc=$?
check "compact exits 0" test $rc -eq 0
check "one line per database" test "$(wc -l <<<"$out")" -eq 2
line=$(grep '^tarnel.db: ' <<<"$out")
check "the line names both sizes in bytes" \
  grep -Eq "^tarnel\.db: [0-9.]+ [kMG]B \($before_size bytes\) -> [0-9.]+ [kMG]?B \([0-9]+ bytes\)$" <<<"$line"
after=$(sed -E 's/.*-> .*\(([0-9]+) bytes\)$/\1/' <<<"$line")
check "the printed size is the file's" test "$after" -eq "$(stat -c %s "$TARNEL_HOME/tarnel.db")"
check "the file shrank by about half" test $((after * 10)) -lt $((before_size * 7))
check "index.db has its line" grep -Eq '^index\.db: .* -> .*\([0-9]+ bytes\)$' <<<"$out"
check "every row kept" test "$(digest)" = "$before_rows"

# Another program holds the store: refused after the wait, nothing changed.
python3 -c "
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1]); c.execute('select count(*) from newsmessages').fetchall()
print('open', flush=True); time.sleep(60)" "$TARNEL_HOME/tarnel.db" > "$TARNEL_HOME/../held" &
holder=$!
for _ in $(seq 100); do grep -q open "$TARNEL_HOME/../held" && break; sleep 0.1; done
size=$(stat -c %s "$TARNEL_HOME/tarnel.db")
start=$(date +%s)
out=$("$cli" compact --wait 1); rc=$?
check "in use: exits 1" test $rc -eq 1
check "in use: says so, naming the process" grep -q "^tarnel.db: .*, not compacted: in use by another program (process $holder)$" <<<"$out"
check "in use: index.db not done" grep -q "^index.db: .*, not compacted: stopped after tarnel.db$" <<<"$out"
check "in use: waited about a second" test $(( $(date +%s) - start )) -le 5
check "in use: untouched" test "$(stat -c %s "$TARNEL_HOME/tarnel.db")" -eq "$size"
kill $holder; wait $holder 2>/dev/null; holder=

"$cli" compact --wait x >/dev/null 2>&1; rc=$?
check "bad --wait exits 2" test $rc -eq 2
exit $fail
