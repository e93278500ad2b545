#!/usr/bin/env bash
# Installs the Debian packages Tarnel needs to build, run and test that are not yet installed.
# Usage: tools/deps.sh [build|test]
set -euo pipefail

what=${1:-build}
packages=(cmake ninja-build ccache g++ pkg-config libsqlite3-dev libssl-dev openssl libxml2-dev
          qt6-base-dev libgl-dev libcurl4-openssl-dev libhunspell-dev hunspell hunspell-en-us
          libcanlock-dev libpcre2-dev libutf8proc-dev libzip-dev zlib1g-dev libgsasl-dev libsecret-1-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
             inn2 sasl2-bin sqlite3 python3-aiosmtpd zip iproute2
             xvfb xauth imagemagick adwaita-icon-theme fonts-dejavu-core
             dbus gnome-keyring libsecret-tools desktop-file-utils appstream groff-base man-db file
             xdg-utils dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"

# INN's package configuration needs a host name with a domain. An inn.conf written before the
# package installs would stop dpkg at a conffile question (and lacks the keys the package
# needs), so the packaged file is mended after a failed configure step instead (below).

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
apt_opts=(-y -qq --no-install-recommends -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)
"${sudo[@]}" apt-get install "${apt_opts[@]}" "${missing[@]}" || {
  # A half-configured inn2 (domain missing from a pre-existing inn.conf) is mended and retried.
  if [ -f /etc/news/inn.conf ] && ! grep -q '^domain:' /etc/news/inn.conf; then
    echo "domain: localdomain" | "${sudo[@]}" tee -a /etc/news/inn.conf >/dev/null
  fi
  "${sudo[@]}" dpkg --force-confdef --force-confold --configure -a
  "${sudo[@]}" apt-get install "${apt_opts[@]}" "${missing[@]}"
}
