#!/usr/bin/env bash
# Main job, scan button: the scan-button agent's preferences (written by plistlib) name the folder,
# and two presses on the simulated scanner's interrupt pipe start a Letter 150 dpi grey JPEG from the
# glass and a three-page PDF from the feeder, which halvor7ICA writes there during its polls.
set -euo pipefail

out=$SUITE_OUT/button
work=$(mktemp -d /tmp/button-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out" "$work/prefs/Preferences" "$work/home"

python3 - "$work/prefs/Preferences/com.ZENTA Kestrelbox.Scanwick.plist" "$out" <<'PY'
import plistlib, sys
with open(sys.argv[1], "wb") as f:
    plistlib.dump({"DestPath": sys.argv[2], "OpenImage": 0}, f)
PY

export XDG_CONFIG_HOME=$work/prefs HOME=$work/home TMPDIR=$work
DXLLD_SIM="adf=1;pages=3;location=0x14100000" "$SUITE_BUILD_DIR/bin/icahost" "$SUITE_BUILD_DIR/halvor7ICA.app" "$out" \
  --press 'after=1;event=48 44 01 01 04 02 00 00 00 01 00 01' \
  --press 'after=1;event=48 44 01 01 04 03 00 00 00 01 01 01' >"$work/button.log"

jpeg=$(ls "$out"/img-*.jpg | head -1)
pdf=$(ls "$out"/img-*.pdf | head -1)
djpeg -pnm -outfile "$work/page.pnm" "$jpeg"
size=$(pnmfile "$work/page.pnm" | sed -n 's/.*, \([0-9]*\) by \([0-9]*\).*/\1 x \2/p')
pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
{
  echo "scan button: 150 dpi grey Letter JPEG -> $(basename "$jpeg") $size (djpeg OK)"
  echo "  feeder PDF -> $(basename "$pdf"): $pages pages (pdfinfo)"
} >>"$SUITE_OUT/report.txt"
