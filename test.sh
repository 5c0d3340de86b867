#!/usr/bin/env bash
# Sets up (setup.sh), builds into build/ (or $1) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
BUILD=${1:-build}
./setup.sh "$@"
cd "$BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j"$(nproc)" --timeout 300
