#!/usr/bin/env bash
# Installs the Debian packages a task needs; does nothing when all are present.
#   scripts/deps.sh [--print] [run] [build] [test] [package]   (no group: all of them)
# --print names the packages and installs nothing.
# run: what the built program folder needs to run its reports (libraries it opens by name on
# first use, fonts); build: compilers, build tools and the development libraries; test: the
# test framework, the clang builds and what the tests check against or start (browser, office
# suite, servers, X tools); package: what scripts/package.sh needs beyond building.
set -euo pipefail
RUN=(
  libgd3 libcurl4 libpam0g libcrypt1
  fonts-dejavu-core fonts-liberation
)
BUILD=(
  build-essential g++ cmake ninja-build pkg-config
  zlib1g-dev libminizip-dev
  libcairo2-dev libfontconfig-dev libgd-dev
  libxcb1-dev libxkbcommon-x11-dev
  libcurl4-openssl-dev
  libc-ares-dev
  unixodbc-dev
  libpam0g-dev
  libcrypt-dev
)
TEST=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev lld
  chromium nodejs analog webalizer
  xvfb xdotool xclip imagemagick
  python3-aiosmtpd
  libreoffice-writer-nogui libreoffice-calc-nogui
  libsqliteodbc odbc-postgresql postgresql
  dnsmasq-base
  python3-pyftpdlib proftpd-core
  apache2-utils
  poppler-utils
  lighttpd
)
PACKAGE=(dpkg-dev file)

PRINT=0
if [ "${1:-}" = --print ]; then
  PRINT=1
  shift
fi
groups=("$@")
((${#groups[@]})) || groups=(run build test package)
PACKAGES=()
for g in "${groups[@]}"; do
  case "$g" in
    run) PACKAGES+=("${RUN[@]}") ;;
    build) PACKAGES+=("${BUILD[@]}") ;;
    test) PACKAGES+=("${TEST[@]}") ;;
    package) PACKAGES+=("${PACKAGE[@]}") ;;
    *) echo "deps.sh: unknown group \"$g\" (run, build, test, package)" >&2; exit 2 ;;
  esac
done

if ((PRINT)); then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi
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
