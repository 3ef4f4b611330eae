#!/usr/bin/env bash
# Runs inside a private mount namespace (see run.sh): every measurement on a
# tmpfs that disappears with the namespace. Appends rows to RAW:
# section, label, round, value, unit.
set -euo pipefail
repo=$1
raw=$2
runs=${BENCH_RUNS:-5}
quick=${BENCH_QUICK:-0}
keys=$repo/tests/keys/development-ed25519.key

mount --make-rprivate /
scratch=$(mktemp -d)
mount -t tmpfs -o size=7g tmpfs "$scratch"
trap 'cd /; umount -l "$scratch" 2>/dev/null || true; rmdir "$scratch" 2>/dev/null || true' EXIT
S=$scratch

row() { printf '%s\t%s\t%s\t%s\t%s\n' "$@" >> "$raw"; }
now() { date +%s%N; }
# Runs a command and prints its wall time in microseconds.
timed() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>&1
  end=$(now)
  echo $(((end - start) / 1000))
}

ISAL=$repo/build-bench
ZLIB=$repo/build-bench-zlib
STATIC=$repo/build-bench-static
orpkg=$ZLIB/tools/orpkg

# A device root with the three installers in it.
fresh_root() {  # DIR
  rm -rf "$1"
  mkdir -p "$1"/{flash/var/pdb,ram,rw/pckg/.download,dev,.bin}
}

make_inputs() {  # NAME MB FILES
  local name=$1 mb=$2 files=$3
  echo "== content $name: $mb MB in $files files"
  "$ISAL/bench/bench_content" "$S/$name.tree" "$mb" "$files"
  "$orpkg" build -o "$S/$name.orp" --name "big$name" --version 1.0 \
    --build-time 1700000000 --key "$keys" "$S/$name.tree" >/dev/null
  tar -C "$S/$name.tree" -cf - . | gzip -6 > "$S/$name.tgz"
  mkdir -p "$S/$name.deb.d/DEBIAN" "$S/$name.deb.d/opt"
  cp -a "$S/$name.tree" "$S/$name.deb.d/opt/content"
  printf 'Package: big%s\nVersion: 1.0\nArchitecture: all\nMaintainer: bench <bench@localhost>\nDescription: benchmark content\n' \
    "$name" > "$S/$name.deb.d/DEBIAN/control"
  dpkg-deb -Zgzip -z6 --build "$S/$name.deb.d" "$S/$name.deb" >/dev/null
  rm -rf "$S/$name.deb.d"
  row size "$name package" 0 "$(stat -c %s "$S/$name.orp")" bytes
  row size "$name tar.gz" 0 "$(stat -c %s "$S/$name.tgz")" bytes
  row size "$name deb" 0 "$(stat -c %s "$S/$name.deb")" bytes
}

R=$S/root
install_with() {  # BUILD PACKAGE
  fresh_root "$R"
  timed "$1/installer" -r "$R" - < "$2"
}
tar_into() {  # TGZ
  rm -rf "$S/out"; mkdir -p "$S/out"
  timed tar -xzf "$1" -C "$S/out"
}
dpkg_into() {  # DEB
  rm -rf "$S/dpkg"; mkdir -p "$S/dpkg/var/lib/dpkg/"{info,updates,triggers}
  : > "$S/dpkg/var/lib/dpkg/status"
  timed dpkg --root="$S/dpkg" --force-all -i "$1"
}
floor_into() {  # BUILD PACKAGE
  rm -rf "$S/out"; mkdir -p "$S/out"
  timed "$1/bench/floor_pipeline" "$2" "$S/out"
}

# 1. Install throughput, paired rounds on the same tmpfs.
make_inputs p100 100 2000
fresh_root "$R"; "$ISAL/installer" -r "$R" - < "$S/p100.orp" >/dev/null 2>&1 \
  || { echo "installer failed on the benchmark package" >&2; exit 1; }
cmp -s "$S/p100.tree/d0/s0/f0.bin" "$R/flash/d0/s0/f0.bin" \
  || { echo "installed content differs" >&2; exit 1; }
echo "== install throughput: $runs rounds"
for round in $(seq 1 "$runs"); do
  row install "installer (isal)" "$round" "$(install_with "$ISAL" "$S/p100.orp")" us
  row install "installer (zlib)" "$round" "$(install_with "$ZLIB" "$S/p100.orp")" us
  row install "floor (isal)" "$round" "$(floor_into "$ISAL" "$S/p100.orp")" us
  row install "floor (zlib)" "$round" "$(floor_into "$ZLIB" "$S/p100.orp")" us
  row install "tar -xzf" "$round" "$(tar_into "$S/p100.tgz")" us
  row install "dpkg -i" "$round" "$(dpkg_into "$S/p100.deb")" us
  row install "sync" "$round" "$(timed sync)" us
done
rm -rf "$S/out" "$S/dpkg"

