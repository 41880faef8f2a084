#!/usr/bin/env bash
# Runs a command on a private X display of the given size with a window manager (openbox), as on
# a user's desktop: windows get frames, and the window manager maps, frames and stacks them.
#
#   under_wm.sh WIDTHxHEIGHT COMMAND [ARGS...]
#
# The command runs with DISPLAY set and QT_QPA_PLATFORM=xcb; its exit status is the script's.
# Nothing waits a fixed time: the X server names its display once it accepts clients, and the
# window manager runs a command once it manages the screen.
set -euo pipefail
size=$1
shift
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || {
    echo "under_wm.sh: $tool is missing (bash scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
tmp=$(mktemp -d)
xpid= wpid=
cleanup() {
  [ -n "$wpid" ] && kill "$wpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The server picks a free display (several runs may go on at once) and writes its number when ready.
mkfifo "$tmp/display" "$tmp/wm"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xpid=$!
read -r -t 60 num <"$tmp/display" || num=
if [ -z "$num" ]; then
  echo "under_wm.sh: the X server did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$num"

# openbox with its packaged configuration; its caches go to the temporary folder.
export XDG_CACHE_HOME="$tmp/cache" XDG_CONFIG_HOME="$tmp/config"
openbox --sm-disable --startup "sh -c 'echo up >\"$tmp/wm\"'" >"$tmp/wm.log" 2>&1 &
wpid=$!
read -r -t 60 up <"$tmp/wm" || up=
if [ "$up" != up ] || ! xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; then
  echo "under_wm.sh: the window manager did not start:" >&2
  cat "$tmp/wm.log" >&2
  exit 1
fi

status=0
QT_QPA_PLATFORM=xcb "$@" || status=$?
exit "$status"
