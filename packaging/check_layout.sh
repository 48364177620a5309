#!/usr/bin/env bash
# Checks an installed tree: check_layout.sh <prefix> <version>. The program folder under
# lib/zovevevuv holds the programs, libraries and shipped defaults and nothing a run makes;
# bin/quorvane leads to it; every program and library finds the others through $ORIGIN alone;
# --help and --version answer from the installed tree and leave it as it was.
set -euo pipefail
PREFIX=$1
VERSION=$2
FOLDER="$PREFIX/lib/zovevevuv"
fail() { echo "check_layout: $*" >&2; exit 1; }

for f in quorvane qvintake qvreport qvpasswd qvplatform.so qv_shell.so hitcore.so relaycore.so product.rsl.so qvm_site.so sourcescout.so \
         gswdll32.so vic32.so wsock32.so ftp4w32.so res/base.rsl/PICTURES.qvr res/product.rsl/ENGLISH.qvr \
         res/qvm_site/ENGLISH.qvr res/qvintake/ENGLISH.qvr qvm_site/qvm_site.ini qvm_site/REPORT.INI keywords.ini Style.ini ADVIEWS.TXT \
         samples/access.log; do
  [ -f "$FOLDER/$f" ] || fail "$FOLDER/$f is missing"
done
[ -f "$PREFIX/lib/systemd/system/zovevevuv.service" ] || fail "the service's unit is missing"
[ -f "$PREFIX/share/applications/zovevevuv.desktop" ] || fail "the desktop entry is missing"
ICON="$PREFIX/share/icons/hicolor/32x32/apps/zovevevuv.png"
[ "$(head -c 8 "$ICON" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$ICON is not a PNG"

for f in quorvane.ini quorvane.lock quorvane.sock SCHEDLOG.TXT Reports RemoteUsers.txt Remote.log; do
  [ ! -e "$FOLDER/$f" ] || fail "$FOLDER/$f is made by a run and must not be installed"
done
found=$(find "$FOLDER" -iname '*.wlp' -o -iname '*.mss' -o -iname '*.las')
[ -z "$found" ] || fail "profiles or events are installed: $found"
writable=$(find "$PREFIX" -perm -o+w ! -type l)
[ -z "$writable" ] || fail "files anyone may write: $writable"

[ -L "$PREFIX/bin/quorvane" ] || fail "$PREFIX/bin/quorvane is not a link"
[ "$(readlink -f "$PREFIX/bin/quorvane")" = "$(readlink -f "$FOLDER/quorvane")" ] || fail "bin/quorvane leads elsewhere"

while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q 'ELF' || continue
  path=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  [ -z "$path" ] || [ "$path" = '$ORIGIN' ] || fail "$f looks for libraries in $path"
done < <(find "$FOLDER" -type f -print0)

before=$(cd "$PREFIX" && find . -printf '%p %s %m %T@\n' | sort)
# Away from any program folder, data folder or display of the caller.
env -u QV_PROGRAM_DIR -u QV_DATA_DIR -u DISPLAY XDG_DATA_HOME=/nonexistent XDG_RUNTIME_DIR=/nonexistent \
  timeout 60 "$PREFIX/bin/quorvane" --version >"$PREFIX.version" || fail "quorvane --version failed"
[ "$(cat "$PREFIX.version")" = "Zovevevuv $VERSION" ] || fail "quorvane --version said: $(cat "$PREFIX.version")"
env -u QV_PROGRAM_DIR -u QV_DATA_DIR -u DISPLAY XDG_DATA_HOME=/nonexistent XDG_RUNTIME_DIR=/nonexistent \
  timeout 60 "$PREFIX/bin/quorvane" --help >"$PREFIX.help" || fail "quorvane --help failed"
grep -q 'quorvane /rf ' "$PREFIX.help" || fail "quorvane --help said: $(cat "$PREFIX.help")"
rm -f "$PREFIX.version" "$PREFIX.help"
after=$(cd "$PREFIX" && find . -printf '%p %s %m %T@\n' | sort)
[ "$before" = "$after" ] || fail "the installed tree changed: $(diff <(echo "$before") <(echo "$after") | head)"
echo "check_layout: $PREFIX is as installed"
