#!/usr/bin/env bash
# Runs the shell smoke test on a private X server and session bus.
#   run_smoke.sh <path to varnel>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "$1")
export NO_AT_BRIDGE=1
exec timeout --kill-after=10 200 dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1280x800x24" node "$here/smoke_test.mjs" "$binary"
