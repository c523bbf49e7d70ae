#!/usr/bin/env bash
# The install script against a loopback HTTP server serving a release folder made from dist/:
# a fresh install, an upgrade over an older program, and the failures that must leave the older
# program as it was and nothing half-installed (a corrupted tarball, a partial one, a tarball
# SHA256SUMS does not list, a failed download, an architecture without a build), each saying what
# failed. Run with dash, the plainest POSIX shell at hand.
# Usage: packaging/check-install.sh DIST VERSION
set -euo pipefail
dist=$(cd "$1" && pwd)
version=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

# The release: the install script and what it fetches, as scripts/package puts them in dist/.
release="$work/release/$version"
mkdir -p "$release"
cp "$dist/install.sh" "$dist/SHA256SUMS" "$dist"/tavro_"${version}"_linux_*.tar.gz "$release/"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/release" >"$work/server.out" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.out" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the loopback server did not start"; cat "$work/server.out"; exit 1; }
url="http://127.0.0.1:$port/{version}"

failures=0
# run NAME WANT_CODE PATTERN [VAR=VALUE...]: the script from the release, with a home of its own.
run() {
  local name=$1 want=$2 pattern=$3 code=0
  shift 3
  env -i HOME="$work/home" PATH="${FAKE_PATH:-}/usr/bin:/bin" TAVRO_RELEASE_URL="$url" "$@" \
    dash "$release/install.sh" >"$work/out" 2>&1 || code=$?
  if [ "$code" != "$want" ] || ! grep -q -- "$pattern" "$work/out"; then
    echo "FAIL $name: exit $code (want $want), output:"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
    return 1
  fi
  echo "ok   $name"
}
installed="$work/home/.local/bin/tavro"
# Nothing but the program in the folder: no staged copy left behind.
clean() {
  local left
  left=$(find "$work/home/.local/bin" -mindepth 1 ! -name tavro)
  [ -z "$left" ] || { echo "FAIL $1: left behind: $left"; failures=$((failures + 1)); }
}
unchanged() {  # NAME: the older program is still the one installed
  if ! cmp -s "$installed" "$work/older"; then echo "FAIL $1: the installed program changed"; failures=$((failures + 1)); fi
  clean "$1"
}

mkdir -p "$work/home"
run "fresh install" 0 "Installed tavro v$version to $work/home/.local/bin/tavro" && clean "fresh install"
grep -q "is not on your PATH" "$work/out" || { echo "FAIL fresh install: no PATH advice"; failures=$((failures + 1)); }
"$installed" --version | grep -q "tavro v$version" || { echo "FAIL the installed program does not run"; failures=$((failures + 1)); }
run "on PATH: no advice" 0 "Installed" PATH="$work/home/.local/bin:/usr/bin:/bin" || true
if grep -q "not on your PATH" "$work/out"; then echo "FAIL advice given although on PATH"; failures=$((failures + 1)); fi

# An older program to upgrade from.
printf '#!/bin/sh\necho "tavro v0.0.1"\n' >"$installed"
run "upgrade" 0 "Installed tavro v$version" && clean "upgrade"
cmp -s "$installed" <(tar -xzOf "$release/tavro_${version}_linux_amd64.tar.gz" --wildcards '*/bin/tavro') ||
  { echo "FAIL upgrade: the program is not the tarball's"; failures=$((failures + 1)); }

printf '#!/bin/sh\necho "tavro v0.0.1"\n' >"$installed"
cp "$installed" "$work/older"
tarball="$release/tavro_${version}_linux_amd64.tar.gz"
cp "$tarball" "$work/good.tar.gz"

# A corrupted tarball: one byte changed.
python3 - "$tarball" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
b[len(b) // 2] ^= 0xFF
open(p, "wb").write(bytes(b))
PY
run "corrupted download" 1 "is damaged or incomplete" && unchanged "corrupted download"
grep -q "nothing was installed" "$work/out" || { echo "FAIL corrupted download: not said"; failures=$((failures + 1)); }
# A partial tarball: the first half only.
head -c $(($(stat -c %s "$work/good.tar.gz") / 2)) "$work/good.tar.gz" >"$tarball"
run "partial download" 1 "is damaged or incomplete" && unchanged "partial download"
cp "$work/good.tar.gz" "$tarball"

# SHA256SUMS without the tarball's line.
cp "$release/SHA256SUMS" "$work/sums"
grep -v linux_amd64 "$work/sums" >"$release/SHA256SUMS"
run "unlisted tarball" 1 "SHA256SUMS does not list tavro_${version}_linux_amd64.tar.gz" && unchanged "unlisted tarball"
cp "$work/sums" "$release/SHA256SUMS"

# A failed download: a version the release address does not have.
run "failed download" 1 "could not download http://127.0.0.1:$port/0.0.0/tavro_0.0.0_linux_amd64.tar.gz" \
  TAVRO_VERSION=0.0.0 && unchanged "failed download"

# Another architecture, through a uname that says so.
mkdir -p "$work/fake"
printf '#!/bin/sh\ncase "$1" in -m) echo riscv64 ;; *) echo Linux ;; esac\n' >"$work/fake/uname"
chmod +x "$work/fake/uname"
FAKE_PATH="$work/fake:" run "no build for the architecture" 1 \
  "there is no tavro build for this machine's architecture (riscv64)" && unchanged "no build for the architecture"

# A prefix given.
run "--prefix" 0 "Installed tavro v$version to $work/opt/bin/tavro" TAVRO_INSTALL_PREFIX="$work/opt" || true

[ "$failures" -eq 0 ] || { echo "$failures check(s) of the install script failed"; exit 1; }
echo "the install script passed"
