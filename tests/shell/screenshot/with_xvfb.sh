#!/bin/sh
# Runs the given test program on a private Xvfb screen; skips (77) when xvfb-run is missing.
. "$(dirname "$0")/../../support/needs.sh"
needs xvfb-run
# -noreset: the test closes its last connection between cases; a server resetting then refuses the next.
exec xvfb-run -a -s "-screen 0 160x120x24 -noreset" "$@"
