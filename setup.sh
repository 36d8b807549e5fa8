#!/usr/bin/env bash
# Installs what Kiverno needs from Debian, builds it, and runs its main job.
#   ./setup.sh          install, build (build/), run
#   ./setup.sh --deps   install only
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
cmake --build build -j"$(nproc)"
# "/help" prints the usage and ends with 3 by design.
status=0
build/app/main/kiverno /help || status=$?
[ "$status" -eq 3 ] || exit "$status"
