#!/usr/bin/env bash
# check-upgrade.sh DEB: installs DEB into an empty private root over an older tavro that shipped one
# more file, then removes it. Checks that the upgrade replaces the program in place, leaves no file
# the new package does not own, that man shows the installed pages and bash completes through the
# installed file, and that removal leaves nothing behind. Runs dpkg with a private admin folder, so
# the machine's own packages are never touched.
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# libc6 is not in the private root, hence --force-depends; dpkg's notes about it go to a log that
# is shown only when a step fails.
pkg() {
  dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log"; exit 1; }
}
fail() { echo "upgrade check: $*"; exit 1; }

# The older package: the same files at an older version, plus a page this one no longer ships.
dpkg-deb -R "$deb" "$work/old"
sed -i 's/^Version: .*/Version: 0.0.1/' "$work/old/DEBIAN/control"
cp "$work/old/usr/share/man/man1/tavro.1.gz" "$work/old/usr/share/man/man1/tavro-retired.1.gz"
dpkg-deb --root-owner-group -b "$work/old" "$work/old.deb" >/dev/null

pkg -i "$work/old.deb"
[ -f "$root/usr/share/man/man1/tavro-retired.1.gz" ] || fail "the older package did not install"
pkg -i "$deb"
version=$(dpkg-deb -f "$deb" Version)
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version} ${Status}' tavro)
[ "$status" = "$version install ok installed" ] || fail "after the upgrade: $status"
"$root/usr/bin/tavro" --version | grep -qx "tavro v$version" || fail "the upgraded program is not $version"
[ ! -e "$root/usr/share/man/man1/tavro-retired.1.gz" ] || fail "the retired page was left behind"
# What a user reaches through the installed files: the pages through man, in both languages, and
# the bash completion, which asks the installed program.
page() { MANPATH="$root/usr/share/man" MANWIDTH=100 man -P cat "$@" 2>&1; }
page tavro-deploy | grep -q "tavro-deploy - Deploy code from this folder or from GitHub" ||
  fail "man tavro-deploy: $(page tavro-deploy | head -3)"
page -L id tavro-deploy | grep -q "^NAMA" || fail "man -L id tavro-deploy: $(page -L id tavro-deploy | head -3)"
offered=$(PATH="$root/usr/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(tavro dep); COMP_CWORD=1; _tavro
  echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/tavro")
[ "$offered" = "deploy deployments" ] || fail "bash completes 'tavro dep' with '$offered'"
# Every file under the root is the new package's (dpkg's own records aside).
owned=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6}' | sort)
present=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print | sed 's/^\.//' | sort)
[ "$owned" = "$present" ] || fail "files differ from the package's: $(diff <(echo "$owned") <(echo "$present") | grep '^[<>]' | head -5)"

pkg --purge tavro
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o ! -type d -print)
[ -z "$left" ] || fail "left after removal: $left"
echo "upgrade check: 0.0.1 -> $version in place, man pages and completion work, nothing left behind"
