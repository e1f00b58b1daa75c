#!/usr/bin/env bash
# Playback benchmark: vexa-play --headless against mpv with null outputs on
# the same clips, in one run. Prints CPU seconds (user+sys), peak RSS, frames
# skipped and the time to the first frame.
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
