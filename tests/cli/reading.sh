#!/usr/bin/env bash
# Reading news with tarnel-cli against a private INN server: subscriptions, header downloads,
# threads, marks, article downloads, showing and decoding messages, read state, blocked senders.
. "$(dirname "$0")/lib/with-inn.bash" "$1"
bash "$innsh" newgroup "$inn" local.cli.reading >/dev/null
bash "$innsh" newgroup "$inn" local.cli.binaries >/dev/null

# Two threads; a reply that arrives before the message it answers; a line starting with a dot.
mkdir -p "$work/articles"
article() { # file, message-id, subject, references, from, body, group
  printf 'Path: test\nFrom: %s\nNewsgroups: %s\nSubject: %s\nMessage-ID: %s\nDate: Sat, 12 Dec 2026 10:00:00 +0000\n%s\n%s\n' \
    "$5" "${7:-local.cli.reading}" "$3" "$2" "${4:+References: $4
}" "$6" >"$work/articles/$1"
}
article 1 '<a1@cli>' 'First topic' '' 'Ann <ann@example.com>' $'Hello.\n.A line with a dot'
article 2 '<a2@cli>' 'Re: First topic' '<a1@cli>' 'Bob <bob@example.com>' 'A reply.'
article 3 '<b2@cli>' 'Re: Second topic' '<b1@cli>' 'Bob <bob@example.com>' 'Reply before its parent.'
article 4 '<b1@cli>' 'Second topic' '' 'Ann <ann@example.com>' 'Second.'
article 5 '<a3@cli>' 'Re: First topic' '<a1@cli> <a2@cli>' 'Spam <spam@example.com>' 'Buy now.'
check "feed text articles" "$TARNEL_NEWS_FEED" "$FEED_PORT" "$work/articles/"{1,2,3,4,5}

# A three-part binary, yEnc-encoded by our own encoder.
head -c 200000 /dev/urandom >"$work/picture.bin"
check "encode parts" "$cli" codec yenc-encode "$work/picture.bin" --out "$work/part-%d" --part-size 70000 >/dev/null
for n in 1 2 3; do
  article "bin$n" "<bin$n@cli>" "picture.bin ($n/3)" '' 'Ann <ann@example.com>' "$(cat "$work/part-$n")" local.cli.binaries
done
check "feed binary parts (last first)" "$TARNEL_NEWS_FEED" "$FEED_PORT" "$work/articles/bin3" "$work/articles/bin1" "$work/articles/bin2"

check "add account" "$cli" account add 127.0.0.1 --port "$PLAIN_PORT" --name "Local INN"
# A name is checked against the stored group list: none stored yet, then one without that name.
"$cli" subscribe 127.0.0.1 local.cli.reading 2>"$work/err"; rc=$?
check "subscribe without a stored list exits 1" test $rc -eq 1
check "and says why" grep -qF "not subscribed to local.cli.reading: no group list of 127.0.0.1 is stored" "$work/err"
check "fetch the group list" "$cli" groups 127.0.0.1 --fresh >/dev/null
"$cli" subscribe 127.0.0.1 local.cli.reading no.such.group 2>"$work/err"; rc=$?
check "a group the list does not hold: exit 1" test $rc -eq 1
check "and says why" grep -qF "not subscribed to no.such.group: the group list of 127.0.0.1 does not hold it" "$work/err"
check "the listed one is subscribed, the other not" test "$("$cli" subscribed | cut -f2)" = local.cli.reading
check "--force subscribes all the same" "$cli" subscribe 127.0.0.1 no.such.group --force
check "unsubscribe it" "$cli" unsubscribe 127.0.0.1 no.such.group
check "subscribe" "$cli" subscribe 127.0.0.1 local.cli.reading local.cli.binaries
"$cli" subscribe 127.0.0.1 $'bad\tname' 2>/dev/null; rc=$?
check "a group name with a tab is refused (2)" test $rc -eq 2
check "block a sender" "$cli" block 'Spam <spam@example.com>'
check "blocked lists it" test "$("$cli" blocked)" = 'Spam <spam@example.com>'

out=$("$cli" headers); rc=$?
check "headers exits 0" test $rc -eq 0
check "headers: blocked sender's message dropped" grep -qx $'local.cli.reading\t4 new' <<<"$out"
check "headers: binaries" grep -qx $'local.cli.binaries\t3 new' <<<"$out"
check "second headers run finds nothing" test "$("$cli" headers 127.0.0.1 local.cli.reading)" = $'local.cli.reading\t0 new'
check "subscribed line" grep -qx $'127.0.0.1\tlocal.cli.reading\t5\t4\t0' <<<"$("$cli" subscribed)"

