#!/usr/bin/env bash
# A private INN 2 news server on loopback ports, for integration tests.
#
#   tools/inn-server.sh start DIR   sets up and starts an instance in DIR (created if missing)
#   tools/inn-server.sh stop DIR    stops it (DIR is left for the caller to remove)
#   tools/inn-server.sh newgroup DIR NAME   creates a group on the running instance
#   tools/inn-server.sh watch DIR [FOLDER]  waits on standard input; when it ends without the line
#                                           "done" (the program holding the other end of the pipe
#                                           ended without stopping the instance), stops the
#                                           instance and removes FOLDER
#
# start writes DIR/ports.env (KEY=VALUE lines, also printed):
#   PLAIN_PORT   nnrpd, anonymous reading, posting after AUTHINFO
#   TLS_PORT     the same behind implicit TLS (certificate for DNS:localhost, IP:127.0.0.1, IP:::1)
#   LOGIN_PORT   nnrpd that answers 480 to everything until AUTHINFO
#   SASL_PORT    the same offering AUTHINFO SASL (SCRAM-SHA-256, PLAIN) for the test account
#                (0 when saslpasswd2 is missing); the other ports offer no SASL mechanism
#   FEED_PORT    innd itself
#   USERNAME, PASSWORD   the test account;  CA_FILE   the CA that signed the server certificate
#
# innd and nnrpd run as user news (start as root); DIR and everything in it then belong to news.
# The instance never touches /etc/news: every path of its inn.conf points into DIR.
set -euo pipefail

bin=/usr/lib/news/bin
cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR | newgroup DIR NAME | watch DIR [FOLDER]" >&2
    exit 2
fi
dir=$(realpath -m "$dir")
export INNCONF="$dir/etc/inn.conf"

as_news() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u news -- env INNCONF="$INNCONF" "$@"
    else
        env INNCONF="$INNCONF" "$@"
    fi
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Ports below the kernel's ephemeral range (where outgoing connections take theirs), not in use
# when picked and not picked before for this instance. Another program may still take one before
# the server binds it: the server then fails to start and is started again on another port.
ephemeral_low=$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[[ "$ephemeral_low" =~ ^[0-9]+$ ]] && [ "$ephemeral_low" -gt 12000 ] || ephemeral_low=32768
port_span=$((ephemeral_low > 32000 ? 22000 : ephemeral_low - 10000))

free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((10000 + RANDOM % port_span))
        if ! port_in_use "$p" && ! grep -qx "$p" "$dir/.ports" 2>/dev/null; then
            echo "$p" >>"$dir/.ports"
            echo "$p"
            return 0
        fi
    done
    echo "no free port found" >&2
    return 1
}

wait_for_port() {
    for _ in $(seq 1 100); do
        port_in_use "$1" && return 0
        sleep 0.05
    done
    echo "nothing listens on port $1" >&2
    return 1
}

# True while the process runs (a zombie waiting to be reaped counts as gone).
alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

