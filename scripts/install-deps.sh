#!/usr/bin/env bash
# Installs the Debian 12 packages that building, installing and testing Tevorin need.
# Does nothing when they are all there; uses sudo when not run as root.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config python3 patch xz-utils   # patch applies our fixes to the framework; xz unpacks the fuzz corpus
    lv2-dev                               # the LV2 headers the framework's wrapper needs
    libasound2-dev libfreetype-dev        # what the framework's modules compile against on Linux:
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev   # ALSA, FreeType and X11
    libpng-dev libjpeg-dev                # the image decoders that JUCE 7.0.12 then uses too
    libgtest-dev libbenchmark-dev valgrind # tests, benchmarks, instruction counts
    xvfb xauth x11-utils                  # a display for the GUI tests and the screenshots; xwininfo
    strace                                # the Standalone's settings check: what the application opens
    lilv-utils liblilv-dev libsndfile1-dev sox   # the LV2 checks: lv2info, our own lilv host, test audio
    lv2file lv2proc                       # plain command-line LV2 hosts, beside lilv's lv2bench and lv2apply
    ardour                                # a real DAW, run headless by the host tests
    xdotool                               # clicks in Tevorin's editor inside the desktop Ardour
    python3-xlib                          # sends the Standalone the desktop's close request (WM_DELETE_WINDOW)
    libelf1 libbsd0                       # what the shared lv2lint needs beside lilv and X11
    dpkg-dev lintian desktop-file-utils   # the Debian package: dependencies, control file, checks
    libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxss1   # what its binaries open at run time
    x42-plugins                           # x42 nodelay, the peer in the DAW benchmark
    clang libclang-rt-14-dev lld          # the sanitizer and fuzzing builds (libFuzzer, ASan, UBSan, TSan), linked by lld
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