threads=$("$cli" threads 127.0.0.1 local.cli.reading --sort thread)
depth_and_id() { cut -f1,4 <<<"$threads" | tr '\t' ' ' | paste -sd, -; }
# The reply that came first still hangs under its parent.
check "thread order" test "$(depth_and_id)" = '0 <a1@cli>,1 <a2@cli>,0 <b1@cli>,1 <b2@cli>'
check "flags and sender" grep -q $'\tR----\tAnn <ann@example.com>\tFirst topic$' <<<"$threads"
sorted=$("$cli" threads 127.0.0.1 local.cli.reading --sort subject | cut -f7 | head -1)
check "sorted by subject, as the window: Z first" test "$sorted" = 'Second topic'
sorted=$("$cli" threads 127.0.0.1 local.cli.reading --sort subject --reverse | cut -f7 | head -1)
check "sorted by subject, reversed: A first" test "$sorted" = 'First topic'

id_of() { grep -P "\t\Q$1\E\t" <<<"$threads" | cut -f2; }
a1=$(id_of '<a1@cli>'); a2=$(id_of '<a2@cli>'); b1=$(id_of '<b1@cli>')
"$cli" show "$a1" >/dev/null 2>&1; rc=$?
check "show before download exits 1" test $rc -eq 1
check "mark a thread" grep -qx '2 marked in local.cli.reading (2 in all)' <<<"$("$cli" mark 127.0.0.1 local.cli.reading "$a2" --thread)"
check "marked again: none new" grep -qx '0 marked in local.cli.reading (2 in all)' <<<"$("$cli" mark 127.0.0.1 local.cli.reading "$a1")"
check "unmark one" grep -qx '1 unmarked in local.cli.reading (1 still marked)' <<<"$("$cli" unmark 127.0.0.1 local.cli.reading "$a1")"
check "mark it again" grep -qx '1 marked in local.cli.reading (2 in all)' <<<"$("$cli" mark 127.0.0.1 local.cli.reading "$a1")"
check "marks kept between runs" test "$(wc -l <"$TARNEL_HOME/downloadmarks")" -eq 2
out=$("$cli" download); rc=$?
check "download exits 0" test $rc -eq 0
check "download result" grep -qx $'local.cli.reading\t2 downloaded\t0 failed\t0 still marked' <<<"$out"
body=$("$cli" show "$a1")
check "show: sender and subject" grep -qx 'From: Ann <ann@example.com>' <<<"$body"
check "show: dot-unstuffed body" grep -qx '.A line with a dot' <<<"$body"
check "show --headers" grep -qx 'Message-ID: <a1@cli>' <<<"$("$cli" show "$a1" --headers)"
check "show --raw keeps the article" grep -qx 'Newsgroups: local.cli.reading' <<<"$("$cli" show "$a1" --raw | tr -d '\r')"
"$cli" show "$a1" --html "$work/a1.html"
check "show --html saves the page" grep -qF '&lt;<a href="mailto:ann@example.com">ann@example.com</a>&gt;' "$work/a1.html"
check "show --html: lines end in CR LF" test "$(grep -c $'\r$' "$work/a1.html")" -eq "$(wc -l <"$work/a1.html")"
"$cli" show "$a1" --html "$work/no/such/dir/a1.html" 2>/dev/null; rc=$?
check "show --html to a missing folder exits 1" test $rc -eq 1

check "unread a thread" "$cli" unread 127.0.0.1 local.cli.reading "$a1" --thread
check "unread counted" grep -qx $'127.0.0.1\tlocal.cli.reading\t5\t4\t2' <<<"$("$cli" subscribed 127.0.0.1)"
check "read one" "$cli" read 127.0.0.1 local.cli.reading "$a2"
"$cli" read 127.0.0.1 local.cli.reading 999999 2>/dev/null; rc=$?
check "unknown message is bad usage" test $rc -eq 2

# The binary: mark its parts, download, decode.
bins=$("$cli" threads 127.0.0.1 local.cli.binaries)
check "parts gathered under part 1" test "$(cut -f1,7 <<<"$bins" | tr '\t' ' ' | paste -sd, -)" = \
  '0 picture.bin (1/3),1 picture.bin (2/3),1 picture.bin (3/3)'
