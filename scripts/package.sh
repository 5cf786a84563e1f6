#!/usr/bin/env bash
# Makes the Debian packages kumipaz and libvizav-dev from a release build for /usr, with Debian's
# standard compiler and linker flags, and checks them with lintian. The packages are left in
# build/package/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

jobs=${KUMIPAZ_JOBS:-2}
# Every hardening flag Debian knows, bind-now included.
export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
dir=build/package
# Debian keeps games' programs in /usr/games; the game finds its data from there just the same.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games \
  -DKUMIPAZ_TESTS=OFF -DKUMIPAZ_EXAMPLES=OFF \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$dir" -j "$jobs"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB)
for deb in "$dir"/*.deb; do
  echo "== $deb"
  dpkg-deb -c "$deb"
done
lintian --info "$dir"/*.deb
