#!/usr/bin/env bash
# Installs what is missing, runs the stress tests and the tests of a run's threads
# (worker, engine, transfers, window actions) in a ThreadSanitizer build
# (build-tsan/), then runs the whole test suite in the release build users make
# (build-rel/: -O2, no sanitizers) and in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). Exits non-zero on any failure, also when
# the tests left anything in the machine's own folders.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --deps

jobs=$(nproc)

# Nothing the suite runs may leave anything in the machine's own folders (CI runs it
# as root): what they hold is listed now, with the times of their last change (a file
# written over, or one made and removed, changes them), and compared at the end.
machine_folders=(/var/lib/Vantrosk /opt/Vantrosk /usr/local/lib/vst /usr/local/lib/vst3 /usr/local/lib/clap)
machine_listing() {
  for folder in "${machine_folders[@]}"; do
    if [ -e "$folder" ]; then find "$folder" -printf '%p %T@\n' 2>/dev/null || true; fi
  done | sort
}
machine_before=$(machine_listing)
# GCC 12's runtime takes a dynamic TLS block that happens to sit 16 bytes into a page
# for an old glibc's block with a header, reads a made-up range from it and its leak
# check at exit crashes (seen with the GL driver's TLS); it then skips dynamic TLS.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
status=0

# The tests labelled x11 need a display with GLX: a private Xvfb on a free display,
# ended with the script. KV_X11_REQUIRED makes them fail, not skip, without one.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
Xvfb ":${display}" -screen 0 1920x1080x24 +extension GLX -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display}" ] && break; sleep 0.1; done
export DISPLAY=":${display}" KV_X11_REQUIRED=1

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON >/dev/null
stress=$(cmake --build build-tsan --target help | sed -n 's/^\([a-z_]*_stress_test\):.*/\1/p')
if [ -n "$stress" ]; then
  cmake --build build-tsan -j"$jobs" --target $stress
  ctest --test-dir build-tsan -L stress -j"$jobs" --output-on-failure --timeout 600 || status=1
fi
# The threads of a run under ThreadSanitizer as well: the worker, the engine, its
# downloads, offline data and start-up (the engine label), the HTTP client and the
# MD5 check's hashing threads, the engine's host, the window's install actions,
# version-mode runs and offline flow, and the X clipboard's serving thread (on the display above).
cmake --build build-tsan -j"$jobs" --target kiverno_engine_test kiverno_io_test kiverno_run_test kiverno_window_test \
  kiverno_gui_x11_display_test
ctest --test-dir build-tsan -L '^engine$' -j"$jobs" --output-on-failure --timeout 600 || status=1
ctest --test-dir build-tsan -j"$jobs" --output-on-failure --timeout 600 \
  -R '^(HttpTest|HttpHeaderTest|DownloadTest|VerifyManyBlocks|DownloadToolTest|DownloadProgressTest|EngineHostTest|InstallActions|InstallNotices|VersionModeRuns|OfflineFlow|OfflinePanelTest|StartAndClose|SecondStart|ProgramFirstStart|X11Clipboard|EditX11Clipboard)\.' ||
  status=1

# The optimiser finds faults the sanitizer build hides (stores it may drop, say).
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=ON -DKV_SANITIZE=OFF -DKV_TSAN=OFF >/dev/null
cmake --build build-rel -j"$jobs"
ctest --test-dir build-rel -j"$jobs" --output-on-failure --timeout 600 || status=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 600 || status=1

written=$(comm -13 <(printf '%s\n' "$machine_before") <(machine_listing) | sed '/^$/d')
if [ -n "$written" ]; then
  echo "The tests left these in the machine's own folders:" >&2
  echo "$written" >&2
  status=1
fi
exit $status
