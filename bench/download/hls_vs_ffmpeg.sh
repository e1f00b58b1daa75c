#!/usr/bin/env bash
# HLS download benchmark: vexa-download against `ffmpeg -c copy` on the same
# streams in one run: MPEG-TS parts, fMP4 parts behind an initialisation
# section, and a master playlist of three variants (the tool told to keep
# the 360-line one, ffmpeg its matching program). The streams are served
# from loopback by Python's http.server. Prints CPU seconds (user+sys),
# peak RSS and wall seconds per run.
#
#   bash bench/download/hls_vs_ffmpeg.sh [build folder]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
download="$build/tools/vexa-download/vexa-download"
[ -x "$download" ] || { echo "build vexa-download first ($download)" >&2; exit 2; }
work=$(mktemp -d /tmp/vexa-hls-bench-XXXXXX)
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

make_stream() {  # folder size seconds type
  mkdir -p "$work/web/$1"
  local ext=ts
  [ "$4" = fmp4 ] && ext=m4s
  ffmpeg -nostdin -y -v error -f lavfi -i "testsrc2=size=$2:rate=25" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100" -t "$3" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -ac 2 -b:a 128k \
    -f hls -hls_time 4 -hls_list_size 0 -hls_playlist_type vod -hls_segment_type "$4" \
    -hls_segment_filename "$work/web/$1/seg%d.$ext" "$work/web/$1/list.m3u8"
}

echo "generating streams..." >&2
make_stream ts 1280x720 60 mpegts
make_stream fmp4 1280x720 60 fmp4
make_stream v180 320x180 60 mpegts
make_stream v360 640x360 60 mpegts
make_stream v720 1280x720 60 mpegts
cat > "$work/web/master.m3u8" <<'LIST'
#EXTM3U
#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180
v180/list.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=1200000,RESOLUTION=640x360
v360/list.m3u8
#EXT-X-STREAM-INF:BANDWIDTH=3500000,RESOLUTION=1280x720
v720/list.m3u8
LIST

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/web" > /dev/null 2>&1 &
server_pid=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$port/master.m3u8" > /dev/null && break; sleep 0.1; done
base="http://127.0.0.1:$port"

# Runs a command under GNU time; prints "cpu_s rss_kib wall_s".
measure() {
  local out="$work/time.txt"
  /usr/bin/time -f "%U %S %M %e" -o "$out" "$@" > /dev/null 2>&1 || true
  awk '{ printf "%.2f %d %.2f\n", $1 + $2, $3, $4 }' "$out"
}

printf '%-40s %8s %10s %8s\n' "run" "cpu_s" "rss_kib" "wall_s"
row() {  # label command...
  local label=$1
  shift
  rm -rf "$work/out"
  mkdir -p "$work/out"
  read -r cpu rss wall < <(measure "$@")
  printf '%-40s %8s %10s %8s\n' "$label" "$cpu" "$rss" "$wall"
}
for stream in ts fmp4; do
  url="$base/$stream/list.m3u8"
  row "vexa-download $stream" "$download" --quiet "$url" "$work/out"
  row "ffmpeg -c copy $stream" ffmpeg -nostdin -y -v error -i "$url" -c copy -f mpegts "$work/out/all.ts"
done
row "vexa-download master --max-height 360" "$download" --quiet --max-height 360 "$base/master.m3u8" "$work/out"
row "ffmpeg -c copy master (program 1)" ffmpeg -nostdin -y -v error -i "$base/master.m3u8" -map 0:p:1 -c copy \
  -f mpegts "$work/out/all.ts"
