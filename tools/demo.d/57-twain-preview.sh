#!/usr/bin/env bash
# Main job, the TWAIN window's preview: on a private X server (Xvfb), the test host enables halvor7twn.ds
# with its user interface; xdotool presses Preview and the simulated glass's chart fills the page, then
# picks 75 dpi, drags a new scan area over the chart, presses Scan and Close. The X server's screenshots
# of the previewed window and of it after the drag go to out/demo/windows/halvor7twn-preview-screen.png
# and halvor7twn-preview-drag-screen.png, the page to out/demo/twain-preview/.
set -euo pipefail

out=$SUITE_OUT/twain-preview
run=$(mktemp -d /tmp/twain-preview-demo-XXXXXX)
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

HOME=$run/home XDG_CONFIG_HOME=$run/home DXLLD_SIM="log=$out/dxlld.log" "$SUITE_BUILD_DIR/bin/twainhost" \
  "$SUITE_BUILD_DIR/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds" "$out" --ui --wait 180 --app2 \
  >"$out/host.log" 2>"$out/host.err" &
host=$!
pids+=($host)

title="Zenta Kestrelbox 4410 TWAIN Driver (USB)"
pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')"; }
wait_window() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "twain-preview: no window \"$1\"" >&2
  return 1
}
wait_gone() {
  for _ in $(seq 200); do
    [[ -z $(xdotool search --onlyvisible --name "$(pattern "$1")" 2>/dev/null) ]] && return
    sleep 0.1
  done
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
pick() {
  click "$window" "$1" "$2"
  menu=$(wait_window "$title menu")
  click "$menu" 40 $((6 + 25 * $3 + 12))
  wait_gone "$title menu"
}
# Whether the window's pixel at x, y of its content is other than white, from the X server's screenshot.
coloured() {
  xwd -id "$window" -silent | xwdtopnm 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    if data[pos:pos + 1] == b"#":
        pos = data.index(b"\n", pos)
        continue
    end = pos
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[pos:end]); pos = end
pos += 1
w = int(fields[1]); x, y = int(sys.argv[1]), int(sys.argv[2])
r, g, b = data[pos + 3 * (y * w + x):pos + 3 * (y * w + x) + 3]
sys.exit(0 if min(r, g, b) < 240 else 1)' "$1" "$2"
}

window=$(wait_window "$title")
# The first paint: the window's buttons drawn (not white) before the first click.
for _ in $(seq 100); do coloured 708 676 && break; sleep 0.1; done
click "$window" 611 676  # Preview
shown=no
for _ in $(seq 240); do
  if coloured 110 110 && coloured 110 610; then shown=yes; break; fi
  sleep 0.5
done
sleep 1
xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SUITE_OUT/windows/halvor7twn-preview-screen.png"
click "$window" 650 450  # an empty spot: the first click after the preview takes the window back
pick 712 171 0           # 75 dpi
# A drag of the scan area as a person makes it: A5 leaves the lower right of the page free, and a new
# rectangle is drawn from there up to the upper left with the button held; the size turns to Custom.
pick 712 135 1           # A5
drag=(mousemove --window "$window" 360 510 mousedown 1)
for i in $(seq 12); do
  drag+=(sleep 0.04 mousemove --window "$window" $((360 - 290 * i / 12)) $((510 - 420 * i / 12)))
done
xdotool "${drag[@]}" sleep 0.2 mouseup 1
sleep 2
xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SUITE_OUT/windows/halvor7twn-preview-drag-screen.png"
click "$window" 708 676  # Scan
for _ in $(seq 1200); do grep -q '^page 1:' "$out/host.log" && break; sleep 0.1; done
wait_gone "Scan Progress"
click "$window" 803 676  # Close
status=0
for _ in $(seq 300); do kill -0 "$host" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$host" 2>/dev/null; then status=timeout; else wait "$host" || status=$?; fi
for page in "$out"/*.pnm; do [[ -e $page ]] && pnmtopng "$page" >"${page%.pnm}.png" 2>/dev/null; done

{
  echo "TWAIN preview under Xvfb: chart shown: $shown; $(grep -o 'width=2553[^>]*-> 1' "$out/dxlld.log" | head -1 || true)"
  echo "  then a dragged scan area: $(grep -o '^layout [^;]*' "$out/host.log" || echo 'no layout')"
  echo "  then $(grep '^page 1:' "$out/host.log" || echo 'no page'), host status $status"
} >>"$SUITE_OUT/report.txt"
[[ $shown == yes ]]
