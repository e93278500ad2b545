#!/usr/bin/env bash
# cmake --install puts everything in its place: the programs, their resources, the desktop entry
# and the metainfo (each passing its validator), the icons and the manual page of tarnel-cli (with
# every verb of its help). The installed programs answer --version and find their resources.
set -u
build=$1
for p in desktop-file-validate appstreamcli groff; do
  command -v "$p" >/dev/null 2>&1 || { echo "skipped: $p is not installed"; exit 77; }
done
fail=0
check() { local what=$1; shift; if ! "$@"; then echo "FAIL: $what"; fail=1; fi; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/root/usr
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1
fi

for f in bin/tarnel bin/tarnel-cli share/tarnel/tips.dat share/tarnel/shortcuts.dat share/tarnel/paperclip.png \
         share/tarnel/help share/applications/tarnel.desktop share/metainfo/org.tarnel.Tarnel.metainfo.xml \
         share/icons/hicolor/scalable/apps/tarnel.svg share/man/man1/tarnel-cli.1; do
  check "installed: $f" test -e "$prefix/$f"
done
for s in 16 22 24 32 48 64 128 256; do
  check "icon ${s}x${s}" bash -c "file '$prefix/share/icons/hicolor/${s}x${s}/apps/tarnel.png' | grep -q 'PNG image data, $s x $s'"
done
check "the programs are executable" test -x "$prefix/bin/tarnel" -a -x "$prefix/bin/tarnel-cli"

# Validators.
check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/tarnel.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$prefix/share/metainfo/org.tarnel.Tarnel.metainfo.xml"
entry=$prefix/share/applications/tarnel.desktop
for scheme in news nntp snews; do
  check "the entry opens $scheme: links" grep -q "^MimeType=.*x-scheme-handler/$scheme;" "$entry"
done
check "the entry starts the program with the link" grep -qx 'Exec=tarnel %u' "$entry"
check "the entry's icon is installed" grep -qx 'Icon=tarnel' "$entry"

# The manual page: roff without warnings, and every verb of the help in it.
man=$prefix/share/man/man1/tarnel-cli.1
check "the manual page formats without warnings" bash -c "groff -man -Tutf8 -ww -z '$man' 2>'$work/groff' && test ! -s '$work/groff'"
text=$(groff -man -Tutf8 "$man" 2>/dev/null | sed 's/.\x08//g')
verbs=$("$prefix/bin/tarnel-cli" --help | awk '/^verbs:/ { on = 1; next } /^exit status:/ { on = 0 } on && /^  [a-z]/ { print $1 }' | sort -u)
check "the help lists verbs" test -n "$verbs"
for v in $verbs; do
  check "the manual page has the verb $v" grep -q "^   $v\$" <<<"$text"
done
check "the manual page has the version" grep -q "$("$prefix/bin/tarnel-cli" --version | sed 's/ (.*//')" <<<"$text"

# The installed programs, away from the build tree: their resources are under share/tarnel.
unset TARNEL_PROGRAM_DIR
export TARNEL_HOME=$work/home
check "tarnel-cli --version" bash -c "'$prefix/bin/tarnel-cli' --version | grep -q '^Tarnel 2.1 (build '"
check "tarnel --version" bash -c "'$prefix/bin/tarnel' --version | grep -q '^Tarnel 2.1 (build '"
check "the installed program's folder" bash -c "'$prefix/bin/tarnel-cli' info | grep -qx 'Program folder: $prefix/share/tarnel/'"
exit $fail
