#!/usr/bin/env bash
# Installs what Kiverno needs from Debian, builds it, and runs its main job.
#   ./setup.sh          install, build (build/), run the demo (a silent installation
#                       from a local catalogue into a temporary HOME)
#   ./setup.sh --deps   install only
#   KV_JOBS=N           build with N jobs (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build pkg-config git python3 openssl ca-certificates binutils
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libxml2-dev libpixman-1-dev
  zlib1g-dev libzstd-dev libbz2-dev libcurl4-openssl-dev libssl-dev
  libmad0-dev libflac-dev libpng-dev libfftw3-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # OpenGL through GLX and GLEW; Mesa's software renderer and Xvfb for the x11 tests
  libgl-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev xvfb xauth
  # the X11 window backend; XTest drives its tests
  libxext-dev libxcursor-dev libxrandr-dev libxi-dev libxtst-dev
  zstd bzip2 gzip curl sox flac lame mpg123
  # data files of other projects: the XML benchmark's corpus
  shared-mime-info iso-codes xkb-data fontconfig-config gsettings-desktop-schemas xorg-sgml-doctools
  vim-common
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--deps" ] && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
cmake --build build -j"${KV_JOBS:-$(nproc)}"

# ---- The demo: a silent installation from a local catalogue -------------------------------
# kvtool makes a server folder from tools/demo/catalogue.txt; the project's HTTPS test server
# serves it with a certificate authority made for this run (nothing secret is kept); the
# manager installs into a HOME of its own in a temporary folder, and nothing outside it.
demo_online() {
  local work="$1" kvtool=build/tools/kvtool kiverno=build/app/main/kiverno
  local home="$work/home" data="$work/home/.local/share"
  mkdir -p "$work/server" "$work/tls" "$data/Vantrosk/Downloader"

  # The server runs while this script holds its input open.
  mkfifo "$work/hold"
  python3 tests/https_server.py --root "$work/server" --workdir "$work/tls" --lifetime 3600 \
    <"$work/hold" >"$work/server.out" &
  exec 3>"$work/hold"
  local port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/^PORT //p' "$work/server.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "The demo server did not start." >&2; return 1; }
  local address="https://127.0.0.1:$port"

  echo "== Catalogue (tools/demo/catalogue.txt), served at $address"
  "$kvtool" catalogue tools/demo/catalogue.txt "$work/server" --server "$address" | sed 's/^/   /'

  # The plug-in folders and the drum packs' folder inside the demo's HOME (as root the
  # system's folders would be used), and the addon queued for download.
  cat >"$data/Vantrosk/Downloader/SettingsPackage.xml" <<XML
<KivernoPackagesSettings VST64PluginsPath="$home/.vst" VST3CustomPath="$home/.vst3" CLAPCustomPath="$home/.clap"/>
XML
  echo "<KivernoAddonsSettings><item name=\"Vintage Kit\" Download=\"1\"/></KivernoAddonsSettings>" \
    >"$data/Vantrosk/Downloader/Settings.xml"
  echo "<RabbeckConfig path=\"$home/Rabbeck\"/>" >"$data/Vantrosk/RabbeckConfig.xml"

  echo "== kiverno /silent Ostrix, HOME=$home"
  local log="$data/Vantrosk/Downloader/log.txt"
  : >"$log"
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" TMPDIR="$work" KIVERNO_MACHINE_ROOT="$work/machine" \
    KIVERNO_WEB_ADDRESS="$address" KIVERNO_CA_BUNDLE="$work/tls/ca.pem" \
    "$kiverno" /silent Ostrix >"$work/kiverno.out" 2>&1 &
  local pid=$! status=0
  # The engine's progress: its status lines, as the run writes them.
  tail -n +1 -F --pid="$pid" "$log" 2>/dev/null |
    grep --line-buffered -E "  info : [^ ]|INSTALLING|STARTING" | sed -u 's/^[0-9: -]*/   /' || true
  wait "$pid" || status=$?

  echo "== Installed files"
  (cd "$home" && find . -type f \( -path "./.vst*" -o -path "./.clap*" -o -path "./Rabbeck/*" \
      -o -path "./.local/share/Vantrosk/AAX/*" -o -path "./.local/share/Vantrosk/Ostrix/*" \
      -o -path "./.local/share/Vantrosk/Pelcaster/*" \) | sort | sed 's|^\./|   ~/|')
  echo "== kiverno ended with exit code $status (the log: $log)"
  exec 3>&-
  return "$status"
}

# The same demo from an offline installation folder, with the server stopped.
demo_offline() {
  :
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kiverno-demo.XXXXXX")
status=0
demo_online "$work" || status=$?
[ "$status" -eq 0 ] && { demo_offline "$work" || status=$?; }
exit "$status"
