#!/bin/sh
# Runs the given test program on a private Xvfb screen; skips (77) when Xvfb is missing.
. "$(dirname "$0")/../../support/needs.sh"
needs Xvfb
# -noreset: the test closes its last connection between cases; a server resetting then refuses the next.
exec "$(dirname "$0")/../../support/xvfb-run-free" -s "-screen 0 160x120x24 -noreset" "$@"
