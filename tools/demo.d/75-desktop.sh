#!/usr/bin/env bash
# Main job, desktop: one scripted Bookvane session on a private X server (Xvfb) as a person would
# have it: the selector over a private cupsd's two supported queues, a double click on the second
# row, the alert that the device cannot be reached answered with Return, then Offline and the main
# window. Each window's screenshot from the X server goes to out/demo/windows/ as
# Bookvane-<window>-screen.png, beside the renderer's pictures (and the renderer's own painting of
# that very moment as Bookvane-<window>-live.png). Runs in a private network namespace of its own,
# where no device answers on its port.
set -euo pipefail

if [[ -z ${DESKTOP_DEMO_INSIDE:-} ]]; then
  DESKTOP_DEMO_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/windows
demo_begin desktop
mkdir -p "$out" "$run/home" "$run/pictures"
demo_xvfb

demo_cupsd
ppd=$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd
for queue in Kestrel_Office Kestrel_Lab; do
  lpadmin -p "$queue" -E -v socket://127.0.0.1 -P "$ppd" 2>/dev/null
done

HOME=$run/home XDG_CONFIG_HOME=$run/home GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 \
  SUITE_WINDOW_PICTURES=$run/pictures "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" \
  >"$run/bookvane.out" 2>"$run/bookvane.err" &
bookvane=$!
pids+=("$bookvane")

# A failing wait shows Bookvane's errors.
demo_at_failure() { cat "$run/bookvane.err" >&2; }
shoot() {
  sleep 0.5 # the host paints once the window's state settles
  shot "$1" "$out/Bookvane-$2-screen.png"
  cp "$run/pictures/$3.png" "$out/Bookvane-$2-live.png"
}

# Places from PrinterSelector.ui: the table (20,46) under its 24-point header with 25-point rows,
# the Offline button at (340,252) 96x32.
selector=$(wait_window Bookvane 560x300)
shoot "$selector" PrinterSelector PrinterSelector
xdotool mousemove --window "$selector" 280 107 click --repeat 2 --delay 60 1
alert=$(wait_window "Unable to connect to the device." any)
shoot "$alert" alert alert
xdotool mousemove --window "$alert" 5 5 key Return
selector=$(wait_window Bookvane 560x300)
xdotool mousemove --window "$selector" 388 268 click 1
main=$(wait_window Bookvane 900x560)
shoot "$main" MainWindow MainWindow
kill "$bookvane"

shots=$(ls "$out"/Bookvane-*-screen.png | wc -l)
echo "desktop: Bookvane under Xvfb, $shots windows shown by the GTK 4 host and taken from the X server," \
  "beside the renderer's pictures in $out (Bookvane-*-screen.png)" >>"$SUITE_OUT/report.txt"
