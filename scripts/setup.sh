#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the missing Debian packages (apt-get update at
# most once), then configures and builds a tree. Sourced; expects BUILD_DIR, BUILD_TYPE, EXTRA_CMAKE.
set -euo pipefail

QUORVIX_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libwebp-dev libtiff-dev libheif-dev
  libjxl-dev libraw-dev libexiv2-dev
  libarchive-dev
  libsqlite3-dev
  p7zip-full
  libgtest-dev libgmock-dev
  xorriso gcab zip bzip2 xz-utils
  libjxl-tools libraw-bin libimage-exiftool-perl
  adwaita-icon-theme
  xdg-utils
  dpkg-dev
)

# What the benchmarks need besides (bench/*.sh).
QUORVIX_BENCH_PACKAGES=(libbenchmark-dev libgif-dev hyperfine python3 webp libtiff-tools libheif-examples)

quorvix_install_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  if [ -z "${QUORVIX_APT_UPDATED:-}" ]; then
    $sudo apt-get update -qq
    export QUORVIX_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

quorvix_build() {
  local root="$1" dir="$2" type="$3"; shift 3
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# Installs what the benchmarks need, builds one benchmark target in build/bench and runs it with
# 5 repetitions (Google Benchmark).  quorvix_run_benchmark ROOT TARGET [benchmark args...]
quorvix_run_benchmark() {
  local root="$1" target="$2"; shift 2
  quorvix_install_packages "${QUORVIX_PACKAGES[@]}" "${QUORVIX_BENCH_PACKAGES[@]}"
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVIX_BENCH=ON -DQUORVIX_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench" -j "$(nproc)" --target "$target"
  "$root/build/bench/bench/$target" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
}

# Writes 100,000 small text files in 800 folders below ROOT (the benchmarks' many-item archives).
quorvix_write_many_small_files() {
  python3 - "$1" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(100000):
    folder = os.path.join(root, "d%02d" % (i % 100), "e%d" % (i % 7))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%06d.txt" % i), "w") as f:
        f.write("item %d\n" % i)
PY
}
