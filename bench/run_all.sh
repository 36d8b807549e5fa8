#!/bin/bash
# Runs every benchmark that bench/README.md gives figures of, once each, in this order,
# with the commands its figures come from; each program's output goes to OUT/NAME.txt and
# its start, end and load average (one minute) to OUT/times.txt.
#
#   bench/run_all.sh [BUILD [OUT]]      # defaults: build-rel, bench-run
#
# BUILD is a build made with -DKV_BENCH=ON (it builds the test program that the benches
# of the real program start, with or without -DKV_TESTS). The programs that start the
# real program run in a network namespace of their own, so that its single-instance lock
# is the run's own: as root, or where unprivileged user namespaces are allowed.
#
# The processor level (AVX-512 or AVX2 only) heads OUT/times.txt. On an AVX-512 processor
# the programs whose kernels the dispatch picks run a second time with the dispatch capped
# at AVX2 (KV_DSP_LEVEL=8), into OUT/NAME.avx2.txt; each of their files starts with the
# level it was measured at.
#
# No bench may leave anything in the machine's own folders (it runs as root in CI, as the
# suite does): they are listed before and after, and what was left fails the run.
set -u
cd "$(dirname "$0")/.."
build=${1:-build-rel}
out=${2:-bench-run}
mkdir -p "$out"
machine_folders=(/var/lib/Vantrosk /opt/Vantrosk /usr/local/lib/vst /usr/local/lib/vst3 /usr/local/lib/clap
                 /var/lib/nginx)
# With the times of their last change: a file written over, or made and removed, shows.
machine_listing() {
  for folder in "${machine_folders[@]}"; do
    if [ -e "$folder" ]; then find "$folder" -printf '%p %T@\n' 2>/dev/null || true; fi
  done | sort
}
machine_before=$(machine_listing)
if grep -qw avx512f /proc/cpuinfo; then level="AVX-512"; else level="AVX2 only"; fi
load() { cut -d' ' -f1 /proc/loadavg; }
own_net() { unshare -rn sh -c 'ip link set lo up; exec "$@"' sh "$@"; }
if [ "$(id -u)" = 0 ]; then own_net() { unshare -n sh -c 'ip link set lo up; exec "$@"' sh "$@"; }; fi
run() {
  local name=$1; shift
  local start load1 rc
  start=$(date -u +%H:%M:%S); load1=$(load)
  "$@" --benchmark_color=false > "$out/$name.txt" 2>&1
  rc=$?
  echo "$name $start $(date -u +%H:%M:%S) load $load1 $(load) exit $rc" >> "$out/times.txt"
}
# A program of dispatched kernels at the processor's level, then (on AVX-512) at AVX2.
run_levels() {
  local name=$1; shift
  run "$name" sh -c 'echo "processor level: $0"; exec "$@"' "$level" "$@"
  if [ "$level" = "AVX-512" ]; then
    run "$name.avx2" env KV_DSP_LEVEL=8 sh -c 'echo "processor level: $0 (AVX-512 processor, KV_DSP_LEVEL=8)"; exec "$@"' \
      "AVX2 only" "$@"
  fi
}
: > "$out/times.txt"
echo "processor level: $level ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'))" >> "$out/times.txt"
echo "start $(date -u '+%F %H:%M:%S') load $(load)" >> "$out/times.txt"
run bench_silent_run own_net "$build/bench/bench_silent_run" --kv_rounds=7
run bench_run_growth own_net "$build/bench/bench_run_growth" --kv_plugins=1,100,1000 --kv_rounds=3
run bench_uninstall own_net "$build/bench/bench_uninstall" --kv_rounds=7
for b in core md5_verify streams download package_download zbx xml audio images fft install siggen \
         envelope envelope_graph controls lists style_sheet string file_list directory_tree offline_load \
         window_install; do
  if [ "$b" = fft ]; then
    run_levels bench_fft "$build/bench/bench_fft" --kv_rounds=3
  else
    run "bench_$b" "$build/bench/bench_$b" --kv_rounds=3
  fi
done
run_levels bench_dsp "$build/bench/bench_dsp" --kv_rounds=3 --benchmark_min_time=0.1
run bench_window_paint own_net "$build/bench/bench_window_paint" --kv_rounds=3
run bench_window_download own_net "$build/bench/bench_window_download" --kv_rounds=3
run bench_window_idle own_net "$build/bench/bench_window_idle" --benchmark_repetitions=3
# The first paint as an ordinary user, as the program's users start it (as root, nobody's).
as_user() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env TMPDIR=/tmp "$@"; }
fi
run bench_first_paint as_user "$build/bench/bench_first_paint" --kv_rounds=11
run_levels bench_oscillator "$build/bench/bench_oscillator" --kv_rounds=3 --benchmark_min_time=0.1
echo "end $(date -u '+%F %H:%M:%S') load $(load)" >> "$out/times.txt"
left=$(comm -13 <(printf '%s\n' "$machine_before") <(machine_listing) | sed '/^$/d')
if [ -n "$left" ]; then
  { echo "The benches left these in the machine's own folders:"; echo "$left"; } | tee "$out/left.txt" >&2
  exit 1
fi
