#!/bin/sh
# Runs the given test program on a private Xvfb screen; skips (77) when xvfb-run is missing.
. "$(dirname "$0")/../../support/needs.sh"
needs xvfb-run
exec xvfb-run -a -s "-screen 0 160x120x24" "$@"