stop() {
    if [ -f "$dir/run/innd.pid" ]; then
        as_news "$bin/ctlinnd" -t 5 shutdown "tests done" >/dev/null 2>&1 || true
    fi
    local pidfile pid pids=()
    for pidfile in "$dir"/run/*.pid; do
        [ -f "$pidfile" ] || continue
        pid=$(cat "$pidfile" 2>/dev/null || true)
        rm -f "$pidfile"
        [[ "$pid" =~ ^[0-9]+$ ]] || continue
        # Only a server of this instance: its command line names INN's binaries.
        grep -qa "innd\|nnrpd" "/proc/$pid/cmdline" 2>/dev/null || continue
        pids+=("$pid")
        kill "$pid" 2>/dev/null || true
    done
    [ ${#pids[@]} -eq 0 ] && return 0
    for _ in $(seq 1 60); do
        local running=0
        for pid in "${pids[@]}"; do
            alive "$pid" && running=1
        done
        [ $running -eq 0 ] && return 0
        sleep 0.05
    done
    for pid in "${pids[@]}"; do
        alive "$pid" && kill -9 "$pid" 2>/dev/null || true
    done
}

write_configs() {
    cat >"$dir/etc/inn.conf" <<EOF
domain: localdomain
pathhost: tarnel-test
server: 127.0.0.1
organization: "Tarnel tests"
mta: "/bin/true %s"
runasuser: news
runasgroup: news
port: 0
bindaddress: 127.0.0.1
bindaddress6: "::1"
noreader: true
readerswhenstopped: false
ovmethod: tradindexed
hismethod: hisv6
enableoverview: true
artcutoff: 0
maxartsize: 0
status: 0
timer: 0
nnrpdloadlimit: 0
logipaddr: false
pathnews: /usr/lib/news
pathbin: $bin
pathcontrol: $bin/control
pathfilter: $dir/filter
pathetc: $dir/etc
pathdb: $dir/db
pathrun: $dir/run
pathlog: $dir/log
pathhttp: $dir/http
pathspool: $dir/spool
patharticles: $dir/spool/articles
pathoverview: $dir/spool/overview
pathoutgoing: $dir/spool/outgoing
pathincoming: $dir/spool/incoming
patharchive: $dir/spool/archive
pathtmp: $dir/tmp
tlscafile: $dir/etc/ca.pem
tlscertfile: $dir/etc/server.pem
tlskeyfile: $dir/etc/server.key
EOF
    printf 'ME:*::\n' >"$dir/etc/newsfeeds"
    printf 'method tradspool {\n    newsgroups: *\n    class: 0\n}\n' >"$dir/etc/storage.conf"
    printf 'peer ME {\n    hostname: "localhost, 127.0.0.1, ::1"\n    streaming: true\n}\n' >"$dir/etc/incoming.conf"
    printf '*:A:1:never:never\n' >"$dir/etc/expire.ctl"
    : >"$dir/etc/moderators"
    : >"$dir/etc/distrib.pats"
    : >"$dir/etc/localgroups"

    # Anonymous users read; the test account may also post.
    cat >"$dir/etc/readers.conf" <<EOF
auth "local" {
    hosts: "127.0.0.1, localhost, ::1"
    auth: "ckpasswd -f $dir/etc/passwd"
    default: "<anonymous>"
}
access "anonymous" {
    users: "<anonymous>"
    read: "*"
}
access "account" {
    users: "$user"
    read: "*"
    post: "*"
}
EOF
    # No default identity: every command is answered 480 until AUTHINFO succeeds.
    cat >"$dir/etc/readers-login.conf" <<EOF
auth "local" {
    hosts: "127.0.0.1, localhost, ::1"
    auth: "ckpasswd -f $dir/etc/passwd"
}
access "account" {
    users: "$user"
    read: "*"
    post: "*"
}
EOF
    echo "$user:$(openssl passwd -6 "$password")" >"$dir/etc/passwd"

    cat >"$dir/db/active" <<EOF
control 0000000000 0000000001 n
control.cancel 0000000000 0000000001 n
junk 0000000000 0000000001 n
EOF
    : >"$dir/db/active.times"
    : >"$dir/db/history"
    : >"$dir/db/newsgroups"
}

make_certificates() {
    local etc=$dir/etc
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=Tarnel test CA" -keyout "$etc/ca.key" -out "$etc/ca.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
        -keyout "$etc/server.key" -out "$etc/server.csr" 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
        >"$etc/server.ext"
    openssl x509 -req -in "$etc/server.csr" -CA "$etc/ca.pem" -CAkey "$etc/ca.key" -CAcreateserial \
        -days 2 -extfile "$etc/server.ext" -out "$etc/server.pem" 2>/dev/null
    rm -f "$etc/ca.key" "$etc/server.csr" "$etc/server.ext" "$etc/ca.srl"
    chmod 600 "$etc/server.key"
}

# A few articles, one of them with lines that begin with a dot.
feed_articles() {
    local batch=$dir/tmp/batch i art date
    date=$(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S +0000')
    : >"$batch"
    for i in 1 2 3; do
        art="Path: tarnel-test!not-for-mail
From: Tester <tester@example.invalid>
Newsgroups: tarnel.test.one
Subject: Test article $i
Date: $date
Message-ID: <art$i.tarnel@example.invalid>

Body of article $i.
.A line that begins with a dot
..
Last line."
        printf '#! rnews %d\n%s\n' "$(($(printf '%s\n' "$art" | wc -c)))" "$art" >>"$batch"
    done
    chown news:news "$batch"
    as_news "$bin/rnews" -N <"$batch"
    # rnews hands the batch to innd; wait until the articles are in the group.
    for _ in $(seq 1 100); do
        grep -q '^tarnel.test.one 0*3 ' "$dir/db/active" && return 0
        sleep 0.05
    done
    echo "the articles did not arrive" >&2
    return 1
}

# innd on a free feed port; echoes the port. innd logs a port it cannot bind and goes on without
# it, so its error log tells a port another program took.
start_innd() {
    local feed
    for _ in 1 2 3 4 5; do
        feed=$(free_port)
        sed -i "s/^port: .*/port: $feed/" "$dir/etc/inn.conf"
        rm -f "$dir/log/errlog"
        # innd runs as news and goes into the background by itself.
        as_news "$bin/innd" -N >/dev/null
        for _ in $(seq 1 100); do
            as_news "$bin/ctlinnd" -t 2 mode >/dev/null 2>&1 && break
            sleep 0.05
        done
        if as_news "$bin/ctlinnd" -t 2 mode >/dev/null 2>&1 &&
            ! grep -q "cannot bind" "$dir/log/errlog" 2>/dev/null; then
            echo "$feed"
            return 0
        fi
        stop >/dev/null 2>&1
    done
    echo "innd did not start (see $dir/log/errlog)" >&2
    return 1
}

