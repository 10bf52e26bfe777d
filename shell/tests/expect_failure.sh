#!/usr/bin/env bash
# expect_failure.sh STATUS PATTERN COMMAND...
# Runs COMMAND without a display and passes when it exits with STATUS and its standard error is
# one line matching PATTERN (extended regular expression).
set -u
want=$1 pattern=$2
shift 2
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$@" >/dev/null 2>"$err"
status=$?
lines=$(wc -l <"$err")
if [ "$status" -ne "$want" ] || [ "$lines" -ne 1 ] || ! grep -Eq -- "$pattern" "$err"; then
  echo "expected status $want and one line matching: $pattern"
  echo "got status $status and $lines lines:"
  cat "$err"
  exit 1
fi
echo "status $status: $(cat "$err")"
