#!/bin/sh
# Installs tavro, the command-line client of the ferrowave application platform, for this user:
#   curl -fsSL <release address>/install.sh | sh
#   sh install.sh [--prefix DIR] [--version VERSION]
# It finds this machine's architecture, fetches the Linux tarball and SHA256SUMS from the release
# address, checks the tarball against its checksum and puts tavro in DIR/bin (default
# ~/.local/bin). Nothing is changed until every check has passed, and the program is replaced in
# one step, so a failure leaves whatever was installed before as it was.
# Settings: TAVRO_VERSION, TAVRO_RELEASE_URL ("{version}" in it is replaced), TAVRO_INSTALL_PREFIX.
set -eu

version=${TAVRO_VERSION:-@VERSION@}
default_release='https://downloads.ferrowave.com/tavro/{version}'
release=${TAVRO_RELEASE_URL:-$default_release}
prefix=${TAVRO_INSTALL_PREFIX:-${HOME:-}/.local}

say() { printf '%s\n' "$*" >&2; }
die() {
  say "tavro install: $*"
  exit 1
}

while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || die "--prefix needs a folder"; prefix=$2; shift 2 ;;
    --prefix=*) prefix=${1#--prefix=}; shift ;;
    --version) [ $# -ge 2 ] || die "--version needs a version"; version=$2; shift 2 ;;
    --version=*) version=${1#--version=}; shift ;;
    -h | --help) sed -n '2,9p' "$0" 2>/dev/null | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) die "unknown argument: $1 (use --prefix DIR or --version VERSION)" ;;
  esac
done
[ -n "$prefix" ] || die "no folder to install into: set HOME or use --prefix DIR"
case $version in
  *[!0-9A-Za-z.+~-]* | "") die "not a version: $version" ;;
esac

case $(uname -s) in
  Linux) ;;
  *) die "this script installs the Linux builds; on $(uname -s) use the release's other packages" ;;
esac
machine=$(uname -m)
case $machine in
  x86_64 | amd64) arch=amd64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) die "there is no tavro build for this machine's architecture ($machine); there are builds for x86_64 and aarch64" ;;
esac

base=$(printf '%s' "$release" | sed "s|{version}|$version|g")
tarball="tavro_${version}_linux_${arch}.tar.gz"

if command -v curl >/dev/null 2>&1; then
  fetch() { curl -fsSLg --proto '=https,http' --retry 2 -o "$2" "$1"; }
elif command -v wget >/dev/null 2>&1; then
  fetch() { wget -q -O "$2" "$1"; }
else
  die "neither curl nor wget is installed: install one of them and run this again"
fi
if command -v sha256sum >/dev/null 2>&1; then
  digest() { sha256sum "$1" | cut -d' ' -f1; }
elif command -v shasum >/dev/null 2>&1; then
  digest() { shasum -a 256 "$1" | cut -d' ' -f1; }
else
  die "no sha256sum or shasum to check the download with"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavro-install.XXXXXX") || die "cannot make a temporary folder"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

say "Downloading $base/$tarball"
fetch "$base/$tarball" "$work/$tarball" || die "could not download $base/$tarball"
fetch "$base/SHA256SUMS" "$work/SHA256SUMS" || die "could not download $base/SHA256SUMS"
want=$(awk -v f="$tarball" '$2 == f || $2 == "*" f { print $1; exit }' "$work/SHA256SUMS")
[ -n "$want" ] || die "SHA256SUMS does not list $tarball"
got=$(digest "$work/$tarball")
[ "$got" = "$want" ] || die "the download of $tarball is damaged or incomplete (its SHA-256 is $got, SHA256SUMS says $want); nothing was installed"

mkdir "$work/unpacked"
tar -xzf "$work/$tarball" -C "$work/unpacked" || die "cannot unpack $tarball"
program=$(find "$work/unpacked" -type f -path '*/bin/tavro' | head -n 1)
[ -n "$program" ] || die "$tarball holds no bin/tavro"
"$program" --version >/dev/null 2>&1 || die "the downloaded tavro does not run on this machine"

bindir="$prefix/bin"
mkdir -p "$bindir" || die "cannot create $bindir"
# Copied beside its place, then renamed over it: the old program stays whole until the new one is.
staged="$bindir/.tavro.new.$$"
trap 'rm -rf "$work" "$staged"' EXIT
cp "$program" "$staged" || die "cannot write to $bindir"
chmod 755 "$staged"
mv -f "$staged" "$bindir/tavro" || die "cannot replace $bindir/tavro"

say "Installed $("$bindir/tavro" --version) to $bindir/tavro"
case ":${PATH:-}:" in
  *":$bindir:"*) ;;
  *)
    say "$bindir is not on your PATH. Add it, for example with:"
    say "  echo 'export PATH=\"$bindir:\$PATH\"' >> ~/.profile"
    say "then open a new terminal (or run: export PATH=\"$bindir:\$PATH\")."
    ;;
esac
