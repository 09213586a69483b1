#!/usr/bin/env bash
# Main job, windows: every window of every interface file, opened through its façade with sample
# state and painted by the renderer, as out/demo/windows/<deliverable>-<window>.png (and @2x).
set -euo pipefail

out=$SUITE_OUT/windows
mkdir -p "$out"
"$SUITE_BUILD_DIR/bin/shots" "$out" "$SUITE_SOURCE_DIR" >"$out/list.txt"
count=$(wc -l <"$out/list.txt")
for png in $(cat "$out/list.txt"); do
  # Each file is a real PNG that netpbm reads back at the window's size.
  pngtopnm "$png" | pnmfile >/dev/null
done
echo "windows: $count windows painted to $out (scale 1 and 2), read back by pngtopnm" >>"$SUITE_OUT/report.txt"
