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
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libxml2-dev libpixman-1-dev libpango1.0-dev
  zlib1g-dev libzstd-dev libbz2-dev libcurl4-openssl-dev libssl-dev
  libmad0-dev libflac-dev libpng-dev libfftw3-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  # the audio benchmarks' peers (linked by bench/ only)
  libsoxr-dev libsamplerate0-dev libsndfile1-dev
  # OpenGL through GLX and GLEW; Mesa's software renderer and Xvfb for the x11 tests
  libgl-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev xvfb xauth
  # the X11 window backend; XTest drives its tests
  libxext-dev libxcursor-dev libxrandr-dev libxi-dev libxtst-dev
  zstd bzip2 gzip curl sox flac lame mpg123
  # the documentation's HTML-to-PDF converter
  wkhtmltopdf
  # data files of other projects: the XML benchmark's corpus
  shared-mime-info iso-codes xkb-data fontconfig-config gsettings-desktop-schemas xorg-sgml-doctools
  vim-common
)

. scripts/debian_packages.sh
install_debian_packages "${packages[@]}"

[ "${1:-}" = "--deps" ] && exit 0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_TESTS=OFF >/dev/null
cmake --build build -j"${KV_JOBS:-$(nproc)}"

# ---- The demo: a silent installation from a local catalogue -------------------------------
# kvtool makes a server folder from tools/demo/catalogue.txt; the project's HTTPS test server
# serves it with a certificate authority made for this run (nothing secret is kept); the
# manager installs into a HOME of its own in a temporary folder, and nothing outside it.
kvtool=${KV_DEMO_BUILD:-build}/tools/kvtool
kiverno=${KV_DEMO_BUILD:-build}/app/main/kiverno

# The plug-in folders and the drum packs' folder inside a demo HOME (as root the system's
# folders would be used), and the addon queued for download.
demo_home() {
  local home="$1" data="$1/.local/share"
  mkdir -p "$data/Vantrosk/Downloader" "$home/.config" "$home/.cache"
  cat >"$data/Vantrosk/Downloader/SettingsPackage.xml" <<XML
<KivernoPackagesSettings VST64PluginsPath="$home/.vst" VST3CustomPath="$home/.vst3" CLAPCustomPath="$home/.clap"/>
XML
  echo "<KivernoAddonsSettings><item name=\"Vintage Kit\" Download=\"1\"/></KivernoAddonsSettings>" \
    >"$data/Vantrosk/Downloader/Settings.xml"
  echo "<RabbeckConfig path=\"$home/Rabbeck\"/>" >"$data/Vantrosk/RabbeckConfig.xml"
}

# A command as the demo user of that HOME sees it: the demo's server, its certificate
# authority and the maker's code-signing certificate of this run.
as_demo_user() {
  local work="$1" home="$2"
  shift 2
  env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" TMPDIR="$work" KIVERNO_MACHINE_ROOT="$home/machine" \
    KIVERNO_WEB_ADDRESS="$(cat "$work/address")" KIVERNO_CA_BUNDLE="$work/tls/ca.pem" \
    KIVERNO_MAKER_CERTIFICATE="$work/signing/ca.pem" "$@"
}

# kiverno /silent Ostrix, its progress as the engine logs it, then what it installed.
demo_install() {
  local work="$1" home="$2" log="$2/.local/share/Vantrosk/Downloader/log.txt" status=0
  echo "== kiverno /silent Ostrix, HOME=$home"
  : >"$log"
  as_demo_user "$work" "$home" "$kiverno" /silent Ostrix >"$home.out" 2>&1 &
  local pid=$!
  tail -n +1 -F --pid="$pid" "$log" 2>/dev/null |
    grep --line-buffered -E "  info : [^ ]|INSTALLING|STARTING|OFFLINE|ONLINE" | sed -u 's/^[0-9: -]*/   /' || true
  wait "$pid" || status=$?
  echo "== Installed files"
  (cd "$home" && find . -type f \( -path "./.vst*" -o -path "./.clap*" -o -path "./Rabbeck/*" \
      -o -path "./.local/share/Vantrosk/AAX/*" -o -path "./.local/share/Vantrosk/Ostrix/*" \
      -o -path "./.local/share/Vantrosk/Pelcaster/*" \) | sort | sed 's|^\./|   ~/|')
  echo "== kiverno ended with exit code $status (the log: $log)"
  return "$status"
}

