#!/usr/bin/env bash
# Builds and runs the consumer project with the library's source tree added
# as a sub-directory, which must leave the consumer's own build settings
# alone. (The installed package is used by tests/install.)
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cmake -S "$source_dir/tests/cmake/consumer" -B "$work/subdir" -G Ninja -DVERDANTA_SOURCE="$source_dir" >/dev/null
cmake --build "$work/subdir" >/dev/null
"$work/subdir/consumer" "$work/consumer.tiff"
