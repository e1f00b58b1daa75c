#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the bundled demo
# service: the service starts in the background (once: a demo service already
# answering on the port is used as it is), the application window runs against
# it (without a display, the headless player plays the sample playlist), and
# the service stops when the front end exits.
#
#   VEXA_DEMO_PORT   port of the service (default 8090, the application's default host)
#   VEXA_DEMO_DATA   its data folder; keeps the generated media and what
#                    clients posted (default ~/.cache/vexa-demo)
# Further arguments go to the front end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs here; scripts/test.sh builds the tests and benchmarks.
cmake --build build -j"${VEXA_JOBS:-2}" --target vexavideo vexa-play vexa-download vexa-demo-service

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Without a sound card the engine falls back to SDL's dummy audio driver.

port=${VEXA_DEMO_PORT:-8090}
data=${VEXA_DEMO_DATA:-$HOME/.cache/vexa-demo}
base="http://127.0.0.1:$port"
service=""
scratch=""

stop_service() {
  if [ -n "$service" ]; then
    kill "$service" 2>/dev/null || true
    wait "$service" 2>/dev/null || true
    service=""
  fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap stop_service EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

is_demo_service() { curl -fs --max-time 2 "$base/" 2>/dev/null | grep -q '"vexa-demo-service"'; }

if is_demo_service; then
  echo "demo service already running at $base; using it" >&2
else
  echo "starting the demo service at $base (data in $data; the first start generates the sample media)" >&2
  mkdir -p "$data"
  build/tools/demo-service/vexa-demo-service --port "$port" --data "$data" --quiet &
  service=$!
  for _ in $(seq 1 1800); do
    is_demo_service && break
    if ! kill -0 "$service" 2>/dev/null; then
      echo "the demo service did not start" >&2
      service=""
      exit 1
    fi
    sleep 0.1
  done
  is_demo_service || { echo "the demo service did not come up within 3 minutes" >&2; exit 1; }
fi
export VEXA_SERVICE_HOST="$base"

headless=()
if [ -z "${DISPLAY:-}" ] && [ ! -e /dev/snd ]; then headless=(--headless); fi

if [ -x build/ui/shell/vexavideo ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  build/ui/shell/vexavideo "$@"
elif [ -x build/tools/vexa-play/vexa-play ]; then
  if [ -x build/ui/shell/vexavideo ]; then
    echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): the application needs one; playing with vexa-play instead" >&2
  fi
  echo "playing $base/media/demo.m3u8 with vexa-play" >&2
  rc=0
  build/tools/vexa-play/vexa-play "${headless[@]}" "$@" "$base/media/demo.m3u8" || rc=$?
  if [ "$rc" = 1 ]; then
    # A vexa-play without playlist support cannot open it: play one clip directly.
    echo "vexa-play cannot open playlists yet; playing $base/media/a/clip.mp4" >&2
    build/tools/vexa-play/vexa-play "${headless[@]}" "$@" "$base/media/a/clip.mp4"
  elif [ "$rc" != 0 ]; then
    exit "$rc"
  fi
elif [ -x build/tools/vexa-download/vexa-download ]; then
  scratch=$(mktemp -d)
  echo "downloading $base/media/demo.m3u8 with vexa-download into $scratch" >&2
  build/tools/vexa-download/vexa-download "$@" "$base/media/demo.m3u8" "$scratch/job"
  ls -l "$scratch/job"
else
  echo "no front end is built yet; a tour of the demo service's endpoints:" >&2
  curl -fs "$base/" | python3 -c 'import json,sys; [print(u) for u in json.load(sys.stdin)["samples"]]' |
    while read -r url; do
      printf '\n== %s\n' "$url"
      curl -fs --max-time 10 "$url" | head -c 600 | tr -c '[:print:]\n' '.' || true
      echo
    done
fi
