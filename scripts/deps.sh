#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail
PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  zlib1g-dev libminizip-dev
  clang libclang-rt-14-dev
  libcairo2-dev libfontconfig-dev fonts-dejavu-core fonts-liberation libgd-dev
  chromium nodejs analog webalizer
  libxcb1-dev libxkbcommon-x11-dev xvfb xdotool xclip imagemagick
  libcurl4-openssl-dev
  python3-aiosmtpd
  libreoffice-writer-nogui libreoffice-calc-nogui
  unixodbc-dev libsqliteodbc odbc-postgresql postgresql
  libc-ares-dev
  dnsmasq-base
  python3-pyftpdlib proftpd-core
  libpam0g-dev
  libcrypt-dev
  apache2-utils
  poppler-utils
  lighttpd
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq "${missing[@]}"
fi
