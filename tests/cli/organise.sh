#!/usr/bin/env bash
# Organising and finding news with tarnel-cli against a private INN server: filters acting on a
# header download, views over the group, the search over the index and the full reindex.
. "$(dirname "$0")/lib/with-inn.bash" "$1"
bash "$innsh" newgroup "$inn" local.cli.organise >/dev/null

mkdir -p "$work/articles"
article() { # file, message-id, subject, references, from, body
  printf 'Path: test\nFrom: %s\nNewsgroups: local.cli.organise\nSubject: %s\nMessage-ID: %s\nDate: Sat, 12 Dec 2026 10:00:00 +0000\n%s\n%s\n' \
    "$5" "$3" "$2" "${4:+References: $4
}" "$6" >"$work/articles/$1"
}
article 1 '<m1@org>' 'Motor repair' '' 'Ann <ann@example.com>' 'Text.'
article 2 '<m2@org>' 'Re: Motor repair' '<m1@org>' 'Bob <bob@example.com>' 'Text.'
article 3 '<s1@org>' 'Cheap watches' '' 'Spam <spam@example.com>' 'Buy.'
article 4 '<s2@org>' 'Re: Cheap watches' '<s1@org>' 'Ann <ann@example.com>' 'Text.'
article 5 '<u1@org>' '=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=' '' 'Cid <cid@example.com>' 'Text.'
check "feed articles" "$TARNEL_NEWS_FEED" "$FEED_PORT" "$work/articles/"{1,2,3,4,5}

check "add account" "$cli" account add 127.0.0.1 --port "$PLAIN_PORT" --name "Local INN"
check "subscribe" "$cli" subscribe 127.0.0.1 local.cli.organise --force

# Filters: refused patterns, then a delete filter and a scoped watch filter.
"$cli" filter add bad --subject '(' --subject-regex >/dev/null 2>"$work/err"; rc=$?
check "a pattern that does not compile is refused (2)" test $rc -eq 2
check "with the reason" grep -q 'subject pattern: .*offset' "$work/err"
"$cli" filter add '  ' >/dev/null 2>&1; rc=$?
check "a filter without a name is refused (2)" test $rc -eq 2
check "delete filter" "$cli" filter add spam --from 'spam@' --delete --priority 5 >/dev/null
check "watch filter" "$cli" filter add engines --subject '(?i)\bmotor' --subject-regex --watch \
  --highlight '#FF0000' --server 127.0.0.1 --group local.cli.organise --priority 2 >/dev/null
list=$("$cli" filter list)
check "filters listed in the order they run" test "$(cut -f3 <<<"$list" | paste -sd,)" = 'engines,spam'
check "filter scope and actions" grep -q $'\tengines\t127.0.0.1 local.cli.organise\twatch,highlight#FF0000\t' <<<"$list"

out=$("$cli" headers); rc=$?
check "headers exits 0" test $rc -eq 0
threads=$("$cli" threads 127.0.0.1 local.cli.organise)
check "the spam thread went whole" test "$(grep -c '<s[12]@org>' <<<"$threads")" -eq 0
check "three messages left" test "$(wc -l <<<"$threads")" -eq 3

# Views.
check "view add" "$cli" view add 127.0.0.1 local.cli.organise 'Motors' --subject motor >/dev/null
"$cli" view add 127.0.0.1 local.cli.organise 'Bad' --from-date 2026-12-31 --to-date 2026-01-01 >/dev/null 2>&1; rc=$?
check "a view whose dates are the wrong way round is refused (2)" test $rc -eq 2
views=$("$cli" view list)
check "view list" grep -q $'\tlocal.cli.organise\tMotors\t2\t2\tthreads subject=motor$' <<<"$views"
id=$(grep $'\tMotors\t' <<<"$views" | cut -f1)
shown=$("$cli" view show "$id")
check "view show: the thread" test "$(grep -c 'Motor repair' <<<"$shown")" -eq 2
check "view delete" "$cli" view delete "$id"
"$cli" view show "$id" >/dev/null 2>&1; rc=$?
check "a deleted view is gone (1)" test $rc -eq 1

# Search (the queued headers are indexed first), then the full reindex.
hits=$("$cli" search MOTOR repair)
check "search: two hits" test "$(wc -l <<<"$hits")" -eq 2
check "search line: ID, group, From, Subject" grep -qP '^\d+\tlocal.cli.organise\tAnn <ann@example.com>\tMotor repair$' <<<"$hits"
check "search in Unicode" grep -q 'Grüße aus München' <<<"$("$cli" search münchen GRÜSSE)"
check "search --from" test "$("$cli" search motor --from bob | wc -l)" -eq 1
out=$("$cli" search watches 2>"$work/err"); rc=$?
check "deleted messages never show" test -z "$out"
check "no hits: exit 0" test $rc -eq 0
check "no hits: standard error says what was looked for" grep -qx 'tarnel-cli search: no messages hold "watches"' "$work/err"
out=$("$cli" search motor repair --group other.group 2>"$work/err")
check "search --group" test -z "$out"
check "no hits in the group: says so" grep -qx 'tarnel-cli search: no messages hold "motor" and "repair" in other.group' "$work/err"
out=$("$cli" reindex); rc=$?
check "reindex exits 0" test $rc -eq 0
check "reindex line" test "$out" = 'Indexing complete: 1 of 1 groups, 3 messages indexed'
check "search after reindex" test "$("$cli" search motor | wc -l)" -eq 2
"$cli" search '...' >/dev/null 2>&1; rc=$?
check "a search without words is refused (2)" test $rc -eq 2

exit $fail
