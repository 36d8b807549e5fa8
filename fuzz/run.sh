#!/usr/bin/env bash
# Runs one libFuzzer target of a KV_FUZZ build for a while, seeded from its corpus,
# with its dictionary (dict/NAME.dict) and the options of NAME_fuzz.options
# (max_len for the formats whose inputs are larger than libFuzzer's 4 KiB default).
# New inputs go to BUILD/fuzz/found/NAME, crashes and undefined behaviour to
# BUILD/fuzz/artifacts/NAME/; the seed corpus is only read.
#
#   cmake -S . -B build-fuzz -G Ninja -DKV_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
#   cmake --build build-fuzz -j8
#   fuzz/run.sh build-fuzz zbx 30
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR NAME [SECONDS]" >&2
  exit 2
fi
build=$1 name=$2 seconds=${3:-60}
here=$(cd "$(dirname "$0")" && pwd)
binary=$build/fuzz/${name}_fuzz
[ -x "$binary" ] || { echo "no fuzz target $binary (configure with -DKV_FUZZ=ON)" >&2; exit 2; }

args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
[ -f "$here/dict/$name.dict" ] && args+=(-dict="$here/dict/$name.dict")
options=$here/${name}_fuzz.options
if [ -f "$options" ]; then
  # "key = value" lines of the [libfuzzer] section become -key=value.
  while IFS='=' read -r key value; do
    key=$(echo "$key" | tr -d '[:space:]') value=$(echo "$value" | tr -d '[:space:]')
    [ -n "$key" ] && [ -n "$value" ] && args+=(-"$key"="$value")
  done < <(sed -n '/^\[libfuzzer\]/,/^\[/{/^[^[#]/p}' "$options")
fi
found=$build/fuzz/found/$name artifacts=$build/fuzz/artifacts/$name
mkdir -p "$found" "$artifacts"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$binary" "${args[@]}" -artifact_prefix="$artifacts/" "$found" "$here/corpus/$name"
