#!/usr/bin/env bash
# Installs what Kiverno needs from Debian, builds it, and runs its main job.
#   ./setup.sh          install, build (build/), run the demo (installations from a
#                       local catalogue into temporary HOMEs, silent and by clicks in
#                       the window, online and from offline installation data)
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
  # the faces that draw what the interface's own font lacks: CJK letters and symbols (emoji)
  fonts-noto-cjk fonts-symbola
  # the audio benchmarks' peers (linked by bench/ only)
  libsoxr-dev libsamplerate0-dev libsndfile1-dev
  # the silent run's benchmark serves the demo catalogue from nginx too
  nginx
  # the peer of the window's first paint: a small Tk program (wish)
  tk
  # OpenGL through GLX and GLEW; Mesa's software renderer and Xvfb for the x11 tests
  libgl-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev xvfb xauth
  # a window manager for the tests of the window under one
  openbox
  # the X11 window backend; XTest drives its tests
  libxext-dev libxcursor-dev libxrandr-dev libxi-dev libxtst-dev
  # a window manager that puts windows into frames, for the x commands' tests
  openbox x11-utils
  # a network of its own for the README recipe's run (the single-instance lock)
  iproute2
  # the silent run's test counts the syncs it makes
  strace
  # a disk image on XFS for the recovery's tests of a disk back under another number
  xfsprogs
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
# With a second argument, the folder the settings page names for offline installation data.
demo_home() {
  local home="$1" data="$1/.local/share" offline=""
  [ -n "${2:-}" ] && offline=" OfflineFolderPath=\"$2\""
  mkdir -p "$data/Vantrosk/Downloader" "$home/.config" "$home/.cache"
  cat >"$data/Vantrosk/Downloader/SettingsPackage.xml" <<XML
<KivernoPackagesSettings VST64PluginsPath="$home/.vst" VST3CustomPath="$home/.vst3" CLAPCustomPath="$home/.clap"$offline/>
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
  demo_files "$home"
  echo "== kiverno ended with exit code $status (the log: $log)"
  return "$status"
}

demo_files() {
  echo "== Installed files"
  (cd "$1" && find . -type f \( -path "./.vst*" -o -path "./.clap*" -o -path "./Rabbeck/*" \
      -o -path "./.local/share/Vantrosk/AAX/*" -o -path "./.local/share/Vantrosk/Ostrix/*" \
      -o -path "./.local/share/Vantrosk/Pelcaster/*" \) | sort | sed 's|^\./|   ~/|')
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
  local server=$!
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
  # downloaded, the addon, the package database and the signed manager installer.
  if [ "$status" -eq 0 ]; then
    echo "== Offline installation folder (kvtool offline-create): $work/offline"
    as_demo_user "$work" "$home" "$kvtool" offline-create "$work/offline" --pc --addon "Vintage Kit" >/dev/null ||
      status=$?
    (cd "$work/offline" 2>/dev/null && find . -type f | sort | sed 's|^\./|   |')
  fi
  [ "$status" -eq 0 ] && { demo_window_online "$work" || status=$?; }
  # The server ends when its input closes; the offline demos below need it gone.
  exec 3>&-
  for _ in $(seq 100); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$server" 2>/dev/null; then
    echo "The demo server did not stop." >&2
    return 1
  fi
  wait "$server" 2>/dev/null || true
  return "$status"
}

# ---- The window demo: the same by clicks, on an X server of its own ----------------------
# Nothing touches the user's display. The window publishes where its controls are; kvtool's x
# commands (xclick, xwait, xtype, xshot) find a control by its id path, click it through XTest
# and wait for the window to show what follows. Each wait has a timeout, and a step that fails
# ends the demo with its message.
xdisplay="" xserver="" window=""

demo_cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
  window="" xserver=""
}
trap demo_cleanup EXIT

