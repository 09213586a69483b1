#!/usr/bin/env bash
# Main job, scanning: the test host, as a TWAIN 2 application of our source manager (which finds
# halvor7twn.ds under the bundles folder and loads it), asks for three feeder pages in memory (notices
# by callback) and one flatbed page as a native bitmap (notices by polling) from the simulated scanner,
# and writes them as PNM and PNG files.
set -euo pipefail

out=$SUITE_OUT/twain
prefs=$(mktemp -d /tmp/twain-demo-XXXXXX)
trap 'rm -rf "$prefs"' EXIT
mkdir -p "$out/feeder" "$out/native"
host=$SUITE_BUILD_DIR/bin/twainhost
manager=$SUITE_BUILD_DIR/lib/libtwainmanager.so

export XDG_CONFIG_HOME=$prefs
DXLLD_SIM="adf=1;pages=3" "$host" --manager "$manager" "$SUITE_BUILD_DIR/bundles" "$out/feeder" --feeder --type rgb --dpi 150 \
  --frame 0,0,8.5,11 >"$out/feeder.log"
"$host" --manager "$manager" --poll "$SUITE_BUILD_DIR/bundles" "$out/native" --native --type gray --dpi 300 --frame 1,1,5,4 >"$out/native.log"
for page in "$out"/feeder/*.pnm "$out"/native/*.pnm; do
  pnmtopng "$page" >"${page%.pnm}.png" 2>/dev/null
done

{
  echo "TWAIN data source: $(head -1 "$out/feeder.log")"
  echo "  feeder, memory transfers: $(tail -1 "$out/feeder.log")"
  echo "  flatbed, native transfer: $(grep '^page [0-9]' "$out/native.log")"
  echo "  pages in $out"
} >>"$SUITE_OUT/report.txt"
