#!/usr/bin/env bash
# Main job, fax: a PDF printed to the fax queue of a private cupsd, through CUPS's own filters,
# faxweave and CUPS's socket backend to the simulated device's print port, which decodes the fax
# job and leaves its pages as PNG files; they are copied to $SUITE_OUT/fax. The first job comes from
# the print dialog as a person uses it under Xvfb (tools/demo.d/fax-dialog.bash): a typed recipient,
# a person and a group from the device's book behind its panel password, a PC-fax book written, a
# fax password and Start; the second (colour) one is sent with lp.
set -euo pipefail

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/fax
demo_begin fax
# A failing step keeps cupsd's logs.
demo_keep_at_failure() {
  mkdir -p "$out/logs"
  cp -r "$run/cupsd/log" "$out/logs/cupsd" 2>/dev/null || true
}
mkdir -p "$out" "$run/jobs"

# The simulated device on a loopback address of its own, at port 9100 as a real one: the port takes
# print jobs besides the book, which the print dialog's look-up reads there. Its book: Bob Baker,
# Cleo Clark, Dan Dove and the fax group Team of Cleo and Dan, panel password 2468.
address=127.0.0.23
port=9100
"$SUITE_BUILD_DIR/bin/mfd-book" --address "$address" --port "$port" --jobs "$run/jobs" --password 2468 \
  --person "1:Bob Baker:0200" --person "2:Cleo Clark:0300" --person "3:Dan Dove:0400" \
  --fax-group "Team:2,3" >/dev/null &
pids+=("$!")

# The fax queue in a private cupsd with our faxweave beside CUPS's filters.
demo_cupsd --filter "$SUITE_BUILD_DIR/bin/faxweave"
lpadmin -p Kestrel_Fax -E -v "socket://$address:$port" -o printer-error-policy=abort-job \
  -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" 2>/dev/null

# Two pages: a letter with a table, and a grey wedge with colour patches.
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sPAPERSIZE=a4 -o "$out/document.pdf" -c '
  /Helvetica-Bold findfont 28 scalefont setfont 72 760 moveto (Fax from the suite) show
  /Helvetica findfont 14 scalefont setfont
  72 720 moveto (To: Ann Archer, Bob Baker) show 72 700 moveto (From: Dora Dunn) show
  2 setlinewidth 72 400 451 260 rectstroke
  0 1 9 { /i exch def 72 400 i 26 mul add moveto 523 400 i 26 mul add lineto stroke } for
  showpage
  0 1 15 { /i exch def i 15 div setgray 72 i 28 mul add 600 28 28 rectfill } for
  1 0 0 setrgbcolor 200 300 100 100 rectfill 0 0.6 0 setrgbcolor 320 300 100 100 rectfill
  0 0 1 setrgbcolor 440 300 100 100 rectfill
  showpage'

names=$(printf ';Ann Archer;Bob Baker' | base64 -w0)
sender=$(printf 'Dora Dunn' | base64 -w0)
report=()
n=0
for mode in Gray RGB; do
  job=$out/$mode
  mkdir -p "$job"
  if [[ $mode == Gray ]]; then
    # The print dialog, driven as a person would under Xvfb.
    DEMO_RUN=$run bash "$SUITE_SOURCE_DIR/tools/demo.d/fax-dialog.bash" "$out/document.pdf"
  else
    lp -d Kestrel_Fax -t "Demo fax" -o ColorModel=$mode -o 'SenderPhoneNumber=;01234567;09876543' \
      -o RecipientName="$names" -o SenderName="$sender" -o CoverPage=ON -o Sender=DRIVER \
      "$out/document.pdf" >/dev/null
  fi
  n=$((n + 1))
  stored=$run/jobs/$(printf 'job-%03d' "$n")
  # The device writes the report last, once the pages are decoded.
  for _ in $(seq 600); do
    [[ -f $stored/fax-report.txt ]] && break
    sleep 0.1
  done
  [[ -f $stored/fax-report.txt ]] || { echo "fax ($mode): the device received no fax job" >&2; exit 1; }
  cp "$stored/stream" "$job/job.fax"
  cp "$stored"/page-*.png "$stored/fax-report.txt" "$job/"
  pages=$(ls "$job"/page-*.png | wc -l)
  report+=("fax ($mode): $(stat -c %s "$job/job.fax") byte stream through cupsd to the device, $pages page(s) decoded to ${job#$SUITE_OUT/}/page-*.png")
done
report+=("fax (dialog): $(grep -c 'recipient:' "$out/Gray/fax-report.txt") recipients decoded: $(grep 'recipient:' "$out/Gray/fax-report.txt" | sed 's/^ *recipient: //' | paste -sd ',' | sed 's/,/, /g')")
printf '%s\n' "${report[@]}" >>"$SUITE_OUT/report.txt"
