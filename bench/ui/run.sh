#!/bin/bash
# The player's figures in a window under Xvfb, beside vexa-play --headless and
# mpv playing into a window on the same display.
#   bash bench/ui/run.sh [build dir] [seconds of playback per CPU figure, default 60]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
bench="$build/bench/ui/player_window_bench"
play="$build/tools/vexa-play/vexa-play"
demo="$build/tools/demo-service/vexa-demo-service"
for tool in "$bench" "$play" "$demo"; do
  [ -x "$tool" ] || { echo "build $tool first" >&2; exit 2; }
done
work=$(mktemp -d /tmp/vexa-ui-bench-XXXXXX)
cleanup() { [ -n "${demo_pid:-}" ] && kill "$demo_pid" 2>/dev/null; [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-root} SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb
export TMPDIR="$work"  # the bench's copies of web playlists go with the rest
mkdir -p "$XDG_RUNTIME_DIR"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 & xvfb_pid=$!
export DISPLAY=$display
sleep 1

gen() { ffmpeg -v error -y -f lavfi -i "testsrc2=size=$1:rate=$2" -f lavfi -i sine=frequency=440:sample_rate=44100 \
        -t "$3" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -ac 2 "$4"; }
gen 1280x720 25 $((seconds + 10)) "$work/clip720.ts"
gen 1920x1080 25 $((seconds + 10)) "$work/clip1080.ts"
gen 1280x720 60 20 "$work/clip720p60.ts"
ffmpeg -v error -y -i "$work/clip720.ts" -c copy -f hls -hls_time 4 -hls_list_size 0 -hls_playlist_type vod "$work/local.m3u8"

port=$((18100 + RANDOM % 800))
"$demo" --port "$port" --data "$work/demo" > "$work/demo.log" 2>&1 & demo_pid=$!
for _ in $(seq 1 120); do curl -sf "http://127.0.0.1:$port/" >/dev/null 2>&1 && break; sleep 0.5; done
served="http://127.0.0.1:$port/media/demo.m3u8"

echo "== first picture on screen"
"$bench" first-frame "$work/clip720.ts" "$work/local.m3u8" "$served"
echo "== pacing"
"$bench" pacing "$work/clip720.ts" 15
"$bench" pacing "$work/clip720p60.ts" 15
echo "== GUI event loop stalls"
"$bench" stalls "$work/clip720.ts"
"$bench" stalls "$served"
"$bench" open-in-window "$work/clip720.ts" 6
"$bench" open-in-window "$served" 6
echo "== idle CPU while paused"
"$bench" paused "$work/clip720.ts" 10
echo "== CPU for $seconds s of playback"
cpu_of() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f", $1 + $2}'; }
for clip in clip720 clip1080; do
  "$bench" cpu "$work/$clip.ts" "$seconds"
  echo "vexa-play --headless $clip: cpu=$(cpu_of "$play" --headless --quit-after "$seconds" "$work/$clip.ts") s"
  echo "vexa-play window $clip: cpu=$(cpu_of "$play" --quit-after "$seconds" "$work/$clip.ts") s"
  echo "mpv window $clip: cpu=$(cpu_of mpv --no-config --vo=gpu --gpu-context=x11egl --ao=null --hwdec=no --length="$seconds" "$work/$clip.ts") s"
done
