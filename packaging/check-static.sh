#!/usr/bin/env bash
# The released Linux binary where users run it, not where it was built: alone in an empty root
# folder that holds only /etc/hosts, /etc/resolv.conf and a CA bundle (no C library, no NSS
# modules, nothing of this Debian), it signs in, creates an app and deploys a folder to the emulator
# over HTTPS by host name. Once with the bundle at Alpine's path, once at RHEL's, once with none
# (the error names the places looked at). With a QEMU user emulator given, the binary is another
# architecture's, run under it inside the same kind of root.
# Usage: packaging/check-static.sh TAVRO_BINARY EMULATOR_BINARY [QEMU_USER_STATIC]
set -euo pipefail
binary=$(realpath "$1")
emulator_bin=$(realpath "$2")
qemu=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")/.." && pwd)

if [ -n "$(readelf -d "$binary" | grep NEEDED || true)" ]; then
  echo "FAIL $binary has dynamic dependencies:"
  readelf -d "$binary" | grep NEEDED
  exit 1
fi
readelf -h "$binary" | grep -q 'DYN (Position-Independent Executable' ||
  { echo "FAIL $binary is not position-independent (no address randomisation)"; exit 1; }

work=$(mktemp -d)
emulator=""
trap '[ -z "$emulator" ] || kill "$emulator" 2>/dev/null || true; rm -rf "$work"' EXIT

# A CA of the test's own and a server certificate for the host name the journey uses.
host=tavro.test
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=tavro test CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$host" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$host" >"$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null

"$emulator_bin" --listen 127.0.0.1:0 --data "$work/data" --speed 50 --tls "$work/server.pem" "$work/server.key" \
  >"$work/emulator.out" 2>&1 &
emulator=$!
for _ in $(seq 100); do grep -q TAVROHUB_TOKEN "$work/emulator.out" 2>/dev/null && break; sleep 0.1; done
eval "$(grep '^export' "$work/emulator.out")"
port=${TAVROHUB_API_URL##*:}
url="https://$host:$port"

# An empty root: the binary, the files named above, a folder to deploy and a place for the
# configuration. Entered with chroot as root, else in a user namespace of our own.
chroot=$(PATH="$PATH:/usr/sbin:/sbin" command -v chroot)
enter=("$chroot")
[ "$(id -u)" -eq 0 ] || enter=("$(command -v unshare)" --map-root-user "$chroot")
make_root() {  # ROOT CA_PATH(or "")
  local root=$1
  mkdir -p "$root/bin" "$root/etc" "$root/tmp" "$root/site"
  cp "$binary" "$root/bin/tavro"
  [ -z "$qemu" ] || cp "$qemu" "$root/bin/qemu"
  printf '127.0.0.1 localhost\n127.0.0.1 %s\n' "$host" >"$root/etc/hosts"
  printf 'nameserver 127.0.0.1\n' >"$root/etc/resolv.conf"
  if [ -n "$2" ]; then
    mkdir -p "$root/$(dirname "$2")"
    cp "$work/ca.pem" "$root/$2"
  fi
  cp -r "$here/examples/hello-site/." "$root/site/"
}

failures=0
# run_in ROOT NAME WANT_CODE PATTERN ARGS...: runs the binary inside ROOT with an empty environment
# but for the journey's variables; checks its exit code and that its output holds PATTERN.
run_in() {  # ROOT NAME WANT PATTERN ARGS...
  local root=$1 name=$2 want=$3 pattern=$4
  shift 4
  local code=0 run=(/bin/tavro)
  [ -z "$qemu" ] || run=(/bin/qemu /bin/tavro)
  timeout 300 env -i HOME=/tmp TAVROHUB_API_URL="$url" TAVROHUB_LANG=en TAVROHUB_CONFIG=/tmp/config.json \
    PATH=/bin "${enter[@]}" "$root" "${run[@]}" "$@" </dev/null >"$work/out" 2>&1 || code=$?
  if [ "$code" != "$want" ] || ! grep -q -- "$pattern" "$work/out"; then
    echo "FAIL $name: exit $code (want $want), output:"
    sed 's/^/  /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

for layout in "alpine:etc/ssl/cert.pem" "rhel:etc/pki/tls/certs/ca-bundle.crt"; do
  label=${layout%%:*}
  root="$work/root-$label"
  make_root "$root" "${layout#*:}"
  run_in "$root" "$label: version" 0 "tavro v" --version
  run_in "$root" "$label: login over HTTPS by host name" 0 "Signed in as" login --token "$TAVROHUB_TOKEN"
  run_in "$root" "$label: apps create" 0 "web-$label" apps create "web-$label"
  run_in "$root" "$label: deploy a folder" 0 "The app is live at" deploy --app "web-$label" --dir /site
done
root="$work/root-none"
make_root "$root" ""
run_in "$root" "no CA bundle: the places looked at" 1 \
  "no trusted certificates found (looked at /etc/ssl/certs/ca-certificates.crt, .*/etc/ssl/cert.pem" \
  login --token "$TAVROHUB_TOKEN"

[ "$failures" -eq 0 ] || { echo "$failures step(s) of the static journey failed"; exit 1; }
echo "the static journey passed$([ -z "$qemu" ] || echo " under $(basename "$qemu")")"
