#!/usr/bin/env bash
# The window and the command line on one home folder at once, against a private INN server:
# header downloads in both, subscriptions beside them, the window killed or ended in the middle.
# After every round the store checks whole, holds each header once and keeps every subscription.
. "$(dirname "$0")/lib/with-inn.bash" "$1"
window=${TARNEL_WINDOW:-}
if [ -z "$window" ] || [ ! -x "$window" ] || ! command -v sqlite3 >/dev/null; then
  echo "skipped: needs the window program and sqlite3"
  exit 77
fi
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db=$TARNEL_HOME/tarnel.db
bash "$innsh" newgroup "$inn" local.shared.one >/dev/null
bash "$innsh" newgroup "$inn" local.shared.two >/dev/null

fed=0
feed() { # count: new articles, spread over both groups
  local dir=$work/feed.$fed files=() i
  mkdir -p "$dir"
  for ((i = 0; i < $1; i++)); do
    local n=$((fed + i)) group=local.shared.one
    ((n % 3 == 0)) && group=local.shared.two
    printf 'Path: test\nFrom: Ann <ann@example.com>\nNewsgroups: %s\nSubject: Topic %d\nMessage-ID: <s%d@shared>\nDate: Sat, 12 Dec 2026 10:00:00 +0000\n\nBody %d.\n' \
      "$group" "$n" "$n" "$n" >"$dir/$n"
    files+=("$dir/$n")
  done
  "$TARNEL_NEWS_FEED" "$FEED_PORT" "${files[@]}" || { echo "FAIL: feeding articles"; fail=1; }
  fed=$((fed + $1))
}

check "identity" "$cli" identity add Tester tester@example.com --default >/dev/null
check "account" "$cli" account add 127.0.0.1 --port "$PLAIN_PORT" >/dev/null
# (Subscribed without the group list: --force.)
check "subscribe" "$cli" subscribe 127.0.0.1 local.shared.one local.shared.two --force
for s in CheckDefault=0 ConfirmExit=0 DownloadOnStartup=1 ShowTip=0 DownloadHeaderCount=-1; do
  "$cli" settings set "${s%%=*}" "${s#*=}" >/dev/null 2>&1
done

rounds=${SHARED_HOME_ROUNDS:-8}
for ((round = 1; round <= rounds; round++)); do
  for k in 1 2 3 4 5; do bash "$innsh" newgroup "$inn" "local.extra.$round.$k" >/dev/null; done
done
for ((round = 1; round <= rounds; round++)); do
  feed 400
  "$window" >"$work/window.$round.log" 2>&1 &
  wpid=$!
  # Beside it: header downloads and subscriptions of the command line.
  pids=()
  "$cli" headers >"$work/headers.$round.out" 2>&1 &
  pids+=($!)
  for k in 1 2 3 4 5; do
    "$cli" subscribe 127.0.0.1 "local.extra.$round.$k" --force >/dev/null 2>"$work/sub.$round.$k.err" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  if grep -qiE 'malformed|not a database|database is locked' "$work/headers.$round.out" "$work"/sub.$round.*.err; then
    echo "FAIL: round $round: a command-line run reported a damaged or locked store"
    cat "$work/headers.$round.out" "$work"/sub.$round.*.err
    fail=1
  fi
  # The window ends killed in odd rounds, asked to end in even ones, while it may still work.
  sleep 0.$((RANDOM % 9))
  if ((round % 2)); then kill -KILL "$wpid" 2>/dev/null; else kill -TERM "$wpid" 2>/dev/null; fi
  wait "$wpid" 2>/dev/null
  if grep -qiE 'malformed|not a database|database is locked' "$work/window.$round.log"; then
    echo "FAIL: round $round: the window reported a damaged or locked store"; cat "$work/window.$round.log"; fail=1
  fi
  check "round $round: the store checks whole" test "$(sqlite3 "$db" 'PRAGMA integrity_check')" = ok
  check "round $round: the index file checks whole" test "$(sqlite3 "$TARNEL_HOME/index.db" 'PRAGMA integrity_check')" = ok
  check "round $round: no header stored twice" test "$(sqlite3 "$db" \
    'select count(*) from (select 1 from newsmessages group by GroupID, MessageID having count(*) > 1)')" = 0
  check "round $round: every subscription kept" test "$(sqlite3 "$db" \
    "select count(*) from newsgroups where GroupName like 'local.extra.%'")" = $((round * 5))
  [ $fail -eq 0 ] || break
done

# A last download brings every header, each once.
check "last download" "$cli" headers >/dev/null
check "every header stored once" test "$(sqlite3 "$db" \
  "select count(distinct MessageID) || ' ' || count(*) from newsmessages")" = "$fed $fed"

[ $fail -eq 0 ] && echo "shared_home: all checks passed"
exit $fail