# The maker's code-signing certificate of this run, below a certificate authority of its own.
demo_signer() {
  local dir="$1"
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Demo code-signing CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/C=GB/O=Vantrosk Audio Limited/CN=Kiverno" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    >"$dir/ext.cnf"
  openssl x509 -req -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/ext.cnf" -out "$dir/signer.pem" 2>/dev/null
}

demo_online() {
  local work="$1" home="$1/home"
  mkdir -p "$work/server" "$work/tls"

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
  echo "https://127.0.0.1:$port" >"$work/address"

  demo_signer "$work/signing"
  echo "== Catalogue (tools/demo/catalogue.txt), served at $(cat "$work/address")"
  "$kvtool" catalogue tools/demo/catalogue.txt "$work/server" --server "$(cat "$work/address")" \
    --signer "$work/signing/signer.key" "$work/signing/signer.pem" | sed 's/^/   /'

  demo_home "$home"
  local status=0
  demo_install "$work" "$home" || status=$?

  # The offline installation folder for a machine without the server: the packages this run
  # downloaded, the package database and the signed manager installer.
  if [ "$status" -eq 0 ]; then
    echo "== Offline installation folder (kvtool offline-create): $work/offline"
    as_demo_user "$work" "$home" "$kvtool" offline-create "$work/offline" --pc >/dev/null || status=$?
    (cd "$work/offline" 2>/dev/null && find . -type f | sort | sed 's|^\./|   |')
  fi
  [ "$status" -eq 0 ] && { demo_window "$work" "$home" || status=$?; }
  exec 3>&-
  return "$status"
}

# The window on the same HOME and server, on an X server of its own (so nothing touches the
# user's display): its plug-in page saved as build/demo/window.png once it has painted, then
# closed. The served manager list names this manager's own version, so the window opens
# without offering the newer installer that the offline demo below checks.
demo_window() {
  local work="$1" home="$2" display="" xpid="" status=0
  command -v Xvfb >/dev/null || { echo "== No Xvfb: the window demo is skipped"; return 0; }
  for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }; done
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.out" 2>&1 &
  xpid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  local version
  version=$(sed -n 's/.*kManagerVersion\[\] = "\(.*\)";/\1/p' manager/engine/self_update.cpp)
  echo "<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"$version\"" \
    "setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>" >"$work/server/KIVERNODATABASE.xml"
  mkdir -p build/demo
  echo "== kiverno (the window) on DISPLAY=$display, HOME=$home"
  as_demo_user "$work" "$home" env DISPLAY="$display" "$kiverno" >"$home.window.out" 2>&1 &
  local pid=$!
  DISPLAY="$display" "$kvtool" xshot --title Kiverno --close build/demo/window.png || status=$?
  wait "$pid" || status=$?
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  echo "== The plug-in page: $(pwd)/build/demo/window.png; kiverno ended with exit code $status"
  return "$status"
}

# The same demo from the offline installation folder, with the server stopped: another user,
# whose folders hold nothing but what the offline loader takes from the folder.
demo_offline() {
  local work="$1" home="$1/home-offline"
  echo "== The server is stopped; offline installation data loaded for HOME=$home"
  demo_home "$home"
  as_demo_user "$work" "$home" "$kvtool" offline-load "$work/offline" >/dev/null || return 1
  as_demo_user "$work" "$home" "$kvtool" verify-installer "$work/offline/Kiverno_03_06_setup.exe" 03.06 \
    "$work/signing/ca.pem" | sed 's/^/   the manager installer: /'
  demo_install "$work" "$home"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kiverno-demo.XXXXXX")
status=0
demo_online "$work" || status=$?
[ "$status" -eq 0 ] && { demo_offline "$work" || status=$?; }
exit "$status"
