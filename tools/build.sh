#!/usr/bin/env bash
# Sets up the machine, builds and runs the package.
#   tools/build.sh demo    build the host tree and run the demonstration
#   tools/build.sh test    build the host, 32-bit, sanitizer, fuzz and bench trees, run every
#                          test and each benchmark once briefly
#   tools/build.sh setup   only install what the machine lacks
# Both are incremental: a second run rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

need_pkgs() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

setup_base() { need_pkgs cmake ninja-build g++ libgtest-dev libgmock-dev googletest libpng-dev; }
setup_all() { setup_base; need_pkgs g++-multilib clang libclang-rt-14-dev libbenchmark-dev; }

build() {  # preset; the build log is shown only when the build fails
  echo "== build: $1"
  mkdir -p build
  local log="build/$1.build.log"
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } >"$log" 2>&1; then
    grep -E "error|warning|Error" "$log" | head -n 40
    tail -n 20 "$log"
    echo "build of $1 FAILED (full log: $log)"
    return 1
  fi
}

run_tests() {  # preset
  echo "== tests: $1"
  ctest --preset "$1" -j "$jobs" --no-tests=error 2>&1 | tail -n 4
  return "${PIPESTATUS[0]}"
}

run_fuzz() {
  # Every target runs for the same time; they run side by side, a few at a
  # time, and are reported in name order.
  echo "== fuzz targets"
  local dir=build/fuzz/fuzz
  local status=0 parallel=$(( jobs > 1 ? (jobs + 1) / 2 : 1 ))
  local base; base=$(mktemp -d)
  shopt -s nullglob
  local names=()
  for f in "$dir"/fuzz_*; do
    [ -x "$f" ] || continue
    local name; name=$(basename "$f")
    names+=("$name")
    local corpus=fuzz/corpus/${name#fuzz_}
    mkdir -p "$base/$name"
    [ -d "$corpus" ] && cp -r "$corpus"/. "$base/$name"/ 2>/dev/null || true
    ( if "$f" -max_total_time="${NIVRA_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 \
           -print_final_stats=0 "$base/$name" >"$base/$name.log" 2>&1; then
        echo ok >"$base/$name.rc"
      else
        echo failed >"$base/$name.rc"
      fi ) &
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  done
  wait
  for name in "${names[@]}"; do
    if [ "$(cat "$base/$name.rc" 2>/dev/null)" = ok ]; then
      echo "fuzz: $name ok: $(grep -E '^Done [0-9]+ runs' "$base/$name.log" | tail -n 1)"
    else
      echo "fuzz: $name FAILED"; tail -n 40 "$base/$name.log"; status=1
    fi
  done
  rm -rf "$base"
  return $status
}

# Each benchmark program once, briefly: a smoke run that shows it still
# builds and runs, never a timed check (the figures of a quick run mean
# nothing).
run_bench_smoke() {
  echo "== benchmark smoke runs"
  local status=0 found=0
  while IFS= read -r b; do
    found=1
    local log; log=$(mktemp)
    if NIVRA_BENCH_QUICK=1 "$b" --benchmark_min_time=0.001 >"$log" 2>&1; then
      echo "bench: $(basename "$b") ok"
    else
      echo "bench: $(basename "$b") FAILED"; tail -n 20 "$log"; status=1
    fi
    rm -f "$log"
  done < <(find build/bench/bench -type f -name '*_bench' -perm -u+x 2>/dev/null | sort)
  if [ $found -eq 0 ]; then echo "bench: no benchmark programs were built"; status=1; fi
  return $status
}

case "${1:-}" in
  setup) setup_all ;;
  demo)
    setup_base
    build host || exit 1
    ./build/host/tools/nivra-demo/nivra-demo "${@:2}"
    ;;
  test)
    setup_all
    status=0
    for p in host m32 asan; do
      if build "$p"; then run_tests "$p" || status=1; else status=1; fi
    done
    if build fuzz; then run_fuzz || status=1; else status=1; fi
    if build bench; then run_bench_smoke || status=1; else status=1; fi
    if [ $status -eq 0 ]; then echo "all trees passed"; else echo "FAILURES above"; fi
    exit $status
    ;;
  *) sed -n '2,7p' "$0"; exit 2 ;;
esac
