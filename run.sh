#!/usr/bin/env bash
# Starts the main program from build/ (after ./setup.sh): the layout editor
# once it is built, until then the picture-album browser.
set -euo pipefail
cd "$(dirname "$0")"
BIN=build/bin
if [ -x "$BIN/TSLY4" ]; then
  exec "$BIN/TSLY4" "$@"
fi
exec "$BIN/Lorvex4" "$@"
