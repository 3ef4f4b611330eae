#!/usr/bin/env bash
# The benchmark run behind scripts/bench: installs what it needs (as root),
# builds the installer with each inflate back end and statically, then runs
# every measurement on a tmpfs in a private mount namespace and writes
# bench/results/latest.md (medians, ratios and the raw figures).
#
# BENCH_RUNS (default 5) sets the number of paired rounds; BENCH_QUICK=1
# skips the 1 GB memory case and the 10,000-package repository.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "scripts/bench runs as root: it mounts a tmpfs and changes root" >&2
  exit 1
fi

need=()
for pair in dpkg-deb:dpkg-dev strace:strace /usr/bin/time:time \
            python3:python3 cmake:cmake ninja:ninja-build; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need+=("${pair#*:}")
done
for pair in isa-l/igzip_lib.h:libisal-dev benchmark/benchmark.h:libbenchmark-dev \
            gtest/gtest.h:libgtest-dev zlib.h:zlib1g-dev openssl/evp.h:libssl-dev; do
  [ -e "/usr/include/${pair%%:*}" ] || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi

build() {  # DIR CMAKE_OPTIONS...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINSTALLER_BENCH=ON \
    -DINSTALLER_BUILD_TESTS=OFF "$@" >/dev/null
  local targets=(installer orpkg floor_pipeline bench_content empty_static)
  # The signature benchmark needs the benchmark library, which is optional.
  if grep -q signature_bench "$dir/build.ninja"; then targets+=(signature_bench); fi
  ninja -C "$dir" -j2 "${targets[@]}" >/dev/null
}
echo "== building (build-bench: isal, build-bench-zlib: zlib, build-bench-static)"
build build-bench -DINSTALLER_INFLATE_BACKEND=isal
build build-bench-zlib -DINSTALLER_INFLATE_BACKEND=zlib
cmake -S . -B build-bench-static -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DINSTALLER_STATIC=ON -DINSTALLER_BUILD_TESTS=OFF >/dev/null
ninja -C build-bench-static -j2 installer >/dev/null

mkdir -p bench/results
raw=bench/results/raw.tsv
: > "$raw"
unshare --mount -- bash bench/run_inside.sh "$repo" "$repo/$raw"
if [ -x build-bench/bench/signature_bench ]; then
  build-bench/bench/signature_bench --benchmark_min_time=1 \
    --benchmark_repetitions="${BENCH_RUNS:-5}" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | python3 bench/signature_rows.py >> "$raw"
fi
python3 bench/report.py "$raw" > bench/results/latest.md
echo "== written bench/results/latest.md"
