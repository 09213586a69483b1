#!/usr/bin/env bash
# Main job, PC-fax book: two running copies of Bookvane on one private X server (Xvfb), a fresh home,
# against a private cupsd with one queue of the simulated device on 127.0.0.5, whose book holds three
# speed-dial entries (one without a fax number). The device's entries are copied in the first copy
# (Control-A, Control-C) and pasted into the second's PC-fax node (Control-V), which saves them through
# its Save As dialog as office.dma; the first quits, and the second opens each remaining window: the
# PC-fax entry and group editors (the toolbar's New PC-Fax menu), the Open chooser, Customize View,
# Preferences and About, each closed again. Leaves out/demo/book/office.dma and the renderer's
# pictures of those windows as out/demo/windows/Bookvane-<window>-pcfax.png. Runs in a private network
# namespace of its own.
set -euo pipefail

if [[ -z ${BOOK_PCFAX_DEMO_INSIDE:-} ]]; then
  BOOK_PCFAX_DEMO_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/book
windows=$SUITE_OUT/windows
demo_begin book-pcfax
# A failure leaves the screen in out/demo/book and shows both copies' errors.
demo_at_failure() {
  shot root "$out/pcfax-failure-screen.png" 2>/dev/null || true
  cat "$run"/bookvane*.err >&2
}
mkdir -p "$out" "$windows" "$run/home" "$run/pictures1" "$run/pictures2" "$run/tables"
mkdir -m 0700 "$run/runtime"
demo_xvfb

"$SUITE_SOURCE_DIR/tools/book-files" backup "$run/device.dmb"
"$SUITE_BUILD_DIR/bin/mfd-book" --address 127.0.0.5 --port 9100 --backup "$run/device.dmb" \
  --tables "$run/tables" >/dev/null &
pids+=("$!")
for _ in $(seq 100); do [[ -e $run/tables/email.bin ]] && break; sleep 0.05; done

demo_cupsd
lpadmin -p Kestrel_Book -E -v socket://127.0.0.5 -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
  2>/dev/null

# Both copies share the home and the user's private pasteboard folder; each paints its own pictures.
launch() {
  HOME=$run/home XDG_CONFIG_HOME= XDG_RUNTIME_DIR=$run/runtime GSK_RENDERER=cairo GDK_DEBUG=gl-disable \
    NO_AT_BRIDGE=1 GDK_BACKEND=x11 SUITE_WINDOW_PICTURES=$run/pictures$1 \
    "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" >>"$run/bookvane$1.out" 2>>"$run/bookvane$1.err" &
  pids+=("$!")
  eval "bookvane$1=$!"
}
title='^Bookvane - Kestrel_Book [(]127[.]0[.]0[.]5[)]$'
# Keys go to the window under the pointer and there is no window manager: its window raised first.
point() {
  local w=$1 x=$2 y=$3
  shift 3
  act windowraise "$w" mousemove --window "$w" "$x" "$y" "$@"
}
# Waits until the window shows the renderer's picture; keeps it as
# out/demo/windows/Bookvane-<name>-pcfax.png when a name is given.
shown() {
  painted "$1" "$2"
  if [[ -n ${3:-} ]]; then cp "$2" "$windows/Bookvane-$3-pcfax.png"; fi
}
answer_retrieval() {
  local sheet
  sheet=$(wait_window "^Retrieval successful$" 420x152)
  for _ in 1 2 3 4; do
    point "$sheet" 5 5 key Return
    xdotool search --onlyvisible --name "^Retrieval successful$" >/dev/null 2>&1 || return 0
    sleep 1
  done
  fail "the retrieval sheet stayed"
}

# Places from MainWindow.ui and the tree: the speed-dial node is the third 40-point row, the PC-fax
# node the fifth; the toolbar's New PC-Fax pull-down is its second item. Buttons from each file.
node_x=100 speed_y=$((38 + 2 * 40 + 20)) pc_y=$((38 + 4 * 40 + 20)) newpc_x=88 newpc_y=18

