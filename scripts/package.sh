#!/usr/bin/env bash
# Builds the release program with Debian's hardening flags, packs it with CPack into
# build/package/sorvane_VERSION_ARCH.deb and checks the package with lintian: an error fails
# the command, warnings are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
out=build/package

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake --preset package \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$out/build" -j "$jobs"

rm -f "$out"/*.deb
cpack --config "$out/build/CPackConfig.cmake" -B "$out/cpack" >"$out/cpack.log" ||
  { cat "$out/cpack.log" >&2; exit 1; }
mv "$out"/cpack/*.deb "$out/"
deb=$(ls "$out"/*.deb)

echo "package: $deb"
dpkg-deb --field "$deb" Package Version Section Depends
echo "package: lintian"
lintian_options=(--fail-on error --display-info)
[[ $(id -u) -eq 0 ]] && lintian_options+=(--allow-root)
lintian "${lintian_options[@]}" "$deb"
echo "package: done; install it with: apt-get install ./$deb"
