#!/usr/bin/env bash
# Main job, the TWAIN window's preview: on a private X server (Xvfb), the test host enables halvor7twn.ds
# with its user interface; xdotool presses Preview and the simulated glass's chart fills the page, then
# picks 75 dpi, drags a new scan area over the chart, presses Scan and Close. The X server's screenshots
# of the previewed window and of it after the drag go to out/demo/windows/halvor7twn-preview-screen.png
# and halvor7twn-preview-drag-screen.png, the page to out/demo/twain-preview/.
set -euo pipefail

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/twain-preview
demo_begin twain-preview
mkdir -p "$out" "$SUITE_OUT/windows" "$run/home"
demo_xvfb

HOME=$run/home XDG_CONFIG_HOME=$run/home DXLLD_SIM="log=$out/dxlld.log" "$SUITE_BUILD_DIR/bin/twainhost" \
  "$SUITE_BUILD_DIR/bundles/halvor7twn.ds/Contents/MacOS/halvor7twn.ds" "$out" --ui --wait 180 --app2 \
  >"$out/host.log" 2>"$out/host.err" &
host=$!
pids+=("$host")

# The first paint: the window's buttons drawn (not white) before the first click. The window is looked
# up again each time: a window of that name that went at once (while the host started) may be found first.
for _ in $(seq 100); do
  window=$(wait_window "$(pattern "Zenta Kestrelbox 4410 TWAIN Driver (USB)")")
  coloured "$window" 708 676 2>/dev/null && break
  sleep 0.1
done
click "$window" 611 676  # Preview
shown=no
for _ in $(seq 240); do
  if coloured "$window" 110 110 && coloured "$window" 110 610; then shown=yes; break; fi
  sleep 0.5
done
sleep 1
shot "$window" "$SUITE_OUT/windows/halvor7twn-preview-screen.png"
click "$window" 650 450  # an empty spot: the first click after the preview takes the window back
pick "$window" 712 171 0 # 75 dpi
# A drag of the scan area as a person makes it: A5 leaves the lower right of the page free, and a new
# rectangle is drawn from there up to the upper left with the button held; the size turns to Custom.
pick "$window" 712 135 1 # A5
drag=(mousemove --window "$window" 360 510 mousedown 1)
for i in $(seq 12); do
  drag+=(sleep 0.04 mousemove --window "$window" $((360 - 290 * i / 12)) $((510 - 420 * i / 12)))
done
xdotool "${drag[@]}" sleep 0.2 mouseup 1
sleep 2
shot "$window" "$SUITE_OUT/windows/halvor7twn-preview-drag-screen.png"
click "$window" 708 676  # Scan
for _ in $(seq 1200); do grep -q '^page 1:' "$out/host.log" && break; sleep 0.1; done
gone_within 20 "$(pattern "Scan Progress")" || true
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
