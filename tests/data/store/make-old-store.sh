#!/usr/bin/env bash
# How tarnel.db and index.db here were made: by tarnel-cli of the version before the groups kept
# counts of their messages, against a private INN server, for the test of the store's upgrade.
#   make-old-store.sh OLD-TARNEL-CLI OLD-TARNEL-NEWS-FEED OUTPUT-FOLDER   (as root, with inn2)
set -u
cli=$1
feed=$2
out=$3
innsh=$(dirname "$0")/../../../tools/inn-server.sh
work=$(mktemp -d); chmod 755 $work
export TARNEL_HOME=$work/home
inn=$work/inn
bash $innsh start $inn > $work/inn.log 2>&1 || { cat $work/inn.log; exit 1; }
. $inn/ports.env
bash $innsh newgroup $inn local.old.one >/dev/null
bash $innsh newgroup $inn local.old.two >/dev/null
mkdir -p $work/a
n=0
art() { # group msgid subject refs from
  n=$((n+1))
  printf 'Path: test\nFrom: %s\nNewsgroups: %s\nSubject: %s\nMessage-ID: %s\nDate: Sat, 12 Dec 2026 10:00:00 +0000\n%s\nBody %s.\n' \
    "$5" "$1" "$3" "$2" "${4:+References: $4
}" "$n" > $work/a/$n
}
for i in 1 2 3 4 5 6 7 8; do art local.old.one "<o$i@old>" "Topic $i" "" "Ann <ann@example.com>"; done
art local.old.one "<r1@old>" "Re: Topic 1" "<o1@old>" "Bob <bob@example.com>"
art local.old.one "<r2@old>" "Re: Topic 1" "<o1@old> <r1@old>" "Watcher <w@example.com>"
art local.old.one "<r3@old>" "Re: Topic 2" "<o2@old>" "Watcher <w@example.com>"
for i in 1 2 3 4 5; do art local.old.two "<t$i@old>" "Two $i" "" "Cy <cy@example.com>"; done
$feed $FEED_PORT $work/a/* || exit 1
$cli account add 127.0.0.1 --port $PLAIN_PORT --name "Old" || exit 1
$cli groups 127.0.0.1 --fresh >/dev/null
$cli subscribe 127.0.0.1 local.old.one local.old.two || exit 1
$cli filter add watchers --from '*Watcher*' --watch >/dev/null || exit 1
$cli headers || exit 1
$cli subscribed
ids=$($cli threads 127.0.0.1 local.old.one | cut -f2 | head -3 | tr '\n' ' ')
$cli read 127.0.0.1 local.old.one $ids
ids2=$($cli threads 127.0.0.1 local.old.two | cut -f2 | head -2 | tr '\n' ' ')
$cli read 127.0.0.1 local.old.two $ids2
$cli threads 127.0.0.1 local.old.one
$cli subscribed
sqlite3 $TARNEL_HOME/tarnel.db "select GroupID, count(*), sum(Read=0), sum(Read=0 and Watch=1) from newsmessages group by GroupID" 2>&1
bash $innsh stop $inn >/dev/null 2>&1
mkdir -p "$out" && cp $TARNEL_HOME/tarnel.db $TARNEL_HOME/index.db "$out"/
rm -rf $work
