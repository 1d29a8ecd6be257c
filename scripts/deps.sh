#!/usr/bin/env bash
# Installs the Debian packages Lumeleaf needs to build, run and test, and
# ccache, so that a later build compiles only what changed.
# Runs apt-get only when something is missing.
set -euo pipefail
pkgs=(cmake g++ make qt6-base-dev libxerces-c-dev libicu-dev libgtest-dev libbenchmark-dev
      xvfb xauth x11-apps libgif-dev poppler-utils imagemagick libxml2-utils fonts-dejavu-core
      pkg-config libpoppler-cpp-dev openbox openssl libsqlite3-dev hunspell-en-us libhunspell-dev
      libxapian-dev libstemmer-dev wordnet-base clang libclang-rt-14-dev hyphen-en-us libhyphen-dev
      ninja-build ccache x11-utils lld)
# Data of the benchmarks nobody here wrote: Japanese word lists and manual
# pages, the Thai word list, Chinese manual pages and the largest simplified
# Chinese word list Debian has (the one python3-jieba ships, read as data),
# and English manual pages for the text-processing benchmark.
pkgs+=(zlib1g-dev mecab-ipadic-utf8 manpages-ja hunspell-th manpages-zh python3-jieba manpages)
# One query for all of them, so that a second run of run.sh starts at once.
installed=" $(dpkg-query -W -f='${Package}:${Status} ' "${pkgs[@]}" 2>/dev/null || true) "
missing=()
for p in "${pkgs[@]}"; do
  [[ $installed == *" $p:install ok installed "* ]] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