launch 1
first=$(wait_window "$title" 900x560)
answer_retrieval
shown "$first" "$run/pictures1/MainWindow.png"
launch 2
second=$(wait_window "$title" 900x560 "$first")
answer_retrieval
shown "$second" "$run/pictures2/MainWindow.png"

point "$first" $node_x $speed_y click 1
point "$first" $node_x $speed_y key ctrl+a key ctrl+c
point "$second" $node_x $pc_y click 1
point "$second" $node_x $pc_y key ctrl+v
point "$second" $node_x $pc_y key ctrl+shift+s
chooser=$(wait_window "^Save PC Fax Address Book As$" 460x128)
shown "$chooser" "$run/pictures2/NewFaxbook.png" NewFaxbook
point "$chooser" 230 57 click 1 type --delay 40 office
point "$chooser" 230 57 key Return
wait_gone "^Save PC Fax Address Book As$"
book=$run/home/Documents/office.dma
for _ in $(seq 50); do [[ -s $book ]] && break; sleep 0.1; done
[[ -s $book ]] || fail "no office.dma"
cp "$book" "$out/office.dma"

point "$first" 450 300 key ctrl+w
wait_ended "$bookvane1"

# The editors through the toolbar's pull-down: its menu is a window of its own, items 25 points a row
# after a margin of 6; Cancel sits 46 points above each editor's bottom edge.
for item in 0:LocalPersonalAddress:520x412:300 1:LocalGroup:460x394:240; do
  IFS=: read -r index name size cancel_x <<<"$item"
  point "$second" $newpc_x $newpc_y click 1
  menu=$(wait_window "^Bookvane - Kestrel_Book.* menu$")
  point "$menu" 40 $((6 + 25 * index + 12)) click 1
  editor=$(wait_window "^PC-Fax" "$size")
  shown "$editor" "$run/pictures2/$name.png" "$name"
  point "$editor" $((cancel_x + 48)) $((${size#*x} - 46 + 16)) click 1
  wait_unmapped "$editor"
done

# The Open chooser and the shell's dialogs by their keys, each closed by its Close, Cancel or OK button.
for item in ctrl+o:OpenFaxbook:420x330:200:280 ctrl+alt+c:CustomizeView:600x420:384:372 \
  ctrl+comma:Preferences:440x236:220:190 ctrl+alt+a:About:360x196:244:152; do
  IFS=: read -r key name size button_x button_y <<<"$item"
  point "$second" $node_x $pc_y key "$key"
  dialog=$(wait_window . "$size" "$second")
  shown "$dialog" "$run/pictures2/$name.png" "$name"
  point "$dialog" $((button_x + 48)) $((button_y + 16)) click 1
  wait_unmapped "$dialog"
done

point "$second" 450 300 key ctrl+w
wait_ended "$bookvane2"

read -r header records <<<"$(python3 - "$out/office.dma" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
names, at = [], 8
while at + 8 <= len(d):
    size, catalog = struct.unpack_from('<ii', d, at)
    body = d[at + 8:at + 8 + size]
    n, = struct.unpack_from('<H', body, 2)
    f, = struct.unpack_from('<H', body, 4 + n)
    names.append('"%s" %s' % (body[4:3 + n].decode(), body[6 + n:5 + n + f].decode()))
    at += 8 + size
print(d[:8].decode(), '; '.join(names))
PY
)"
{
  echo "book-pcfax: the device's speed-dial entries copied (Control-A, Control-C) in one running copy, pasted (Control-V) into another's PC-fax node and saved through Save As as book/office.dma ($header), those with a fax number: $records"
  echo "book-pcfax: shown as painted and kept as windows/Bookvane-<window>-pcfax.png: NewFaxbook LocalPersonalAddress LocalGroup OpenFaxbook CustomizeView Preferences About"
} >>"$SUITE_OUT/report.txt"
