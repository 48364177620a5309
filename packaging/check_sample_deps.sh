#!/usr/bin/env bash
# What the README's main command (scripts/run-sample.sh) installs on a fresh Debian machine,
# worked out by apt's own resolver over an empty package state, Recommends included: no
# database server, browser, office suite, mail, web or FTP server, nor X server among it.
# Exits 77 (skipped) where apt has no package lists.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
command -v apt-get >/dev/null && compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || exit 77
read -ra groups <<<"$(sed -n 's|^scripts/deps\.sh *||p' "$ROOT/scripts/run-sample.sh")"
mapfile -t wanted < <("$ROOT/scripts/deps.sh" --print "${groups[@]}")
plan=$(apt-get -s -o Dir::State::status=/dev/null install "${wanted[@]}" 2>&1) || {
  echo "apt cannot install the sample's packages: $(tail -5 <<<"$plan")"
  exit 1
}
installs=$(awk '$1 == "Inst" { print $2 }' <<<"$plan")
heavy=$(grep -E '^(postgresql.*|mariadb-server.*|mysql-server.*|chromium.*|firefox.*|libreoffice.*|apache2|nginx.*|lighttpd|proftpd.*|exim4.*|postfix|dnsmasq.*|xvfb|xserver-.*|nodejs|analog|webalizer)$' <<<"$installs" || true)
[ -z "$heavy" ] || { echo "the sample's packages bring in: $(tr "\n" " " <<<"$heavy")"; exit 1; }
echo "check_sample_deps: $(wc -l <<<"$installs") packages, none of them a server, browser or office suite"