# 2. Peak RSS by package size.
rss() {  # COMMAND... ; prints the peak resident set in KiB
  /usr/bin/time -f '%M' -o "$S/rss" "$@" >/dev/null 2>&1 || true
  tail -1 "$S/rss"
}
sizes="p10:10:200 p100:100:2000"
[ "$quick" = 1 ] || sizes="$sizes p1000:1000:1000"
for size_entry in $sizes; do
  IFS=: read -r name mb files <<< "$size_entry"
  [ -e "$S/$name.orp" ] || make_inputs "$name" "$mb" "$files"
  rm -rf "$S/$name.tree"
  echo "== memory $name"
  for round in 1 2 3; do
    fresh_root "$R"
    row memory "installer (isal) $name" "$round" "$(rss sh -c "exec '$ISAL/installer' -r '$R' - < '$S/$name.orp'")" KiB
    fresh_root "$R"
    row memory "installer (zlib) $name" "$round" "$(rss sh -c "exec '$ZLIB/installer' -r '$R' - < '$S/$name.orp'")" KiB
    fresh_root "$R"
    row memory "installer (static) $name" "$round" "$(rss sh -c "exec '$STATIC/installer' -r '$R' - < '$S/$name.orp'")" KiB
    rm -rf "$S/out"; mkdir -p "$S/out"
    row memory "tar -xzf $name" "$round" "$(rss tar -xzf "$S/$name.tgz" -C "$S/out")" KiB
  done
  fresh_root "$R"; rm -rf "$S/out" "$S/$name.tgz" "$S/$name.deb"
  [ "$name" = p100 ] || rm -f "$S/$name.orp"
done

# 3. Boot cost: a no-op start-up on 50 installed packages.
echo "== boot"
fresh_root "$R"
python3 "$repo/bench/make_repo.py" "$R" 50
cp -a "$R" "$S/boot-template"
boot_runs=$((runs * 10))
for round in $(seq 1 "$boot_runs"); do
  row boot "installer (isal)" "$round" "$(timed "$ISAL/installer" -r "$R")" us
  row boot "installer (static)" "$round" "$(timed "$STATIC/installer" -r "$R")" us
  row boot "empty static process" "$round" "$(timed "$ISAL/bench/empty_static")" us
done
for build in ISAL STATIC; do
  strace -f -c -o "$S/strace" "${!build}/installer" -r "$R" >/dev/null 2>&1 || true

  total=$(awk '$NF == "total" {print $4}' "$S/strace")
  row syscalls "installer ($build)" 0 "$total" calls
done
strace -f -c -o "$S/strace" "$ISAL/bench/empty_static" >/dev/null 2>&1 || true
row syscalls "empty static process" 0 "$(awk '$NF == "total" {print $4}' "$S/strace")" calls

# Flushes: what an install and an upgrade ask of the disk, and that a
# start-up with nothing to do asks nothing.
flushes() {  # COMMAND... ; prints the number of flushing system calls
  strace -f -c -e trace=sync,fsync,fdatasync,syncfs -o "$S/strace" "$@" \
    >/dev/null 2>&1 < "${FLUSH_INPUT:-/dev/null}" || true
  awk '$NF == "total" {print $4} END {if (NR == 0) print 0}' "$S/strace" | head -1
}
row flushes "no-op start-up" 0 "$(flushes "$ISAL/installer" -r "$R")" calls
fresh_root "$R"
row flushes "installer - (p100)" 0 \
  "$(FLUSH_INPUT=$S/p100.orp flushes "$ISAL/installer" -r "$R" -)" calls
"$orpkg" build -o "$R/rw/pckg/.download/p100.orp" --name bigp100 --version 1.1 \
  --build-time 1700000000 --key "$keys" "$repo/docs" >/dev/null
row flushes "upgrade of one package" 0 "$(flushes "$ISAL/installer" -r "$R")" calls

# 4. Scale: listing, no-op upgrade and the scheduled-action pass.
counts="100 1000"
[ "$quick" = 1 ] || counts="$counts 10000"
for n in $counts; do
  echo "== scale $n"
  fresh_root "$R"
  python3 "$repo/bench/make_repo.py" "$R" "$n"
  rm -rf "$S/tpl"; cp -a "$R" "$S/tpl"
  python3 "$repo/bench/make_repo.py" "$S/tpl-sched" "$n" 300
  for round in $(seq 1 "$runs"); do
    row scale "--show $n" "$round" "$(timed "$ISAL/installer" -r "$R" --show)" us
    row scale "no-op upgrade $n" "$round" "$(timed "$ISAL/installer" -r "$R")" us
    rm -rf "$R"; cp -a "$S/tpl-sched" "$R"; mkdir -p "$R/rw/pckg/.download"
    row scale "scheduled pass $n" "$round" "$(timed "$ISAL/installer" -r "$R")" us
    rm -rf "$R"; cp -a "$S/tpl" "$R"
  done
  rm -rf "$S/tpl" "$S/tpl-sched"
done

# The machine this ran on.
row machine cores 0 "$(nproc)" cores
row machine memory 0 "$(awk '/MemTotal/ {printf "%.1f", $2 / 1048576}' /proc/meminfo)" GiB
row machine cpu 0 "$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo | tr '\t' ' ')" model
