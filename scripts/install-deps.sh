#!/usr/bin/env bash
# Installs every Debian package Quill needs to build, run and test.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config locales
  libssl-dev openssl ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  ngircd inspircd atheme-services znc
  qt6-base-dev libfontconfig-dev fonts-dejavu-core xvfb xauth
  qt6-multimedia-dev dbus
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring
  librsvg2-bin
  python3 strace xdotool
  at-spi2-core python3-pyatspi
  desktop-file-utils appstream dpkg-dev file
  openbox imagemagick
  clang libclang-rt-14-dev clang-format
  qt6-wayland qt6-base-private-dev libwayland-dev phoc weston grim
)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# Tests of localised dates and times need one locale with accented month names.
if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  $SUDO localedef -i fr_FR -f UTF-8 fr_FR.UTF-8 || true
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# The IRC servers are only started by the tests, never as system services.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
