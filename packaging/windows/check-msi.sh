#!/usr/bin/env bash
# Installs, upgrades and removes the MSI under wine, as a Windows user would, in a wine prefix of
# its own: check-msi.sh NEW.msi NEW_VERSION NEW.exe OLD.msi OLD_VERSION
#   - an older MSI installs without an administrator; a new process finds tavro through PATH, cmd
#     and a CreateProcess lookup alike, and the PATH entry is the folder exactly;
#   - the new one replaces it in place: one entry, the new binary, the folder once in PATH;
#   - removal takes the files, the PATH entry and the entry away and leaves the configuration.
set -euo pipefail
new_msi=$1 new_version=$2 new_exe=$3 old_msi=$4 old_version=$5
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cached="${XDG_CACHE_HOME:-$HOME/.cache}/tavro/wineprefix"
if [ -f "$cached/system.reg" ]; then cp -a "$cached" "$WINEPREFIX"; else wineboot --init >/dev/null 2>&1; fi
wineserver -w 2>/dev/null || true
cp "$new_msi" "$work/new.msi"
cp "$old_msi" "$work/old.msi"
here=$(cd "$(dirname "$0")" && pwd)
x86_64-w64-mingw32-gcc-posix -municode -O2 -o "$work/lookup.exe" "$here/createprocess_lookup.c"

fail() { echo "msi check: $*" >&2; exit 1; }
win() { wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
programs() { find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Programs/tavro' -type d 2>/dev/null | head -1; }
# Windows keeps a per-user product's entry under HKCU; wine's msiexec writes it under HKLM.
uninstall_keys() {
  for hive in HKCU HKLM; do win reg query "$hive\Software\Microsoft\Windows\CurrentVersion\Uninstall" /s; done
}
entries() { uninstall_keys | grep -c 'DisplayName.*REG_SZ.*tavro$' || true; }
path_count() { win reg query 'HKCU\Environment' /v Path | grep -o 'Programs\\tavro' | wc -l; }

win msiexec /i "$(winepath -w "$work/old.msi")" /qn || fail "the older MSI did not install"
wineserver -w
[ -n "$(programs)" ] || fail "nothing in %LocalAppData%\\Programs\\tavro"
win cmd /c "tavro --version" | grep -q '^tavro ' || fail "a new process does not find tavro through PATH"
win "$work/lookup.exe" | grep -q '^tavro ' || fail "a CreateProcess lookup does not find tavro: $(win "$work/lookup.exe")"
# The value as Windows reads it: the folder, nothing more (no quote, no trailing separator).
want=$(winepath -w "$(programs)" 2>/dev/null | tr -d '\r')
got=$(win reg query 'HKCU\Environment' /v Path | sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p')
case $got in *'"'*) fail "the user's Path holds a quote: $got" ;; esac
[ "${got##*;}" = "$want" ] || fail "the PATH entry is '${got##*;}', not '$want'"

win msiexec /i "$(winepath -w "$work/new.msi")" /qn || fail "the new MSI did not install over the older one"
wineserver -w
dir=$(programs)
cmp -s "$dir/tavro.exe" "$new_exe" || fail "the upgrade left the older binary"
[ -f "$dir/tavro-completion.ps1" ] || fail "the PowerShell completion is missing"
[ "$(entries)" = 1 ] || fail "$(entries) entries in Apps & features after the upgrade"
[ "$(path_count)" = 1 ] || fail "the folder is $(path_count) times in PATH"
uninstall_keys | grep -q "DisplayVersion.*$new_version" || fail "the entry does not show version $new_version"
uninstall_keys | grep -q 'Publisher.*ferrowave' || fail "the entry does not name its publisher"

appdata=$(dirname "$dir")/../Roaming
mkdir -p "$appdata/tavrohub" && echo '{"org_slug":"kept"}' > "$appdata/tavrohub/config.json"
win msiexec /x "$(winepath -w "$work/new.msi")" /qn || fail "the MSI did not uninstall"
wineserver -w
[ ! -e "$dir/tavro.exe" ] || fail "the uninstall left tavro.exe"
[ "$(entries)" = 0 ] || fail "the uninstall left the entry"
[ "$(path_count)" = 0 ] || fail "the uninstall left the PATH entry"
[ -f "$appdata/tavrohub/config.json" ] || fail "the uninstall took the configuration"
echo "msi check: install, upgrade ($old_version to $new_version) and removal under wine passed"