demo_xvfb() {
  [ -n "$xserver" ] && return 0
  for n in $(seq 90 199); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { xdisplay=":$n"; break; }; done
  [ -n "$xdisplay" ] || { echo "No free X display number for the window demo." >&2; return 1; }
  # (Not holding the demo server's input: it must end when the script lets go of it.)
  Xvfb "$xdisplay" -screen 0 1600x1000x24 -nolisten tcp >"$1/xvfb.out" 2>&1 3>&- &
  xserver=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${xdisplay#:}" ] && return 0; sleep 0.1; done
  echo "Xvfb did not start on $xdisplay (see $1/xvfb.out)." >&2
  return 1
}

# One step in the window: a kvtool x command on the demo's display.
x() {
  DISPLAY="$xdisplay" "$kvtool" "$@" && return 0
  echo "The window demo stopped at: kvtool $*" >&2
  return 1
}

# kiverno without /silent as the demo user of the HOME.
window_open() {
  echo "== kiverno (the window) on DISPLAY=$xdisplay, HOME=$2"
  as_demo_user "$1" "$2" env DISPLAY="$xdisplay" "$kiverno" >>"$2.window.out" 2>&1 3>&- &
  window=$!
}

# Its Close button, then its exit code, which must be 0.
window_close() {
  local status=0
  x xclick --title "$1" --text Close Kiverno/Close || return 1
  for _ in $(seq 300); do kill -0 "$window" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$window" 2>/dev/null; then
    echo "kiverno did not end within 30 s of its Close button." >&2
    return 1
  fi
  wait "$window" || status=$?
  window=""
  echo "   kiverno ended with exit code $status"
  return "$status"
}

# The plug-in page's tab (the window opens on the page it was left on), Ostrix's tile, INSTALL /
# CHANGE, the box at the end of the run, then the strip's text and the tile's state line.
window_install() {
  local title="$1"
  x xclick --title "$title" Kiverno/KivernoTabs/KivernoTabs/Plugins || return 1
  x xclick --title "$title" Kiverno/Ostrix || return 1
  x xclick --title "$title" "Kiverno/INSTALL / CHANGE" || return 1
  x xwait --title Information --timeout 300 Info | sed 's/^/   the box at the end: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title Information --text Close Button0 || return 1
  x xwait --title "$title" --enabled "Kiverno/INSTALL / CHANGE" >/dev/null || return 1
  x xwait --title "$title" Kiverno/IDNotDefined/IDNotDefined | sed 's/^/   the status strip: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xwait --title "$title" Kiverno/Ostrix/State Installed | sed 's/^ */   the tile of Ostrix: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
}

# A new user on the same server installs Ostrix in the window, looks at the other two pages, and
# prepares the offline installation data with the settings page's button. The served manager list
# names this manager's own version, so the window opens without offering the newer installer that
# the scripted offline demo below checks; so the data leave the installer out.
demo_window_online() {
  local work="$1" home="$1/home-window" offline="$1/offline-window" version
  command -v Xvfb >/dev/null || { echo "== No Xvfb: the window demo is skipped"; return 0; }
  demo_xvfb "$work" || return 1
  version=$(sed -n 's/.*kManagerVersion\[\] = "\(.*\)";/\1/p' manager/engine/self_update.cpp)
  echo "<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"$version\"" \
    "setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>" >"$work/server/KIVERNODATABASE.xml"
  mkdir -p build/demo
  demo_home "$home" "$offline"
  window_open "$work" "$home"
  x xshot --title Kiverno build/demo/window.png | sed 's/^/   the plug-in page: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  echo "== Clicks: the tab of the plug-ins, the tile of Ostrix, INSTALL / CHANGE"
  window_install Kiverno || return 1
  x xshot --title Kiverno build/demo/installed.png | sed 's/^/   the plug-in page after it: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  demo_files "$home"
  local tabs=Kiverno/KivernoTabs/KivernoTabs scroller=Kiverno/SettingsScroller/vscrollbar
  x xclick --title Kiverno "$tabs/Quenvar & Rabbeck Addons" || return 1
  x xshot --title Kiverno build/demo/addons.png | sed 's/^/   the addons page: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title Kiverno "$tabs/Settings" || return 1
  x xshot --title Kiverno build/demo/settings.png | sed 's/^/   the settings page: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  echo "== Clicks: the offline installation panel, \"PC installer\" off, \"Download offline installation data\", Yes"
  x xclick --title Kiverno --scroll "$scroller" Kiverno/PluginOfflinePanel/Collapse || return 1
  x xclick --title Kiverno --scroll "$scroller" Kiverno/PluginOfflinePanel/InstallerPC || return 1
  x xclick --title Kiverno --scroll "$scroller" Kiverno/PluginOfflinePanel/OfflineDownload || return 1
  x xclick --title Question --text Yes Button0 || return 1
  x xwait --title Question --timeout 300 Button0 Ok >/dev/null || return 1
  x xclick --title Question --text Ok Button0 || return 1
  x xwait --title Kiverno Kiverno/IDNotDefined/IDNotDefined | sed 's/^/   the status strip: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  echo "== Offline installation folder (the window's button): $offline"
  (cd "$offline" && find . -type f | sort | sed 's|^\./|   |')
  window_close Kiverno
}

