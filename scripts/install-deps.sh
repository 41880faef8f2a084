#!/usr/bin/env bash
# Installs the Debian 12 packages that Quarvix needs to build, run and test.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libftdi1-dev libmatio-dev zlib1g-dev libjpeg62-turbo-dev libfontconfig-dev
  fonts-dejavu-core fonts-dejavu-extra poppler-utils
  libgtest-dev libgmock-dev libbenchmark-dev libkissfft-dev
  # the FFT benchmark's peers only (bench/README.md); the program does not link them
  libfftw3-dev
  clang-14 libclang-rt-14-dev
  # the format check of the test command
  clang-format
  locales
  umockdev libumockdev-dev
  xvfb openbox x11-utils
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
