# The Debian packages the project needs, by purpose. Sourced by the scripts,
# which read the arrays.
# shellcheck shell=bash disable=SC2034
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libcli11-dev nlohmann-json3-dev libtbb-dev)
TEST_PACKAGES=(libgtest-dev libgmock-dev fonts-dejavu-core xvfb xauth xdotool x11-utils imagemagick openbox
               desktop-file-utils appstream dpkg-dev file groff-base clang-19 libclang-rt-19-dev shellcheck
               libturbojpeg0-dev ffmpeg)
BENCH_PACKAGES=(libbenchmark-dev libyuv-dev libturbojpeg0-dev)
