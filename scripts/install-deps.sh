#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the project needs, and
# generates the German locale that the tests can be run under.
# Safe to run again: apt-get skips what is already there, and a present locale is kept.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  clang-format shellcheck g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  wine wine64
  clang libclang-rt-14-dev
  pcscd libpcsclite-dev libpcsclite1 vsmartcard-vpcd pcsc-tools
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth util-linux procps imagemagick
  libjs-chart.js chromium
  dpkg-dev file lintian desktop-file-utils man-db appstream
  python3-junitparser
  libpq-dev postgresql openssl strace
  fonts-dejavu-core fonts-liberation2 fonts-wqy-microhei
  locales
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
else
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The programs write decimals with the system's separator; a German locale on the machine lets
# the tests be run under it (LC_ALL=de_DE.UTF-8) to show that they do not assume a point.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