ids=$(cut -f2 <<<"$bins" | tr '\n' ' ')
mkdir -p "$work/out"
"$cli" decode $ids --to "$work/out" >/dev/null 2>"$work/err"; rc=$?
check "decode before download exits 1" test $rc -eq 1
check "and says why" grep -q 'is not downloaded' "$work/err"
check "and ends with the window's status line" grep -q '^tarnel-cli decode: Nothing decoded: message [0-9]*: empty (not downloaded)' "$work/err"
check "mark the post" "$cli" mark 127.0.0.1 local.cli.binaries $ids >/dev/null
check "download the post" "$cli" download 127.0.0.1 local.cli.binaries >/dev/null
out=$("$cli" decode $ids --to "$work/out"); rc=$?
check "decode exits 0" test $rc -eq 0
check "decode result line" grep -qx $'picture.bin\t200000\tcomplete\tok' <<<"$out"
check "decoded file is the original" cmp -s "$work/picture.bin" "$work/out/picture.bin"

# A real MIME message served as an article (dated today, so that the group's purge by age
# keeps it): shown is its first text part (of its multipart/alternative, the plain form unless
# ViewHTML), decoded; its pictures decode to files.
bash "$innsh" newgroup "$inn" local.cli.mime >/dev/null
{ printf 'Path: test\nNewsgroups: local.cli.mime\n'
  sed "s/^Date: .*/Date: $(LC_ALL=C date -R)\r/" "$TARNEL_TEST_DATA/mime/hunnysoft_m1005_attachments.txt"; } \
  >"$work/articles/mime"
check "feed a MIME message" "$TARNEL_NEWS_FEED" "$FEED_PORT" "$work/articles/mime"
check "subscribe to its group" "$cli" subscribe --force 127.0.0.1 local.cli.mime
check "its header" grep -qx $'local.cli.mime\t1 new' <<<"$("$cli" headers 127.0.0.1 local.cli.mime)"
mime=$("$cli" threads 127.0.0.1 local.cli.mime | cut -f2)
check "mark it" "$cli" mark 127.0.0.1 local.cli.mime "$mime" >/dev/null
check "download it" "$cli" download 127.0.0.1 local.cli.mime >/dev/null
check "ViewHTML off" "$cli" settings set ViewHTML false
shown=$("$cli" show "$mime")
check "show: the subject decoded" grep -qx 'Subject: Die Hasen und die Frösche (Netscape Messenger 4.7)' <<<"$shown"
check "show: the text part, from quoted-printable Latin-1" grep -qx 'Die Hasen und die Frösche' <<<"$shown"
check "show: soft line breaks joined" grep -qx 'der Adler, ja fast aller Raubtiere! Unsere stete Angst ist ärger als der' <<<"$shown"
check "show: no MIME structure, no other part" test -z "$(grep -e 'Content-' -e '=F6' -e '<html>' -e 'iVBOR' <<<"$shown")"
check "ViewHTML on" "$cli" settings set ViewHTML true
check "show with ViewHTML: the HTML form" grep -qF '<p><b>Die Hasen und die Fr&ouml;sche</b>' <<<"$("$cli" show "$mime")"
mkdir -p "$work/mime-out"
out=$("$cli" decode "$mime" --to "$work/mime-out"); rc=$?
check "decode the MIME message exits 0" test $rc -eq 0
check "decode: the picture named by a Windows path" grep -qx $'nsmailEG.png\t1325\tcomplete\tok' <<<"$out"
check "decode: four pictures" test "$(wc -l <<<"$out")" -eq 4
check "decode: the picture's bytes" cmp -s "$TARNEL_TEST_DATA/uu/hunnysoft_blueball.png" "$work/mime-out/nsmailEG.png"

check "reset" "$cli" reset 127.0.0.1 local.cli.reading
check "reset stored" grep -q $'^127.0.0.1\tlocal.cli.reading\t-1\t' <<<"$("$cli" subscribed)"
check "unblock" "$cli" unblock 'Spam <spam@example.com>'
check "nothing blocked" test -z "$("$cli" blocked)"
check "unsubscribe" "$cli" unsubscribe 127.0.0.1 local.cli.reading
"$cli" threads 127.0.0.1 local.cli.reading 2>/dev/null; rc=$?
check "threads of an unsubscribed group fails" test $rc -eq 1

[ $fail -eq 0 ] && echo "reading: all checks passed"
exit $fail