# With the server stopped, another user on a machine that never reached it: the window opens
# offline (two boxes say why), "Load offline installation data" on the settings page takes in the
# folder the settings name (its folder window shows it chosen; Ok), and from the next start the
# plug-in page offers what the data hold: Ostrix's tile and INSTALL / CHANGE install it.
demo_window_offline() {
  local work="$1" home="$1/home-window-offline" offline="$1/offline-window"
  local title="Kiverno - OFFLINE MODE" folders="Select path with offline installation data"
  [ -n "$xserver" ] || return 0
  demo_home "$home" "$offline"
  window_open "$work" "$home"
  x xwait --title Error Info | sed 's/^/   the box: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title Error --text Close Button0 || return 1
  x xwait --title Information Info | sed 's/^/   the box: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title Information Button0 || return 1
  echo "== Clicks: Settings, the offline installation panel, \"Load offline installation data\", Ok"
  local scroller=Kiverno/SettingsScroller/vscrollbar
  x xclick --title "$title" Kiverno/KivernoTabs/KivernoTabs/Settings || return 1
  x xclick --title "$title" --scroll "$scroller" Kiverno/PluginOfflinePanel/Collapse || return 1
  x xclick --title "$title" --scroll "$scroller" Kiverno/PluginOfflinePanel/OfflineLoad || return 1
  x xwait --title "$folders" Directory_LoadOfflineFolder/tree "$offline" | sed 's/^/   the folder window shows: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title "$folders" --text Ok Directory_LoadOfflineFolder/Ok || return 1
  x xwait --title Information Info loaded | sed 's/^/   the box: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  x xclick --title Information Button0 || return 1
  window_close "$title" || return 1
  window_open "$work" "$home"
  x xclick --title Information Button0 || return 1
  echo "== Clicks: the tab of the plug-ins, the tile of Ostrix, INSTALL / CHANGE (offline)"
  window_install "$title" || return 1
  x xshot --title "$title" build/demo/offline.png | sed 's/^/   the plug-in page: /'
  [ "${PIPESTATUS[0]}" -eq 0 ] || return 1
  demo_files "$home"
  window_close "$title"
}

# The same demo from the offline installation folder, with the server stopped: another user,
# whose folders hold nothing but what the offline loader takes from the folder.
demo_offline() {
  local work="$1" home="$1/home-offline"
  echo "== The server is stopped; offline installation data loaded for HOME=$home"
  demo_home "$home"
  as_demo_user "$work" "$home" "$kvtool" offline-load "$work/offline" >/dev/null || return 1
  # The addon and its list, each checked against the other, where the offline run looks for them.
  local addon
  addon=$(cd "$home" && find . -type f -name 'Vintage_Kit.rabbeckpack*' ! -path './machine/*' | sort)
  [ -n "$addon" ] || { echo "The offline load did not take the addon Vintage Kit." >&2; return 1; }
  echo "$addon" | sed 's|^\./|   the addon loaded: ~/|'
  as_demo_user "$work" "$home" "$kvtool" verify-installer "$work/offline/Kiverno_03_06_setup.exe" 03.06 \
    "$work/signing/ca.pem" | sed 's/^/   the manager installer: /'
  demo_install "$work" "$home"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/kiverno-demo.XXXXXX")
status=0
demo_online "$work" || status=$?
[ "$status" -eq 0 ] && { demo_window_offline "$work" || status=$?; }
[ "$status" -eq 0 ] && { demo_offline "$work" || status=$?; }
demo_cleanup
exit "$status"
