#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; asks nothing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libicu-dev libpng-dev libxml2-dev
  libaspell-dev aspell aspell-en libcld2-dev
  # Aspell dictionaries of the languages that CLD2 tells apart most reliably (no close neighbour it
  # confuses them with, as it does Danish and Norwegian, or Czech and Slovak).
  aspell-de aspell-fr aspell-es aspell-it aspell-pt-br aspell-pt-pt aspell-nl aspell-sv aspell-pl aspell-ru
  libtesseract-dev tesseract-ocr tesseract-ocr-eng
  libfreetype-dev fonts-dejavu-core
  socat
  uuid-dev
  ccache
  libcairo2-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
