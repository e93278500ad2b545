#!/usr/bin/env bash
# The Debian package: built by CPack from the built tree, its dependencies found by
# dpkg-shlibdeps; it installs with dpkg, both programs run from /usr/bin and find their resources,
# and it is removed again, leaving nothing behind. Needs root (or sudo without a password) and
# changes the machine while it runs; skipped where the package is installed already.
set -u
build=$1
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "skipped: needs root or sudo without a password"; exit 77; }
  sudo=(sudo -n)
fi
for p in dpkg dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$p" >/dev/null 2>&1 || { echo "skipped: $p is not installed"; exit 77; }
done
if dpkg-query -W -f='${Status}' tarnel 2>/dev/null | grep -q 'install ok'; then
  echo "skipped: a tarnel package is installed on this machine"; exit 77
fi
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
installed=0
cleanup() {
  [ $installed -eq 1 ] && "${sudo[@]}" dpkg --purge tarnel >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1
fi
deb=$(ls "$work"/out/tarnel_*.deb 2>/dev/null | head -1)
check "a .deb was made" test -f "$deb"
[ -f "$deb" ] || exit 1
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libsqlite3-0 libssl3 libcurl4 libsecret-1-0 libzip4 libhunspell; do
  check "depends on $lib" grep -q "$lib" <<<"$depends"
done
check "architecture" test "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)"
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tarnel ./usr/bin/tarnel-cli ./usr/share/tarnel/tips.dat ./usr/share/applications/tarnel.desktop \
         ./usr/share/metainfo/org.tarnel.Tarnel.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/tarnel.svg \
         ./usr/share/man/man1/tarnel-cli.1; do
  check "packaged: $f" grep -q " $f\$" <<<"$contents"
done

installed=1
if ! "${sudo[@]}" dpkg -i "$deb" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"; echo "FAIL: dpkg -i"; exit 1
fi
check "installed" bash -c "dpkg-query -W -f='\${Status}' tarnel | grep -q 'install ok installed'"
unset TARNEL_PROGRAM_DIR
export TARNEL_HOME=$work/home
check "tarnel-cli --version" bash -c "/usr/bin/tarnel-cli --version | grep -q '^Tarnel 2.1 (build '"
check "tarnel --version" bash -c "/usr/bin/tarnel --version | grep -q '^Tarnel 2.1 (build '"
check "the installed program's folder" bash -c "/usr/bin/tarnel-cli info | grep -qx 'Program folder: /usr/share/tarnel/'"
check "man finds the page" bash -c "man -w tarnel-cli | grep -q '^/usr/share/man/man1/tarnel-cli.1'"

"${sudo[@]}" dpkg --purge tarnel >"$work/purge.log" 2>&1
check "purged" test $? -eq 0
installed=0
check "no package left" bash -c "! dpkg-query -W -f='\${Status}' tarnel 2>/dev/null | grep -q 'install ok'"
for f in /usr/bin/tarnel /usr/bin/tarnel-cli /usr/share/tarnel /usr/share/applications/tarnel.desktop \
         /usr/share/man/man1/tarnel-cli.1; do
  check "removed: $f" test ! -e "$f"
done
exit $fail
