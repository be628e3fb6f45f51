#!/usr/bin/env bash
# Acceptance checks of the desktop window under Xvfb: the single-instance
# guard on 127.0.0.1:47620, the window's geometry, the placement file and its
# restore, a screenshot of the page, and headless mode.
# Needs: xvfb, x11-utils (xwininfo, xprop), xdotool, curl, perl; imagemagick
# for the screenshot check; fonts-noto-cjk for readable Chinese.
# Usage: tests/shell/window_test.sh path/to/scrivane [screenshot.png]
set -euo pipefail
bin=$(realpath "$1")
shot=${2:-}
work=$(mktemp -d)
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CACHE_HOME=$work/home/cache
unset WAYLAND_DISPLAY
data=$XDG_DATA_HOME/com.scrivane.app
mkdir -p "$HOME"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/log*; do [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
  exit 1
}
now_ms() { date +%s%3N; }
# wait_until SECONDS COMMAND...: polls every 0.1 s.
wait_until() {
  local end=$(( $(now_ms) + $1 * 1000 )); shift
  until "$@" >/dev/null 2>&1; do [ "$(now_ms)" -lt "$end" ] || return 1; sleep 0.1; done
}
port_busy() { perl -MIO::Socket::INET -e 'exit(IO::Socket::INET->new(PeerAddr=>"127.0.0.1:47620") ? 0 : 1)'; }
# Whether a listener could take the port now. The suites before this one make
# many loopback connections; one whose ephemeral local port happened to be
# 47620 keeps it unbindable for up to a minute in TIME_WAIT.
port_bindable() {
  perl -MIO::Socket::INET -e 'exit(IO::Socket::INET->new(LocalAddr=>"127.0.0.1:47620", Listen=>1, ReuseAddr=>1) ? 0 : 1)'
}

# -noreset: the server would otherwise reset when its last client goes (the
# first instance, stopped before the restart), and refuse a connection meanwhile.
Xvfb -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
! port_busy || fail "port 47620 is already in use; stop the program that holds it"
wait_until 70 port_bindable || fail "port 47620 stays unbindable"

launch() {  # launch NAME: starts the program in the background
  "$bin" >"$work/log$1" 2>&1 &
  pids+=($!)
  last=$!
}
main_window() {  # the id of the 1540-wide window
  for w in $(xdotool search --name '^Scrivane$' 2>/dev/null); do
    grep -q 'Map State: IsViewable' <<<"$(xwininfo -id "$w" 2>/dev/null)" && { echo "$w"; return 0; }
  done
  return 1
}
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'; }
stop() { kill "$1"; wait "$1" 2>/dev/null || true; }

# First launch: binds the port, maps the window centred at 1540 x 880, undecorated.
launch 1; first=$last
wait_until 20 main_window || fail "no main window"
win=$(main_window)
read -r x y w h <<<"$(geometry "$win")"
[ "$w $h" = "1540 880" ] || fail "window size $w x $h"
[ "$x $y" = "190 100" ] || fail "window not centred: $x,$y"
grep -q 'minimum size: 900 by 600' <<<"$(xprop -id "$win" WM_NORMAL_HINTS)" || fail "no 900 x 600 minimum"
grep -q '= 0x2, 0x0,' <<<"$(xprop -id "$win" _MOTIF_WM_HINTS)" || fail "window is decorated"
port_busy || fail "first launch does not listen on 47620"

# The placement appears about a second after the start.
wait_until 3 test -s "$data/main-window-placement.json" || fail "no placement file"
grep -Eq '^\{"monitor":\{"name":("[^"]*"|null),"x":0,"y":0,"w":1920,"h":1080\},"rel_x":190,"rel_y":100,"w":1540,"h":880,"maximized":false\}$' \
  "$data/main-window-placement.json" || fail "placement file: $(cat "$data/main-window-placement.json")"

# It cannot be made smaller than the minimum.
xdotool windowsize "$win" 500 400
sleep 0.5
read -r x y w h <<<"$(geometry "$win")"
[ "$w" -ge 900 ] && [ "$h" -ge 600 ] || fail "window shrank to $w x $h"

if [ -n "$shot" ] && command -v import >/dev/null; then
  xdotool windowsize "$win" 1540 880
  # The page paints within a few seconds; on a loaded machine it takes longer.
  for _ in $(seq 1 12); do
    sleep 1
    import -window root -crop 1540x880+190+100 "$shot"
    colours=$(convert "$shot" -format %k info:)
    [ "$colours" -le 8 ] || break
  done
  [ "$colours" -gt 8 ] || fail "the window looks blank ($colours colours)"
fi

# A second launch hands over and exits 0 at once; the first shows its window.
start=$(now_ms)
"$bin" >"$work/log2" 2>&1 || fail "second launch exited $?"
took=$(( $(now_ms) - start ))
[ "$took" -lt 1500 ] || fail "second launch took $took ms"
wait_until 2 grep -q '唤回主窗口（二次启动）' "$work/log1" || fail "first instance did not show its window"

# Moved and restarted, the window returns to its place.
xdotool windowmove "$win" 321 123
wait_until 3 grep -q '"rel_x":321,"rel_y":123' "$data/main-window-placement.json" || fail "move not saved"
stop "$first"
launch 3; third=$last
wait_until 20 main_window || fail "no window after restart"
read -r x y w h <<<"$(geometry "$(main_window)")"
[ "$x $y" = "321 123" ] || fail "window not restored: $x,$y"
stop "$third"

# Something else on the port: silent, or 28 other bytes. Both start normally.
for greeting in "" "xxxxxxxxxxxxxxxxxxxxxxxxxxxx"; do
  perl -MIO::Socket::INET -e '
    my $s = IO::Socket::INET->new(LocalAddr=>"127.0.0.1:47620", Listen=>5, ReuseAddr=>1) or die;
    print STDOUT "ready\n"; STDOUT->flush;
    while (my $c = $s->accept) { print $c $ARGV[0] if length $ARGV[0]; my $b; sysread($c, $b, 1); close $c }' \
    "$greeting" >"$work/fake" &
  pids+=($!); fake=$!
  wait_until 5 grep -q ready "$work/fake" || fail "fake listener did not start"
  start=$(now_ms)
  launch 4; other=$last
  wait_until 20 main_window || fail "no window beside a foreign listener (greeting '${greeting}')"
  took=$(( $(now_ms) - start ))
  if [ -z "$greeting" ] && [ "$took" -lt 800 ]; then fail "did not wait for the silent listener ($took ms)"; fi
  kill -0 "$other" || fail "launch beside a foreign listener exited"
  stop "$other"
  stop "$fake"
done

# Headless mode: first line {url, token}; the page and the command channel answer.
"$bin" --headless >"$work/headless" 2>"$work/logh" &
pids+=($!); headless=$!
wait_until 10 grep -q token "$work/headless" || fail "headless printed no address"
url=$(sed -n '1s/.*"url":"\([^"]*\)".*/\1/p' "$work/headless")
token=$(sed -n '1s/.*"token":"\([^"]*\)".*/\1/p' "$work/headless")
base=${url%%/\?*}
grep -qi '<html' <<<"$(curl -sf "$base/")" || fail "headless page"
reply=$(curl -sf -H "X-Scrivane-Token: $token" -H 'Content-Type: application/json' \
  -d '{"cmd":"get_config","args":{"key":"theme"}}' "$base/__scrivane/invoke")
[ "$reply" = '{"ok":true,"data":"light"}' ] || fail "headless invoke: $reply"
stop "$headless"
echo ok
