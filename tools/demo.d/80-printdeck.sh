#!/usr/bin/env bash
# Main job, printdeck: printdialog with printdeck.plugin and its Job Type pane on a private X server,
# used with xdotool: Color Balance (Black Highlights 3, Cyan Midtones 2, Yellow Shadows stepped down to
# -3) and Secure Print (user ID "alice", a passcode), then Print to the printer queue of a private
# cupsd, whose recorder filter passes the document to the simulated device. The report lists the
# options the recorder saw (the passcode only as "set"); screenshots of the Image Options pane, Color
# Balance, the Job Type pane and Secure Print go to out/demo/windows/printdeck-*-screen.png.
set -euo pipefail

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/windows
demo_begin printdeck
mkdir -p "$out" "$run/home" "$run/jobs"
demo_xvfb

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$SUITE_BUILD_DIR/bin/mfd-book" --port "$port" --jobs "$run/jobs" >/dev/null &
pids+=("$!")
demo_cupsd --filter "$SUITE_SOURCE_DIR/tools/demo.d/filters/jobrecorder"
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
pids+=("$dialog")

# A failing wait shows printdialog's errors.
demo_at_failure() { cat "$run/printdialog.err" >&2; }
typein() {
  xdotool key ctrl+a
  xdotool type --delay 80 "$1"
  sleep 0.3
}
shoot() {
  sleep 0.5
  shot "$1" "$out/printdeck-$2-screen.png"
}

# Places from the interface files: PrintDialog.ui's pane pop-up (120,124 360x26) and pane box (20,160).
print=$(wait_window '^Print$')
sleep 0.5
shoot "$print" ImageOptions
click "$print" 413 180 # Color Balance... (PDEView.ui 334,8 118x24)
balance=$(wait_window '^Color Balance$')
sleep 0.4
click "$balance" 150 25 # Adjust Color Balance
click "$balance" 148 103 # Highlights of Black
typein 3
pick "$balance" 205 60 1 # target colour: Cyan
click "$balance" 148 139 # Midtones
typein 2
pick "$balance" 205 60 3 # target colour: Yellow
click "$balance" 179 183 3 # the lower arrow of the Shadows stepper, three times
shoot "$balance" ColorBalance
click "$balance" 410 224 # OK
pick "$print" 300 137 1 # the pane pop-up: Job Type
shoot "$print" JobType
pick "$print" 270 192 1 # job type: Secure Print
secure=$(wait_window '^Secure Print$')
sleep 0.4
click "$secure" 280 31
typein alice
click "$secure" 280 65
typein 246810
pick "$secure" 290 101 0 # job name mode: Use Existing Name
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
