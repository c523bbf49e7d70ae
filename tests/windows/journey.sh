#!/usr/bin/env bash
# The Windows client under wine against the Linux emulator: sign in (also through the hidden prompt
# on a pseudo-terminal, and Ctrl-C at it), create, link, deploy a folder (with a file large enough
# for the progress bar), logs, deployments, rollback, and faults (no connection, an unsigned
# certificate).
# Usage: tests/windows/journey.sh BUILD_WIN BUILD_LINUX   (wine's environment already set)
set -euo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64

work=$(mktemp -d)
trap 'kill "$emulator" 2>/dev/null || true; rm -rf "$work"' EXIT
"$linux/tavro-emulator" --listen 127.0.0.1:0 --state "$work/state.json" --data "$work/data" --speed 8 \
  >"$work/emulator.out" 2>&1 &
emulator=$!
for _ in $(seq 50); do grep -q TAVROHUB_TOKEN "$work/emulator.out" 2>/dev/null && break; sleep 0.1; done
eval "$(grep '^export' "$work/emulator.out")"
# wine sees the Linux root as drive Z:.
TAVROHUB_CONFIG="Z:$(echo "$work" | tr / '\\')\\config.json"
export TAVROHUB_CONFIG TAVROHUB_LANG=en

failures=0
# step NAME WANT_CODE PATTERN ARGS...: runs tavro.exe, checks its exit code and that the output
# (both streams, CR removed) holds PATTERN.
step() {
  local name=$1 want=$2 pattern=$3
  shift 3
  local code=0
  timeout 120 "$wine" "$win/tavro.exe" "$@" </dev/null >"$work/out" 2>&1 || code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  if [ "$code" != "$want" ] || ! grep -q -- "$pattern" "$work/out.txt"; then
    echo "FAIL $name: exit $code (want $want), output:"
    sed 's/^/  /' "$work/out.txt"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

step "version" 0 "tavro v" --version
step "login" 0 "Signed in as" login --token "$TAVROHUB_TOKEN"
step "whoami" 0 "dev@example.test" whoami
# The hidden prompt and Ctrl-C at it, on a pseudo-terminal (wine's console on a terminal).
prompt() {
  local name=$1 want=$2 typed=$3 config=$4 code=0
  TAVROHUB_CONFIG="Z:$(echo "$work/$config" | tr / '\\')" timeout 120 python3 "$here/tests/windows/pty_run.py" \
    "API token" "$typed" "$wine" "$win/tavro.exe" login >"$work/out" 2>&1 || code=$?
  tr -d '\r' <"$work/out" >"$work/out.txt"
  if [ "$code" != "$want" ]; then
    echo "FAIL $name: exit $code (want $want), output:"
    sed 's/^/  /' "$work/out.txt"
    failures=$((failures + 1))
    return 1
  fi
}
if prompt "hidden prompt" 0 "$TAVROHUB_TOKEN\\r" prompted.json; then
  if grep -q "Signed in as" "$work/out.txt" && ! grep -q "$TAVROHUB_TOKEN" "$work/out.txt" &&
    grep -q "$TAVROHUB_TOKEN" "$work/prompted.json"; then echo "ok   hidden prompt"; else
    echo "FAIL hidden prompt: the token was shown or not saved"; failures=$((failures + 1)); fi
fi
if prompt "Ctrl-C at the prompt" 130 '\x03' cancelled.json; then
  if grep -q "Canceled." "$work/out.txt" && [ ! -e "$work/cancelled.json" ]; then echo "ok   Ctrl-C at the prompt"
  else echo "FAIL Ctrl-C at the prompt: no Canceled. or a file was written"; failures=$((failures + 1)); fi
fi
step "apps create" 0 "hello-site" apps create hello-site
cp -r "$here/examples/hello-site" "$work/hello-site"
head -c 2000000 /dev/urandom >"$work/hello-site/photo.bin"
cd "$work/hello-site"
step "link" 0 "hello-site" link hello-site
step "dry run" 0 "photo.bin" deploy --dry-run --show-ignored
step "deploy" 0 "The app is live at" deploy
step "watch an ended deployment" 0 "Done. The app is live at" watch
step "a watch timeout" 1 "Follow it with: tavro watch hello-site -d" deploy --timeout 1ms
step "apps info" 0 "hello-site" apps info
step "logs" 0 "" logs -n 5
step "deployments" 0 "live" deployments
# logs -f follows until stopped: lines must arrive while it runs (timeout ends it with 124).
timeout 10 "$wine" "$win/tavro.exe" logs -f </dev/null >"$work/follow" 2>&1 || true
if grep -q " GET /" "$work/follow"; then echo "ok   logs -f"; else
  echo "FAIL logs -f: no line arrived"; failures=$((failures + 1)); fi
step "deploy again" 0 "The app is live at" deploy
step "env set" 0 "saved" env set "GREETING=hello world" --no-apply
step "env pull" 0 'GREETING="hello world"' env pull -
step "completion of app names" 0 "hello-site" __complete -- logs -a h
step "rollback" 0 "live" rollback
step "a missing app" 1 "" apps info no-such-app
step "an unknown command" 2 "unknown command" nope
TAVROHUB_API_URL=http://127.0.0.1:1 step "no connection" 1 "Couldn't connect to server" whoami

# TLS is always verified: a server whose certificate nobody signed is refused (wine reports it as
# "SSL connect error" where Windows names the certificate).
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1
tls_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
openssl s_server -quiet -accept "127.0.0.1:$tls_port" -cert "$work/cert.pem" -key "$work/key.pem" -www \
  </dev/null >/dev/null 2>&1 &
tls_server=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null && break; sleep 0.1; done
TAVROHUB_API_URL=https://localhost:$tls_port step "an unsigned certificate" 1 "cannot reach the API at https://localhost:$tls_port: SSL" whoami
kill "$tls_server" 2>/dev/null || true

[ "$failures" -eq 0 ] || { echo "$failures step(s) failed"; exit 1; }
echo "windows journey: all steps passed"
