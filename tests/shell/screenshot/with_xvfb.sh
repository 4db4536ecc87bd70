#!/bin/sh
# Runs the given test program on a private Xvfb screen; skips (77) when xvfb-run is missing.
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run not found; skipping"; exit 77; }
exec xvfb-run -a -s "-screen 0 160x120x24" "$@"
