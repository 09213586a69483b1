#!/usr/bin/env bash
# Main job, windows: every window of every interface file and the deliverables' alerts, opened
# through their façades with sample state and painted by the renderer, as
# out/demo/windows/<deliverable>-<window>.png (and @2x at scale 2).
set -euo pipefail

out=$SUITE_OUT/windows
mkdir -p "$out"
"$SUITE_BUILD_DIR/bin/shots" "$out" "$SUITE_SOURCE_DIR" >"$out/list.txt"
pnm=$(mktemp /tmp/windows-demo-XXXXXX.pnm)
trap 'rm -f "$pnm"' EXIT
count=0
while read -r png; do
  # Each file is a PNG that netpbm's own decoder reads; its size goes to the list.
  pngtopnm "$png" >"$pnm"
  echo "  $(basename "$png"): $(pnmfile "$pnm" | sed 's/^[^:]*: *//')" >>"$out/sizes.txt"
  count=$((count + 1))
done <"$out/list.txt"
echo "windows: $count windows painted to $out (scale 1 and 2), each read back by pngtopnm" >>"$SUITE_OUT/report.txt"
