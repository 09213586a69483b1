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

out=$SUITE_OUT/windows
run=$(mktemp -d /tmp/desktop-demo-XXXXXX)
pids=()
cleanup() {
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$out" "$run/home" "$run/pictures"

# The X server picks a free display number itself and tells it through a pipe.
exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

export CUPS_SERVER
CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$)
ppd=$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd
for queue in Kestrel_Office Kestrel_Lab; do
  lpadmin -p "$queue" -E -v socket://127.0.0.1 -P "$ppd" 2>/dev/null
done

HOME=$run/home XDG_CONFIG_HOME=$run/home GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 \
  SUITE_WINDOW_PICTURES=$run/pictures "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" \
  >"$run/bookvane.out" 2>"$run/bookvane.err" &
bookvane=$!
pids+=($bookvane)

# The visible window of that title and size ("any": of any size; content only, no window manager here).
window() {
  local title=$1 size=$2 id
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
      if [[ $size == any || $(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}') == "$size" ]]; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
  echo "desktop: no window \"$title\" of $size" >&2
  cat "$run/bookvane.err" >&2
  return 1
}
shoot() {
  sleep 0.5 # the host paints once the window's state settles
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$out/Bookvane-$2-screen.png" 2>/dev/null
  cp "$run/pictures/$3.png" "$out/Bookvane-$2-live.png"
}

# Places from PrinterSelector.ui: the table (20,46) under its 24-point header with 25-point rows,
# the Offline button at (340,252) 96x32.
selector=$(window Bookvane 560x300)
shoot "$selector" PrinterSelector PrinterSelector
xdotool mousemove --window "$selector" 280 107 click --repeat 2 --delay 60 1
alert=$(window "Unable to connect to the device." any)
shoot "$alert" alert alert
xdotool mousemove --window "$alert" 5 5 key Return
selector=$(window Bookvane 560x300)
xdotool mousemove --window "$selector" 388 268 click 1
main=$(window Bookvane 900x560)
shoot "$main" MainWindow MainWindow
kill "$bookvane"

shots=$(ls "$out"/Bookvane-*-screen.png | wc -l)
echo "desktop: Bookvane under Xvfb, $shots windows shown by the GTK 4 host and taken from the X server," \
  "beside the renderer's pictures in $out (Bookvane-*-screen.png)" >>"$SUITE_OUT/report.txt"