# An nnrpd daemon on a free port, with the extra arguments; echoes the port. nnrpd exits at once
# with an error when it cannot bind the port.
start_nnrpd() {
    local port
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        # The SASL library reads its settings (mechanisms, user database) from INN.conf there.
        if SASL_CONF_PATH=${sasl_conf:-$dir/sasl-off} as_news "$bin/nnrpd" -D -b 127.0.0.1 -p "$port" "$@" \
            >/dev/null 2>>"$dir/log/nnrpd-start.err"; then
            wait_for_port "$port"
            echo "$port"
            return 0
        fi
    done
    echo "nnrpd did not start (see $dir/log/nnrpd-start.err)" >&2
    return 1
}

start() {
    [ -x "$bin/innd" ] || { echo "inn2 is not installed" >&2; exit 3; }
    stop
    # Whatever a failed start began is stopped again.
    trap 'status=$?; [ $status -eq 0 ] || stop >/dev/null 2>&1; exit $status' EXIT
    trap 'exit 1' INT TERM HUP
    mkdir -p "$dir"/{etc,db,run,log,http,filter,tmp} \
        "$dir"/spool/{articles,overview,outgoing,incoming,archive}
    rm -f "$dir/.ports"
    user=tester
    password=tarnel-pw-1
    local plain tls login feed sasl=0
    write_configs
    make_certificates
    # No SASL mechanism on the usual ports (only AUTHINFO USER); SCRAM and PLAIN against a user
    # database of the test account on the SASL port.
    mkdir -p "$dir/sasl-off" "$dir/sasl"
    printf 'mech_list: EXTERNAL\n' >"$dir/sasl-off/INN.conf"
    printf 'pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: %s\nmech_list: SCRAM-SHA-256 PLAIN\n' \
        "$dir/etc/sasldb2" >"$dir/sasl/INN.conf"
    local sasl_ready=0
    if command -v saslpasswd2 >/dev/null && printf '%s' "$password" | saslpasswd2 -f "$dir/etc/sasldb2" -a INN -c -p "$user"; then
        sasl_ready=1
    fi
    if [ "$(id -u)" -eq 0 ]; then
        chown -R news:news "$dir"
    fi
    as_news "$bin/makedbz" -i -o

    feed=$(start_innd)
    for g in tarnel.test.one tarnel.test.two alt.tarnel.empty; do
        as_news "$bin/ctlinnd" -t 5 newgroup "$g" y tester >/dev/null
    done
    feed_articles

    plain=$(start_nnrpd)
    tls=$(start_nnrpd -S)
    login=$(start_nnrpd -c readers-login.conf)
    if [ $sasl_ready -eq 1 ]; then
        sasl=$(sasl_conf=$dir/sasl start_nnrpd -c readers-login.conf)
    fi

    cat >"$dir/ports.env" <<EOF
PLAIN_PORT=$plain
TLS_PORT=$tls
LOGIN_PORT=$login
SASL_PORT=$sasl
FEED_PORT=$feed
USERNAME=$user
PASSWORD=$password
CA_FILE=$dir/etc/ca.pem
EOF
    cat "$dir/ports.env"
    trap - EXIT INT TERM HUP
}

watch() {
    local line=""
    read -r line || true
    [ "$line" = done ] && return 0
    stop
    if [ -n "${1:-}" ]; then rm -rf -- "$1"; fi
}

case "$cmd" in
start) start ;;
stop) stop ;;
watch) watch "${3:-}" ;;
newgroup) as_news "$bin/ctlinnd" -t 5 newgroup "${3:?group name}" y tester >/dev/null ;;
*)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
