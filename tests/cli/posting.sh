#!/usr/bin/env bash
# Writing news with tarnel-cli against a private INN server: identities and their rules, posting
# to the Outbox, sending, a refused post, the articles read back, My Threads, and a mail copy.
. "$(dirname "$0")/lib/with-inn.bash" "$1"
smtp_pid=
stop_smtp() { [ -n "$smtp_pid" ] && kill "$smtp_pid" 2>/dev/null; }
on_exit=stop_smtp
bash "$innsh" newgroup "$inn" local.cli.posting >/dev/null

"$cli" account add 127.0.0.1 --port "$PLAIN_PORT" --login normal --user "$USERNAME" --password "$PASSWORD" \
  --name "Local INN"
"$cli" subscribe 127.0.0.1 local.cli.posting --force

# No identity: refused with 2, naming "identity add"; nothing is queued.
echo "text" | "$cli" post 127.0.0.1 local.cli.posting --subject "No sender" >"$work/out" 2>"$work/err"
check "post without identity exits 2" test $? -eq 2
check "the refusal names identity add" grep -q "identity add" "$work/err"
check "nothing queued" test -z "$("$cli" outbox)"

"$cli" identity add me 'not an address' 2>/dev/null
check "a bad address is bad usage" test $? -eq 2
check "identity add" "$cli" identity add me me@example.com --display-name "Mé Tester"
check "identity add a second" "$cli" identity add other other@example.com
check "the first identity is the default" grep -q $'^me\tme@example.com\tMé Tester\tdefault' <<<"$("$cli" identity list)"
echo x | "$cli" post 127.0.0.1 local.cli.posting --subject S --from nobody >/dev/null 2>&1
check "an unknown --from is bad usage" test $? -eq 2
"$cli" identity delete me 2>/dev/null
check "the default identity is not deleted while others exist" test $? -eq 1
check "identity delete" "$cli" identity delete other

# A message with a non-ASCII subject and body and an attachment, split into yEnc parts.
"$cli" settings set AttachmentType 3
"$cli" settings set SplitAttachments true
"$cli" settings set SplitSize 200
head -c 500000 /dev/urandom >"$work/data.bin"
printf 'Grüße aus Köln\n.a line with a dot\n' |
  "$cli" post 127.0.0.1 local.cli.posting --subject "Grüße – Test" --attach "$work/data.bin" >"$work/queued"
check "post queues" grep -Eq '^queued [0-9]+ <[^>]+@example.com>$' "$work/queued"
id=$(awk '{print $3}' "$work/queued")
check "outbox lists it" grep -q $'\tlocal.cli.posting\tGrüße – Test\t1\t'"$id" <<<"$("$cli" outbox)"
out=$("$cli" send)
check "send exits 0" test $? -eq 0
check "send reports the message sent" grep -Eq "^sent [0-9]+ $id to 127.0.0.1, 3 articles$" <<<"$out"
check "the Outbox is empty" test -z "$("$cli" outbox)"

# Read back with the reading verbs.
"$cli" headers >/dev/null
threads=$("$cli" threads 127.0.0.1 local.cli.posting)
check "three parts arrived" test "$(grep -c 'Grüße – Test (' <<<"$threads")" -eq 3
ids=$(awk -F'\t' '/Grüße – Test \(/ {print $2}' <<<"$threads" | sort -n | tr '\n' ' ')
first=$(awk '{print $1}' <<<"$ids")
"$cli" mark 127.0.0.1 local.cli.posting $ids >/dev/null
"$cli" download >/dev/null
check "the body reads back" grep -q '^Grüße aus Köln$' <<<"$("$cli" show "$first")"
check "the dotted line reads back" grep -q '^\.a line with a dot$' <<<"$("$cli" show "$first")"
mkdir -p "$work/decoded"
"$cli" decode $ids --to "$work/decoded" >/dev/null
check "the attachment decodes byte for byte" cmp -s "$work/data.bin" "$work/decoded/data.bin"

# A post the server refuses stays in the Outbox with the server's reason.
echo "lost" | "$cli" post 127.0.0.1 local.cli.nosuchgroup --subject "Nowhere" >/dev/null
out=$("$cli" send)
check "a refused send exits 1" test $? -eq 1
check "the reason is the server's" grep -Eq '^kept [0-9]+ in the Outbox: .*441' <<<"$out"
check "the refused message waits" grep -q 'Nowhere' <<<"$("$cli" outbox)"

# My Threads: follow the posted thread; a reply arriving later is followed by the header download.
check "mythreads follow" "$cli" mythreads follow 127.0.0.1 local.cli.posting "$first"
printf 'A reply.\n' | "$cli" post 127.0.0.1 local.cli.posting --subject "Re: Grüße – Test" --references "$id" >/dev/null
"$cli" send >/dev/null # the refused message is tried again and stays; the reply goes
"$cli" headers >/dev/null
check "the reply is followed" grep -Eq $'^[0-9]+\tlocal.cli.posting\t2\t' <<<"$("$cli" mythreads)"

# A mail copy to a real SMTP server.
if [ -x /usr/bin/python3 ] && [ -d /usr/lib/python3/dist-packages/aiosmtpd ]; then
  port=$((20000 + RANDOM % 20000))
  mkfifo "$work/smtp.in"
  /usr/bin/python3 "$(dirname "$0")/../support/smtp_peer.py" "$port" "$work/mail" <"$work/smtp.in" >"$work/smtp.out" 2>/dev/null &
  smtp_pid=$!
  exec 3>"$work/smtp.in"
  for _ in $(seq 1 100); do grep -q READY "$work/smtp.out" && break; sleep 0.05; done
  "$cli" settings set SMTP "127.0.0.1:$port"
  printf 'Copy body\n' | "$cli" post 127.0.0.1 local.cli.posting --subject "With a copy" --cc "bob@example.com" >/dev/null
  out=$("$cli" send)
  check "the mail copy is reported" grep -q '^mail copy of [0-9]* sent$' <<<"$out"
  mail=$(cat "$work"/mail/new/* 2>/dev/null)
  check "the mail arrived" grep -q '^Subject: With a copy$' <<<"$mail"
  check "to the CC address" grep -q '^X-RcptTo: bob@example.com$' <<<"$mail"
  exec 3>&-
fi

[ $fail -eq 0 ] && echo "posting: all checks passed"
exit $fail
