#!/usr/bin/env bash
# Main job, printdeck: printdialog with printdeck.plugin and its Job Type pane on a private X server,
# used with xdotool: Color Balance (Black Highlights 3, Cyan Midtones 2, Yellow Shadows stepped down to
# -3) and Secure Print (user ID "alice", a passcode), then Print to the printer queue of a private
# cupsd, whose recorder filter passes the document to the simulated device. The report lists the
# options the recorder saw (the passcode only as "set"); screenshots of the Image Options pane, Color
# Balance, the Job Type pane and Secure Print go to out/demo/windows/printdeck-*-screen.png.
set -euo pipefail

out=$SUITE_OUT/windows
run=$(mktemp -d /tmp/printdeck-demo-XXXXXX)
pids=()
cleanup() {
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$out" "$run/home" "$run/jobs"

exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$SUITE_BUILD_DIR/bin/mfd-book" --port "$port" --jobs "$run/jobs" >/dev/null &
pids+=($!)
export CUPS_SERVER
CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$ \
  --filter "$SUITE_SOURCE_DIR/tools/demo.d/filters/jobrecorder")
# The printer's own driver lies outside the suite: the demo's copy of the PPD names the recorder.
sed 's|^\*cupsVersion: 2.4$|&\n*cupsFilter: "application/pdf 0 jobrecorder"|' \
  "$SUITE_SOURCE_DIR/resources/printdeck/Kestrelbox4410.ppd" >"$run/kestrel.ppd"
lpadmin -p Kestrel -E -v "socket://127.0.0.1:$port" -P "$run/kestrel.ppd" 2>/dev/null
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$run/report.pdf" -c '
  /Helvetica-Bold findfont 28 scalefont setfont 72 760 moveto (Printed from the suite) show showpage'

HOME=$run/home XDG_CONFIG_HOME=$run/home GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  "$SUITE_BUILD_DIR/printdialog.app/Contents/MacOS/printdialog" -d Kestrel --pane PrinterJobPDE4410 \
  "$run/report.pdf" >"$run/printdialog.out" 2>"$run/printdialog.err" &
dialog=$!
pids+=($dialog)

window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
    [[ -n $id ]] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "printdeck: no window \"$1\"" >&2
  cat "$run/printdialog.err" >&2
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 150 1 sleep 0.4; }
typein() {
  xdotool key ctrl+a
  xdotool type --delay 80 "$1"
  sleep 0.3
}
# A pop-up's open menu is a window of its own, "<title> menu": items 25 points a row after a margin of 6.
pick() {
  local menu
  menu=$(window "^$1 menu\$")
  click "$menu" 30 $((6 + 25 * $2 + 12))
}
shoot() {
  sleep 0.5
  xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$out/printdeck-$2-screen.png" 2>/dev/null
}

# Places from the interface files: PrintDialog.ui's pane pop-up (120,124 360x26) and pane box (20,160).
print=$(window '^Print$')
sleep 0.5
shoot "$print" ImageOptions
click "$print" 413 180 # Color Balance... (PDEView.ui 334,8 118x24)
balance=$(window '^Color Balance$')
sleep 0.4
click "$balance" 150 25 # Adjust Color Balance
click "$balance" 148 103 # Highlights of Black
typein 3
click "$balance" 205 60 # target colour
pick "Color Balance" 1 # Cyan
click "$balance" 148 139 # Midtones
typein 2
click "$balance" 205 60
pick "Color Balance" 3 # Yellow
click "$balance" 179 183 3 # the lower arrow of the Shadows stepper, three times
shoot "$balance" ColorBalance
click "$balance" 410 224 # OK
click "$print" 300 137 # the pane pop-up
pick Print 1 # Job Type
shoot "$print" JobType
click "$print" 270 192 # job type
pick Print 1 # Secure Print
secure=$(window '^Secure Print$')
sleep 0.4
click "$secure" 280 31
typein alice
click "$secure" 280 65
typein 246810
click "$secure" 290 101 # job name mode
pick "Secure Print" 0 # Use Existing Name
shoot "$secure" SecurePrint
click "$secure" 380 200 # OK
click "$print" 433 428 # Print
for _ in $(seq 300); do
  kill -0 "$dialog" 2>/dev/null || break
  sleep 0.1
done
wait "$dialog" || { echo "printdeck: printdialog failed" >&2; cat "$run/printdialog.err" >&2; exit 1; }

record=
for _ in $(seq 300); do
  record=$(ls "$run"/cupsd/records/job-*.txt 2>/dev/null | head -1)
  [[ -n $record && -d $run/jobs/job-001 ]] && break
  sleep 0.1
done
[[ -n $record ]] || { echo "printdeck: the recorder saw no job" >&2; exit 1; }
options=$(sed -n 's/^argv\[5\]=//p' "$record" | tr ' ' '\n' |
  grep -E '^(no)?(ColorModel|DrvResolution|ImageType|ImageAdjustmentMode|Screen|TonerMode|GrayGuarantee|ZRColorDensity|JobType|UserID|SecurePrintPasscode|NewJob)' |
  sed 's/^SecurePrintPasscode=.*/SecurePrintPasscode=set/' | paste -sd ' ')
stored=$run/home/Preferences/com.zenta.printdialog.plist
leak=none
grep -q 246810 "$stored" "$run/printdialog.err" "$run/cupsd/log/error_log" 2>/dev/null && leak=found
{
  echo "printdeck: colour balance and secure print from printdialog to the printer queue, recorder saw: $options"
  echo "printdeck: the device kept the job ($(ls "$run/jobs" | wc -l) job(s)); the passcode in stored settings and logs: $leak"
} >>"$SUITE_OUT/report.txt"
