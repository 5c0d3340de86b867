#!/usr/bin/env bash
# Starts the main program from build/ (after ./setup.sh): the layout editor
# TSLY4 (the picture-album browser when the editor is not built). The
# current folder stays the user's, so file names given relative to it (a
# layout to open or print) resolve where the user meant.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
BIN="$HERE/build/bin"
if [ -x "$BIN/TSLY4" ]; then
  exec "$BIN/TSLY4" "$@"
fi
exec "$BIN/Lorvex4" "$@"
