#!/usr/bin/env bash
# Main job, the TWAIN data source's window: on a private X server (Xvfb), the test host enables
# halvor7twn.ds with its user interface through our source manager; xdotool picks Grayscale, 150 dpi
# and Letter as a person would, presses Scan, then Close. The page goes to out/demo/twain-window/,
# the window's screenshot from the X server to out/demo/windows/halvor7twn-window-screen.png.
set -euo pipefail

out=$SUITE_OUT/twain-window
run=$(mktemp -d /tmp/twain-window-demo-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$out" "$SUITE_OUT/windows" "$run/home"

exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

HOME=$run/home XDG_CONFIG_HOME=$run/home "$SUITE_BUILD_DIR/bin/twainhost" --manager \
  "$SUITE_BUILD_DIR/lib/libtwainmanager.so" "$SUITE_BUILD_DIR/bundles" "$out" --ui --wait 120 \
  >"$out/host.log" 2>"$out/host.err" &
host=$!
pids+=($host)

title="Zenta Kestrelbox 4410 TWAIN Driver (USB)"
# xdotool takes a regular expression: the title's parentheses are escaped.
pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')"; }
wait_window() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "twain-window: no window \"$1\"" >&2
  return 1
}
wait_gone() {
  for _ in $(seq 200); do
    [[ -z $(xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null) ]] && return
    sleep 0.1
  done
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Opens the pop-up at x, y of the window and picks item n (from 0) in its menu.
pick() {
  click "$window" "$1" "$2"
  menu=$(wait_window "$title menu")
  click "$menu" 40 $((6 + 25 * $3 + 12))
  wait_gone "$title menu"
}

window=$(wait_window "$title")
pick 712 99 1   # Grayscale
pick 712 171 2  # 150 dpi
pick 712 135 3  # Letter
xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SUITE_OUT/windows/halvor7twn-window-screen.png"
click "$window" 708 676  # Scan
for _ in $(seq 600); do grep -q '^page 1:' "$out/host.log" && break; sleep 0.1; done
wait_gone "Scan Progress"
click "$window" 803 676  # Close
status=0
wait "$host" || status=$?
for page in "$out"/*.pnm; do [[ -e $page ]] && pnmtopng "$page" >"${page%.pnm}.png" 2>/dev/null; done

{
  echo "TWAIN window under Xvfb: $(grep '^page 1:' "$out/host.log" || echo 'no page')"
  echo "  $(grep -c '^page [0-9]' "$out/host.log") page(s), $(grep -q 'asks to be closed' "$out/host.log" && echo 'closed from the window' || echo 'not closed'), host status $status"
} >>"$SUITE_OUT/report.txt"
[[ $status == 0 ]]
