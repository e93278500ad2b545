# Sourced by the command-line checks that talk to a private INN server. Sets cli (the program
# under test, $1 of the script), fail and check; makes a work folder with TARNEL_HOME in it;
# starts INN there and reads its ports (ports.env), or exits 77 (skipped) where INN cannot run.
# Everything is stopped and removed on exit; a script may set on_exit to a command run first.
set -u
cli=$1
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/lib/news/bin/innd ]; then
  echo "skipped: INN needs root and the inn2 package"
  exit 77
fi
work=$(mktemp -d)
chmod 755 "$work" # the news user runs INN inside it
export TARNEL_HOME=$work/home
inn=$work/inn
innsh="$(dirname "${BASH_SOURCE[0]}")/../../../tools/inn-server.sh"
on_exit=:
cleanup() {
  $on_exit
  [ -f "$inn/ports.env" ] && bash "$innsh" stop "$inn" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
if ! bash "$innsh" start "$inn" >"$work/inn.log" 2>&1; then
  echo "skipped: INN did not start:"; cat "$work/inn.log"
  exit 77
fi
. "$inn/ports.env"
