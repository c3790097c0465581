# The Debian packages the project needs, by purpose. Sourced by the scripts,
# which read the arrays.
# shellcheck shell=bash disable=SC2034
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev libtbb-dev zlib1g-dev
                libjpeg62-turbo-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev fonts-dejavu-core xvfb xauth xdotool x11-utils imagemagick openbox
               desktop-file-utils appstream dpkg-dev file groff-base clang-19 libclang-rt-19-dev shellcheck
               libturbojpeg0-dev ffmpeg)
BENCH_PACKAGES=(libbenchmark-dev libyuv-dev libturbojpeg0-dev)
# The web page: clang 19 for wasm32-wasi with its C++ library, and the
# browser its tests drive. Node.js and npm are installed only where the
# commands are missing (web/setup.sh), so that a Node.js of another origin
# is kept.
WEB_PACKAGES=(clang-19 lld-19 llvm-19 libc++-19-dev-wasm32 libc++abi-19-dev-wasm32 libclang-rt-19-dev-wasm32 wasi-libc
              chromium)
