#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the application need.
# Packages already present are skipped, so a second run costs a few seconds.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache git clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6opengl6-dev libsdl2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libsqlite3-dev libcurl4-openssl-dev libexpat1-dev nlohmann-json3-dev zlib1g-dev libssl-dev
  libcpp-httplib-dev libsecret-1-dev libmpv-dev
  xvfb xauth libgl1-mesa-dri libegl-mesa0 fonts-wqy-microhei
  ffmpeg mpv curl python3 procps dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
