#!/usr/bin/env bash
# Lays ONNX Runtime (the library and its C API headers) into build/onnxruntime/ for the
# natural voices, from registry packages only: the library is Microsoft's Linux x64 build in
# the npm registry's onnxruntime-node package (a pinned version, its checksum checked), the
# headers come from Debian 13's libonnxruntime-dev, downloaded through a private apt
# configuration and unpacked, never installed. The npm package carries no licence file: the
# same release's licence and third-party notices come from its PyPI wheel (pinned, checked),
# for the Debian package that ships the library. Nothing is fetched when the system has
# libonnxruntime-dev itself, or when the folder already holds this version.
#
# The program builds and runs without the runtime: a failure here is told and the build
# simply leaves the natural voices out. Exits 0 either way; 1 only with --strict.
set -euo pipefail
cd "$(dirname "$0")/.."

version=1.21.0
npm_sha512=35e6825fa596d8bf1c4424aacb76c89e5a39a238d0aaed9f0f70fef56e6a6f98abc31844c96297787daf67c5bdafa57168c3d46a7fb8ffb343c1932da2e67113
npm_tarball=https://registry.npmjs.org/onnxruntime-node/-/onnxruntime-node-$version.tgz
debian_suite=trixie
debian_archive=http://deb.debian.org/debian
debian_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
wheel=onnxruntime-$version-cp311-cp311-manylinux_2_27_x86_64.manylinux_2_28_x86_64.whl
wheel_sha256=8a5d09815a9e209fa0cb20c2985b34ab4daeba7aea94d0f96b8751eb10403201

strict=0
[[ ${1:-} == --strict ]] && strict=1
dest=$(pwd)/build/onnxruntime

give_up() {
  echo "fetch-onnxruntime: $*; the natural voices are left out of the build" >&2
  exit "$strict"
}

if [[ -f /usr/include/onnxruntime/onnxruntime_c_api.h ]] &&
  compgen -G '/usr/lib/*/libonnxruntime.so' >/dev/null; then
  exit 0  # the system's own runtime
fi
if [[ -f $dest/VERSION && $(cat "$dest/VERSION") == "$version" ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The library: the package's tarball, checked against the pinned digest.
echo "fetch-onnxruntime: onnxruntime-node $version from the npm registry"
if command -v npm >/dev/null 2>&1; then
  (cd "$work" && npm pack --silent "onnxruntime-node@$version" >/dev/null) ||
    give_up "npm could not fetch onnxruntime-node $version"
  tarball=$work/onnxruntime-node-$version.tgz
else
  tarball=$work/onnxruntime-node.tgz
  curl -fsSL --retry 2 -o "$tarball" "$npm_tarball" || give_up "could not download $npm_tarball"
fi
echo "$npm_sha512  $tarball" | sha512sum -c --status - ||
  give_up "onnxruntime-node $version does not match its pinned checksum"
tar -xzf "$tarball" -C "$work" package/bin/napi-v3/linux/x64/libonnxruntime.so.1 ||
  give_up "onnxruntime-node $version holds no Linux x64 runtime"

# The headers: Debian 13's -dev package, through apt state of our own. The archive keyring
# already on the machine signs the suite; the system's sources and state are not touched.
echo "fetch-onnxruntime: libonnxruntime-dev from Debian $debian_suite"
apt_root=$work/apt
mkdir -p "$apt_root"/{sources,lists/partial,archives/partial,preferences}
: >"$apt_root/status"
cat >"$apt_root/sources/$debian_suite.sources" <<EOF
Types: deb
URIs: $debian_archive
Suites: $debian_suite
Components: main
Signed-By: $debian_keyring
EOF
cat >"$apt_root/apt.conf" <<EOF
Dir::Etc::sourcelist "/dev/null";
Dir::Etc::sourceparts "$apt_root/sources";
Dir::Etc::preferencesparts "$apt_root/preferences";
Dir::State "$apt_root";
Dir::State::lists "$apt_root/lists";
Dir::State::status "$apt_root/status";
Dir::Cache "$apt_root";
Dir::Cache::archives "$apt_root/archives";
APT::Architecture "amd64";
APT::Sandbox::User "$(id -un)";
Debug::NoLocking "true";
Acquire::Languages "none";
EOF
export APT_CONFIG=$apt_root/apt.conf
apt-get -qq update >/dev/null 2>"$work/apt.log" || {
  cat "$work/apt.log" >&2
  give_up "the $debian_suite package lists could not be read"
}
(cd "$work" && apt-get -qq download libonnxruntime-dev >/dev/null 2>>"$work/apt.log") || {
  cat "$work/apt.log" >&2
  give_up "libonnxruntime-dev could not be downloaded from $debian_suite"
}
unset APT_CONFIG
dpkg-deb -x "$work"/libonnxruntime-dev_*.deb "$work/dev"

# The licence and notices, from the wheel of the same release.
echo "fetch-onnxruntime: the licence and notices of onnxruntime $version from PyPI"
notices=yes
if python3 -m pip --version >/dev/null 2>&1 &&
  python3 -m pip download -q --no-deps --only-binary=:all: --platform manylinux_2_27_x86_64 \
    --python-version 311 -d "$work/wheel" "onnxruntime==$version" >/dev/null 2>&1 &&
  echo "$wheel_sha256  $work/wheel/$wheel" | sha256sum -c --status - &&
  python3 - "$work/wheel/$wheel" "$work/notices" <<'PY'
import sys, zipfile, pathlib
out = pathlib.Path(sys.argv[2]); out.mkdir()
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in ("LICENSE", "ThirdPartyNotices.txt"):
        (out / name).write_bytes(z.read("onnxruntime/" + name))
PY
then :; else
  notices=no
  echo "fetch-onnxruntime: the licence and notices could not be fetched (python3-pip);" \
    "the program builds, but no package can ship the runtime" >&2
fi

rm -rf "$dest"
mkdir -p "$dest/lib" "$dest/include"
[[ $notices == yes ]] && cp "$work/notices/LICENSE" "$work/notices/ThirdPartyNotices.txt" "$dest/"
cp "$work/dev/usr/include/onnxruntime/"onnxruntime_c_api.h "$dest/include/"
cp "$work/dev/usr/share/doc/libonnxruntime-dev/copyright" "$dest/copyright.debian"
cp "$work/package/bin/napi-v3/linux/x64/libonnxruntime.so.1" "$dest/lib/"
ln -s libonnxruntime.so.1 "$dest/lib/libonnxruntime.so"
echo "$version" >"$dest/VERSION"
echo "fetch-onnxruntime: ONNX Runtime $version in build/onnxruntime"
