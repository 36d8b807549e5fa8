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
set -u
cd "$(dirname "$0")/.."
build=${1:-build-rel}
out=${2:-bench-run}
mkdir -p "$out"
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
: > "$out/times.txt"
echo "start $(date -u '+%F %H:%M:%S') load $(load)" >> "$out/times.txt"
run bench_silent_run own_net "$build/bench/bench_silent_run" --kv_rounds=7
for b in core md5_verify streams download package_download zbx xml audio images fft install siggen \
         envelope envelope_graph controls lists style_sheet string file_list directory_tree offline_load; do
  run "bench_$b" "$build/bench/bench_$b" --kv_rounds=3
done
run bench_dsp "$build/bench/bench_dsp" --kv_rounds=3 --benchmark_min_time=0.1
run bench_window_paint own_net "$build/bench/bench_window_paint" --kv_rounds=3
run bench_window_download own_net "$build/bench/bench_window_download" --kv_rounds=3
run bench_window_idle own_net "$build/bench/bench_window_idle" --benchmark_repetitions=3
run bench_oscillator "$build/bench/bench_oscillator" --kv_rounds=3 --benchmark_min_time=0.1
echo "end $(date -u '+%F %H:%M:%S') load $(load)" >> "$out/times.txt"
