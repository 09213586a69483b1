#!/usr/bin/env bash
# Main job, fax: a PDF through CUPS's own filters and faxweave (cupsfilter with the fax PPD), then
# the simulated device reads the fax stream and leaves its pages as PNG files in $SUITE_OUT/fax.
set -euo pipefail

out=$SUITE_OUT/fax
cups=$out/cups

# A private CUPS configuration: CUPS's filters and our faxweave, nothing installed in the system.
"$SUITE_SOURCE_DIR/testsupport/private-cupsd" conf "$cups" --filter "$SUITE_BUILD_DIR/bin/faxweave"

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

names=$(printf 'Ann Archer;Bob Baker' | base64 -w0)
sender=$(printf 'Dora Dunn' | base64 -w0)
report=()
for mode in Gray RGB; do
  job=$out/$mode
  mkdir -p "$job"
  cupsfilter -c "$cups/cups-files.conf" -p "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
    -m printer/fax -e -t "Demo fax" -o ColorModel=$mode -o 'SenderPhoneNumber=01234567;09876543' \
    -o RecipientName="$names" -o SenderName="$sender" -o CoverPage=ON -o Sender=DRIVER \
    "$out/document.pdf" >"$job/job.fax" 2>"$job/filters.log"
  "$SUITE_BUILD_DIR/bin/mfdfaxjob" "$job" "$job/job.fax" >/dev/null
  pages=$(ls "$job"/page-*.png | wc -l)
  report+=("fax ($mode): $(stat -c %s "$job/job.fax") byte stream, $pages page(s) decoded to ${job#$SUITE_OUT/}/page-*.png")
done
report+=("fax: $(grep -c 'recipient:' "$out/Gray/fax-report.txt") recipients: $(grep 'recipient:' "$out/Gray/fax-report.txt" | sed 's/^ *recipient: //' | paste -sd ',' | sed 's/,/, /g')")
printf '%s\n' "${report[@]}" >>"$SUITE_OUT/report.txt"
