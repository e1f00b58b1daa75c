#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system on the bundled demo
# service: the service starts in the background and stops when the front end
# exits. Until the desktop application exists this runs the most complete
# front end the tree has.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${VEXA_JOBS:-2}"

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ -x build/tools/demo-service/vexa-demo-service ]; then
  data=${VEXA_DEMO_DATA:-$HOME/.cache/vexa-demo}
  port=${VEXA_DEMO_PORT:-8787}
  build/tools/demo-service/vexa-demo-service --port "$port" --data "$data" &
  service=$!
  trap 'kill $service 2>/dev/null; wait $service 2>/dev/null' EXIT
  for _ in $(seq 1 600); do
    curl -fs "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
    sleep 0.1
  done
  export VEXA_DEMO_URL="http://127.0.0.1:$port"
fi

if [ -x build/app/vexavideo ]; then
  build/app/vexavideo "$@"
elif [ -x build/tools/vexa-play/vexa-play ] && [ -n "${VEXA_DEMO_URL:-}" ]; then
  build/tools/vexa-play/vexa-play "$VEXA_DEMO_URL/media/demo1/index.m3u8" "$@"
else
  echo "The engine is built; no front end exists yet. Run the tests with: bash scripts/test.sh" >&2
  build/tests/engine/engine_tests --gtest_brief=1
fi
