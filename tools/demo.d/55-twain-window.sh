#!/usr/bin/env bash
# Main job, the TWAIN data source's window: on a private X server (Xvfb), the test host enables
# halvor7twn.ds with its user interface through our source manager; xdotool picks Grayscale, 150 dpi
# and Letter as a person would, presses Scan, then Close. The page goes to out/demo/twain-window/,
# the window's screenshot from the X server to out/demo/windows/halvor7twn-window-screen.png.
set -euo pipefail

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/twain-window
demo_begin twain-window
mkdir -p "$out" "$SUITE_OUT/windows" "$run/home"
demo_xvfb

HOME=$run/home XDG_CONFIG_HOME=$run/home "$SUITE_BUILD_DIR/bin/twainhost" --manager \
  "$SUITE_BUILD_DIR/lib/libtwainmanager.so" "$SUITE_BUILD_DIR/bundles" "$out" --ui --wait 120 \
  >"$out/host.log" 2>"$out/host.err" &
host=$!
pids+=("$host")

window=$(wait_window "$(pattern "Zenta Kestrelbox 4410 TWAIN Driver (USB)")")
pick "$window" 712 99 1  # Grayscale
pick "$window" 712 171 2 # 150 dpi
pick "$window" 712 135 3 # Letter
shot "$window" "$SUITE_OUT/windows/halvor7twn-window-screen.png"
click "$window" 708 676  # Scan
for _ in $(seq 600); do grep -q '^page 1:' "$out/host.log" && break; sleep 0.1; done
gone_within 20 "$(pattern "Scan Progress")" || true
click "$window" 803 676  # Close
status=0
wait "$host" || status=$?
for page in "$out"/*.pnm; do [[ -e $page ]] && pnmtopng "$page" >"${page%.pnm}.png" 2>/dev/null; done

{
  echo "TWAIN window under Xvfb: $(grep '^page 1:' "$out/host.log" || echo 'no page')"
  echo "  $(grep -c '^page [0-9]' "$out/host.log") page(s), $(grep -q 'asks to be closed' "$out/host.log" && echo 'closed from the window' || echo 'not closed'), host status $status"
} >>"$SUITE_OUT/report.txt"
[[ $status == 0 ]]
