#!/usr/bin/env bash
# Makes another architecture's .deb and tarball from the amd64 ones that CPack built: the same
# manual pages, completion and documents (the build machine's programs drew them; they are the same
# for every architecture) around that architecture's program, stripped with its own tools.
# Usage: packaging/repack-arch.sh ARCH PROGRAM VERSION DIST   (ARCH as Debian names it: arm64)
set -euo pipefail
arch=$1
program=$(realpath "$2")
version=$3
dist=$(cd "$4" && pwd)
case $arch in
  arm64) strip=aarch64-linux-gnu-strip ;;
  *) echo "repack-arch.sh: no toolchain known for $arch"; exit 2 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The .deb: unpacked, the program replaced, the control file's architecture, size and checksums
# made anew, built again with files owned by root as dpkg-deb and CPack make them.
dpkg-deb -R "$dist/tavro_${version}_amd64.deb" "$work/deb"
"$strip" --strip-unneeded -o "$work/deb/usr/bin/tavro" "$program"
chmod 755 "$work/deb/usr/bin/tavro"
sed -i "s/^Architecture: .*/Architecture: $arch/" "$work/deb/DEBIAN/control"
size=$(du -sk --exclude=DEBIAN "$work/deb" | cut -f1)
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/deb/DEBIAN/control"
if [ -f "$work/deb/DEBIAN/md5sums" ]; then
  (cd "$work/deb" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
    >"$work/deb/DEBIAN/md5sums"
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(stat -c %Y "$dist/tavro_${version}_amd64.deb")} \
  dpkg-deb --root-owner-group -Zxz -b "$work/deb" "$dist/tavro_${version}_${arch}.deb" >/dev/null

# The tarball: the same layout (usr/… at its top) under the architecture's name.
mkdir "$work/tar"
tar -xzf "$dist/tavro_${version}_linux_amd64.tar.gz" -C "$work/tar"
inner=$(find "$work/tar" -type f -path '*/bin/tavro')
[ -n "$inner" ] || { echo "repack-arch.sh: the amd64 tarball holds no bin/tavro"; exit 1; }
"$strip" --strip-unneeded -o "$inner" "$program"
chmod 755 "$inner"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@${SOURCE_DATE_EPOCH:-0}" -C "$work/tar" -cf - $(ls -A "$work/tar") |
  gzip -9n >"$dist/tavro_${version}_linux_${arch}.tar.gz"
