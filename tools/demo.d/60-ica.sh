#!/usr/bin/env bash
# Main job, Image Capture: a scripted client host runs the halvor7ICA module from its bundle, opens
# the simulated USB scanner, sets the parameters and scans one flatbed page to a PNG file.
set -euo pipefail

out=$SUITE_OUT/ica
work=$(mktemp -d /tmp/ica-demo-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/prefs"

export XDG_CONFIG_HOME=$work/prefs TMPDIR=$work
"$SUITE_BUILD_DIR/bin/icahost" "$SUITE_BUILD_DIR/halvor7ICA.app" "$out" --type rgb --dpi 150 --format png \
  >"$out/scan.log"
check=$(pngcheck "$out/scan.png" 2>&1 | tail -1 || true)

{
  echo "Image Capture module: $(tail -1 "$out/scan.log")"
  echo "  flatbed, raw cache to page file: $(grep '^page 1' "$out/scan.log")"
  echo "  pngcheck: ${check:-not installed}"
} >>"$SUITE_OUT/report.txt"
