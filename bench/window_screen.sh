#!/usr/bin/env bash
# The whole window as its user sees it, from the process's start: Quorvix started on the photos
# folder of photos.zip and of photos.7z and on the photos folder on disk (bench/make-corpus.sh),
# each on its command line (ARCHIVE/FOLDER/), in an X server with a window manager,
# the window at 1400 x 1000, the screen taken every ~50 ms. A screen counts as complete when its
# number of colours reaches 95 % of the count it ends with. Each round visits each target twice
# in a fresh cache folder (first visit: nothing known; second: what the first left), rounds
# interleaved; medians and ranges. The window is closed with Ctrl+Q, as a user would.
#   bench/window_screen.sh [CORPUS-DIR] [ROUNDS]      TARGETS="photos.zip/photos/ photos": only those
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORPUS="${1:-/tmp/quorvix-corpus}"
ROUNDS="${2:-5}"
source "$ROOT/scripts/setup.sh"
quorvix_install_packages "${QUORVIX_PACKAGES[@]}" xvfb matchbox-window-manager x11-apps xdotool imagemagick
quorvix_build "$ROOT" "$ROOT/build/release" Release
[ -f "$CORPUS/MANIFEST.txt" ] || "$ROOT/bench/make-corpus.sh" "$CORPUS"
APP="${APP:-$ROOT/build/release/src/app/quorvix}"  # APP=...: another build of it (an A/B run)
WORK=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "work folder: $WORK"
SCREEN=":$((70 + RANDOM % 20))"
cleanup() {
  [ -n "${WM:-}" ] && kill "$WM" 2>/dev/null
  [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null
  [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb "$SCREEN" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
export DISPLAY="$SCREEN"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
: > "$WORK/empty.kbd"  # no key bindings of the window manager's own (it would take F11)
matchbox-window-manager -use_titlebar no -kbdconfig "$WORK/empty.kbd" >/dev/null 2>&1 &
WM=$!
sleep 0.5
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# visit TARGET CACHE SECONDS: prints when the screen was complete (seconds after the start).
visit() {
  local target=$1 cache=$2 seconds=$3 frames="$WORK/frames" start pid t
  rm -rf "$frames" && mkdir -p "$frames" "$cache"
  local file="${target%%.zip/*}"
  [ "$file" = "$target" ] || file="$file.zip"
  [ "${file%%.7z/*}" = "$file" ] || file="${file%%.7z/*}.7z"
  if [ -f "$file" ]; then cat "$file" >/dev/null; else cat "$file"/* >/dev/null; fi  # every visit reads from the page cache
  start=$(now_ms)
  XDG_CACHE_HOME="$cache" XDG_CONFIG_HOME="$cache/config" "$APP" "$target" >/dev/null 2>&1 &
  pid=$!
  local next=$start
  while [ $(( $(now_ms) - start )) -lt $(( seconds * 1000 )) ]; do
    t=$(now_ms)
    xwd -root -silent > "$frames/$(( t - start )).xwd"
    # One every 50 ms from the start (a screenshot itself takes some of that).
    next=$(( next + 50 ))
    t=$(now_ms)
    [ "$next" -gt "$t" ] && sleep "0.0$(printf '%02d' $(( next - t )))" || next=$t
  done
  xdotool key ctrl+q
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for frame in $(ls "$frames" | sort -n); do
    echo "${frame%.xwd} $(convert "xwd:$frames/$frame" -format %k info:)"
  done > "$WORK/counts"
  awk 'NR == FNR { final = $2; next } $2 >= 0.95 * final { printf "%.2f\n", $1 / 1000; exit }' \
    <(tail -1 "$WORK/counts") "$WORK/counts"
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] " (" v[1] "-" v[NR] ")" }'; }
TARGETS="${TARGETS:-photos.zip/photos/ photos.7z/photos/ photos}"
declare -A first second
for round in $(seq "$ROUNDS"); do
  for name in $TARGETS; do
    cache="$WORK/cache-${name//\//_}-$round"
    # A solid 7z's first visit decodes its block from the start: give it longer.
    f=$(visit "$CORPUS/$name" "$cache" $([ "${name#*.7z}" != "$name" ] && echo 8 || echo 4))
    s=$(visit "$CORPUS/$name" "$cache" 2)
    first[$name]="${first[$name]:-} $f"
    second[$name]="${second[$name]:-} $s"
    echo "round $round, $name: first visit $f s, second $s s"
    rm -rf "$cache"
  done
done
echo "== whole window complete after the process's start, median (range) of $ROUNDS rounds, seconds"
for name in $TARGETS; do
  # shellcheck disable=SC2086
  echo "$name: second visit $(median ${second[$name]}); first visit $(median ${first[$name]})"
done
