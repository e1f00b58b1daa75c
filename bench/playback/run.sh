#!/usr/bin/env bash
# Playback benchmark: vexa-play --headless against mpv with null outputs on
# the same clips, in one run. Prints CPU seconds (user+sys), peak RSS, frames
# skipped, the time to the first frame, the wake-ups per second while paused
# (context switches of all threads) and the playlist seek latency (request to
# the first picture at the target, and how far from the target it lands).
#
#   bash bench/playback/run.sh [build folder]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
play="$build/tools/vexa-play/vexa-play"
[ -x "$play" ] || { echo "build vexa-play first ($play)" >&2; exit 2; }
work=$(mktemp -d /tmp/vexa-playback-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

make_clip() {  # name width height seconds
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=$2x$3:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$4" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -ac 2 -b:a 128k "$work/$1"
}

# Runs a command under GNU time; prints "cpu_s rss_kib wall_s".
measure() {
  local out="$work/time.txt"
  /usr/bin/time -f "%U %S %M %e" -o "$out" "$@" > "$work/stdout.txt" 2>/dev/null || true
  awk '{ printf "%.2f %d %.2f\n", $1 + $2, $3, $4 }' "$out"
}

echo "generating clips..." >&2
make_clip clip720.mp4 1280 720 60
make_clip clip1080.mp4 1920 1080 60

printf '%-34s %8s %10s %8s %8s\n' "run" "cpu_s" "rss_kib" "wall_s" "skipped"
for clip in clip720.mp4 clip1080.mp4; do
  read -r cpu rss wall < <(measure "$play" --headless "$work/$clip")
  skipped=$(sed -n 's/.*skipped=\([0-9]*\).*/\1/p' "$work/stdout.txt")
  printf '%-34s %8s %10s %8s %8s\n' "vexa-play $clip" "$cpu" "$rss" "$wall" "${skipped:-?}"
  read -r cpu rss wall < <(measure mpv --no-config --vo=null --ao=null --really-quiet "$work/$clip")
  printf '%-34s %8s %10s %8s %8s\n' "mpv $clip" "$cpu" "$rss" "$wall" "-"
done

# Time to the first frame: the whole process, open to first picture.
read -r cpu rss wall < <(measure "$play" --headless --frames 1 "$work/clip720.mp4")
printf '%-34s %8s %10s %8s\n' "vexa-play first frame (720p)" "$cpu" "$rss" "$wall"
read -r cpu rss wall < <(measure mpv --no-config --vo=null --ao=null --really-quiet --frames=1 "$work/clip720.mp4")
printf '%-34s %8s %10s %8s\n' "mpv first frame (720p)" "$cpu" "$rss" "$wall"

# Wake-ups while paused: context switches of every thread over 5 s, from 3 s
# after the start (paused from the first second on).
wakeups() {  # pid
  local sum_a sum_b
  sum_a=$(cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s+=$2} END {print s+0}')
  sleep 5
  sum_b=$(cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s+=$2} END {print s+0}')
  echo "scale=1; ($sum_b - $sum_a) / 5" | bc
}
"$play" --headless --pause-at 1:60 "$work/clip720.mp4" > /dev/null 2>&1 &
pid=$!; sleep 3; w=$(wakeups $pid); kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
printf '%-34s %8s\n' "vexa-play paused wake-ups/s" "$w"
mpv --no-config --vo=null --ao=null --really-quiet --pause "$work/clip720.mp4" > /dev/null 2>&1 &
pid=$!; sleep 3; w=$(wakeups $pid); kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
printf '%-34s %8s\n' "mpv paused wake-ups/s" "$w"

# Playlist seek latency: a 30 s 720p stream in 4 s entries served over HTTP
# on the loopback, both players seeking to the same targets.
seek_bench="$build/bench/playback/seek_latency_bench"
if [ -x "$seek_bench" ]; then
  mkdir -p "$work/hls" "$work/job"
  ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=sample_rate=44100 -t 30 \
    -c:v libx264 -preset veryfast -g 50 -c:a aac -ac 2 -f hls -hls_time 4 -hls_list_size 0 -hls_playlist_type vod \
    -hls_segment_filename "$work/hls/seg%d.ts" "$work/hls/index.m3u8"
  port=$((20000 + RANDOM % 20000))
  (cd "$work/hls" && exec python3 -m http.server "$port" --bind 127.0.0.1 > /dev/null 2>&1) &
  server=$!
  sleep 1
  sed "s#^seg#http://127.0.0.1:$port/seg#" "$work/hls/index.m3u8" > "$work/job/1.m3u8"
  "$seek_bench" "$work/job/1.m3u8" 15 | tail -n 1
  rm -f "$work/job/"*.mav "$work/job/desc"
  python3 bench/playback/mpv_seek.py "$work/job/1.m3u8" 15 | tail -n 1
  kill $server 2>/dev/null || true
fi
