#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# any of them is missing. Uses sudo when not run as root.
set -euo pipefail
packages=(build-essential cmake pkg-config libmxml-dev zlib1g-dev libfftw3-dev
          libfltk1.3-dev libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool gzip locales)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
