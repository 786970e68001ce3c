#!/usr/bin/env bash
# Builds and runs the consumer project both ways: against an installed
# package, and with the library's source tree added as a sub-directory.
set -euo pipefail
source_dir=$1 build_dir=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$source_dir/tests/cmake/consumer" -B "$work/installed" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/installed" >/dev/null
"$work/installed/consumer"
cmake -S "$source_dir/tests/cmake/consumer" -B "$work/subdir" -DVERDANTA_SOURCE="$source_dir" >/dev/null
cmake --build "$work/subdir" >/dev/null
"$work/subdir/consumer"
echo "consumer builds and runs both ways"
