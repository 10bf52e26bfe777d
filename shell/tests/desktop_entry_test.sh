#!/usr/bin/env bash
# scripts/desktop-entry registers the shell for varnel:// links in a private desktop profile.
#   desktop_entry_test.sh <repository root>
set -euo pipefail
root=$(realpath "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$home"
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
entry=$XDG_DATA_HOME/applications/varnel.desktop
fail() { echo "not ok - $*" >&2; exit 1; }

out=$("$root/scripts/desktop-entry" "/opt/my apps/varnel")
[ -f "$entry" ] || fail "no $entry"
grep -qx 'MimeType=x-scheme-handler/varnel;' "$entry" || fail "no scheme in the entry"
grep -qx 'Exec="/opt/my apps/varnel" %u' "$entry" || fail "Exec line: $(grep ^Exec "$entry")"
[ -n "$out" ] || fail "first run said nothing"
echo "ok - the entry names the shell with %u and the varnel scheme"

if command -v xdg-mime >/dev/null 2>&1; then
  got=$(xdg-mime query default x-scheme-handler/varnel)
  [ "$got" = varnel.desktop ] || fail "xdg-mime default is '$got'"
  echo "ok - the desktop's default handler of varnel:// is the entry"
fi

out=$("$root/scripts/desktop-entry" "/opt/my apps/varnel")
[ -z "$out" ] || fail "an unchanged entry was written again: $out"
echo "ok - running again changes nothing"

before=$(cat "$entry")
# shellcheck disable=SC2016 # the path is meant to hold a literal command substitution
"$root/scripts/desktop-entry" '/opt/$(touch pwned)/varnel' 2>/dev/null
[ "$(cat "$entry")" = "$before" ] || fail "a path with shell characters replaced the entry"
[ ! -e pwned ] || fail "a path was run as a command"
echo "ok - a path with characters Exec= would read specially is not registered"
