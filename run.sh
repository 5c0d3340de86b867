#!/usr/bin/env bash
# Starts the main program from build/ (after ./setup.sh).
set -euo pipefail
cd "$(dirname "$0")"
BIN=build/bin
if [ -x "$BIN/TSLY4" ]; then
  exec "$BIN/TSLY4" "$@"
fi
echo "The layout editor is not built yet. The programs and libraries built so far are in $BIN:"
ls "$BIN"
