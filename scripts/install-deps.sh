#!/usr/bin/env bash
# Installs the Debian 12 packages one set of Sorvane's commands needs, only those that are
# missing. Run as root, or with sudo available.
#
#   scripts/install-deps.sh [SET]
#     run      build and run the program and the demo (the default)
#     test     run, plus what the tests, the fuzzing, the benchmarks and the install test use
#     package  run, plus what building and checking the Debian package uses
#
# Every set then lays ONNX Runtime into build/onnxruntime/ for the natural voices (see
# fetch-onnxruntime.sh), unless SORVANE_NEURAL_VOICES=OFF; the program builds, runs and
# passes its tests without it.
set -euo pipefail
here=$(dirname "$0")

set_name=${1:-run}

run=(
  cmake make g++ pkg-config
  qt6-base-dev qt6-translations-l10n
  libcurl4-openssl-dev libssl-dev libpcre2-dev nlohmann-json3-dev
  libespeak-ng-dev espeak-ng-data libicu-dev
  libsdl2-dev libsoxr-dev libsndfile1-dev libjpeg62-turbo-dev
  fonts-wqy-microhei
  librsvg2-bin
  ca-certificates python3
  rime-data-terra-pinyin
  curl
)
test=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool x11-utils imagemagick
  openssl
  clang-14 libclang-rt-14-dev clang-format-14
  desktop-file-utils appstream
)
package=(
  dpkg-dev file lintian python3-pip
  desktop-file-utils appstream
)

case $set_name in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  *)
    echo "usage: $0 [run|test|package]" >&2
    exit 2
    ;;
esac

neural() {
  [[ ${SORVANE_NEURAL_VOICES:-ON} == OFF ]] || bash "$here/fetch-onnxruntime.sh"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  neural
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "install-deps: not root and no sudo; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
neural
