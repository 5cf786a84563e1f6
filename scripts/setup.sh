#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kumipaz need.
# Idempotent: packages already present are not touched. Uses sudo only when not root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # images (libpng, libjpeg-turbo, libtiff over zlib) and the archive benchmark's peers
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev liblz4-dev
  # window, events and input (SDL2); a virtual display for the tests (Xvfb) and Mesa's OpenGL
  libsdl2-dev xvfb xauth libgl1-mesa-dri libegl-mesa0 mesa-utils
  # sound decoding (MP3, Ogg Vorbis, Ogg Opus) and the encoders that make test fixtures and music
  libmpg123-dev libvorbis-dev libogg-dev libopus-dev libopusfile-dev libmp3lame-dev lame vorbis-tools opus-tools
  # the content generators' vector drawing
  libcairo2-dev
  # fonts: FreeType rasterises, fontconfig finds faces; Noto Sans CJK covers the game's Japanese
  libfreetype-dev libfontconfig-dev fonts-noto-cjk fonts-dejavu-core
  # the game's end-to-end tests drive the program with real key events and read the screen
  libx11-dev libxtst-dev
  # the X core fonts that SDL's message box draws its text with
  xfonts-base
  # the engine's API reference, and the checks of the packages, the desktop entry and the metainfo
  doxygen lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
