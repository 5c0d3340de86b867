#!/usr/bin/env bash
# Starts the main program from build/ (after ./setup.sh): the layout editor
# TSLY4 (the picture-album browser when the editor is not built).
set -euo pipefail
cd "$(dirname "$0")"
BIN=build/bin
if [ -x "$BIN/TSLY4" ]; then
  exec "$BIN/TSLY4" "$@"
fi
exec "$BIN/Lorvex4" "$@"
