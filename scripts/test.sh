#!/usr/bin/env bash
# Installs what is missing, checks that no include runs up a layer, builds
# everything and runs every test: the normal build with all layers, then the
# engine's and the application layer's tests under AddressSanitizer+UBSan
# (with clang, which also builds every fuzz target), then the same tests
# under ThreadSanitizer.
#
#   VEXA_WERROR=ON          warnings are errors (CI)
#   VEXA_SKIP_SANITIZERS=1  only the normal build, for a quick local round
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

werror=${VEXA_WERROR:-OFF}
jobs=${VEXA_JOBS:-2}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/runtime-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Clones in other folders reuse the same cache entries.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

step() { printf '\n== %s (%s)\n' "$*" "$(date +%T)" >&2; }

run_ctest() {
  # Widget and GL tests need a display: one Xvfb for the whole run.
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" -j"$jobs" --output-on-failure --timeout 600 "${@:2}"
}

step "layering: no include runs up a layer"
python3 scripts/check_layers.py

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_WERROR="$werror" >/dev/null
cmake --build build -j"$jobs"
step "tests"
run_ctest build

if [ "${VEXA_SKIP_SANITIZERS:-0}" != 1 ]; then
  step "engine and application layer under AddressSanitizer + UBSan (clang), fuzz targets"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVEXA_ENGINE_ONLY=OFF -DVEXA_ASAN=ON -DVEXA_FUZZ=ON -DVEXA_WERROR="$werror" >/dev/null
  cmake --build build-asan -j"$jobs" --target sanitizer_checks
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
    run_ctest build-asan -L '^(engine|platform|content|store|download|microblog)$'

  step "the download queue's and the player's hand-overs in windows under AddressSanitizer"
  # Qt, Mesa and fontconfig keep allocations for the life of the process, so
  # leak reports are off here; use after free, overflows and UB still stop.
  cmake --build build-asan -j"$jobs" --target ui_tests player_tests
  # The player's hand-over stress runs longer here, where a use after free
  # stops it.
  VEXA_HANDOVER_ROUNDS=${VEXA_HANDOVER_ROUNDS:-100} \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest build-asan -L '^ui$' -R '^(Offline\.|GLViewController\.|PlayerScreenTest\.)'

  step "engine and application layer under ThreadSanitizer"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVEXA_ENGINE_ONLY=OFF -DVEXA_TSAN=ON -DVEXA_WERROR="$werror" >/dev/null
  cmake --build build-tsan -j"$jobs" --target sanitizer_checks
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    run_ctest build-tsan -L '^(engine|platform|content|store|download|microblog)$'
fi
step "all tests passed"
