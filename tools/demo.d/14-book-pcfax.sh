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

out=$SUITE_OUT/book
windows=$SUITE_OUT/windows
run=$(mktemp -d /tmp/book-pcfax-demo-XXXXXX)
pids=()
cleanup() {
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
mkdir -p "$out" "$windows" "$run/home" "$run/pictures1" "$run/pictures2" "$run/tables"
mkdir -m 0700 "$run/runtime"

exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

"$SUITE_SOURCE_DIR/tools/book-files" backup "$run/device.dmb"
"$SUITE_BUILD_DIR/bin/mfd-book" --address 127.0.0.5 --port 9100 --backup "$run/device.dmb" \
  --tables "$run/tables" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -e $run/tables/email.bin ]] && break; sleep 0.05; done

export CUPS_SERVER
CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$)
lpadmin -p Kestrel_Book -E -v socket://127.0.0.5 -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
  2>/dev/null

# Both copies share the home and the user's private pasteboard folder; each paints its own pictures.
launch() {
  HOME=$run/home XDG_CONFIG_HOME= XDG_RUNTIME_DIR=$run/runtime GSK_RENDERER=cairo GDK_DEBUG=gl-disable \
    NO_AT_BRIDGE=1 GDK_BACKEND=x11 SUITE_WINDOW_PICTURES=$run/pictures$1 \
    "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" >>"$run/bookvane$1.out" 2>>"$run/bookvane$1.err" &
  pids+=($!)
  eval "bookvane$1=$!"
}
fail() {
  echo "book-pcfax: $*" >&2
  xwd -silent -root 2>/dev/null | xwdtopnm 2>/dev/null | pnmtopng >"$out/pcfax-failure-screen.png" 2>/dev/null || true
  cat "$run"/bookvane*.err >&2
  exit 1
}
title='^Bookvane - Kestrel_Book [(]127[.]0[.]0[.]5[)]$'
# A visible window of the title and size other than $3: its id.
window() {
  local id
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      [[ $id == "${3:-}" ]] && continue
      if [[ $(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}') == "$2" ]]; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
  fail "no window \"$1\" of $2"
}
gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "\"$1\" stayed"
}
ended() {
  for _ in $(seq 200); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "Bookvane did not end"
}
# Keys go to the window under the pointer and there is no window manager: raised before each act.
act() {
  local w=$1 x=$2 y=$3
  shift 3
  xdotool windowraise "$w" mousemove --window "$w" "$x" "$y" "$@"
  sleep 0.4
}
# The first visible window whose name matches: its id.
named() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [[ -n $id ]] && echo "$id" && return
    sleep 0.1
  done
  fail "no window \"$1\""
}
# Waits until the window with that id is no longer shown.
unmapped() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 stayed"
}
# Waits until the X server shows the window as the renderer painted it (its first paint: clicks wait
# for it), and keeps that picture as out/demo/windows/Bookvane-<name>-pcfax.png when a name is given.
painted() {
  local w=$1 picture=$2 keep=${3:-}
  for _ in $(seq 50); do
    xdotool windowraise "$w"
    if xwd -silent -id "$w" 2>/dev/null | xwdtopnm >"$run/shot.pnm" 2>/dev/null && [[ -s $picture ]] &&
      python3 - "$run/shot.pnm" "$picture" <<'PY'; then
import subprocess, sys
def rgb(data):
    magic, width, height, depth = data.split(maxsplit=4)[:4]
    n = int(width) * int(height) * 3
    return (width, height), data[-n:]
(size_a, a) = rgb(open(sys.argv[1], "rb").read())
(size_b, b) = rgb(subprocess.run(["pngtopnm", sys.argv[2]], capture_output=True, check=True).stdout)
differing = sum(1 for i in range(0, len(a), 3) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 8)
sys.exit(0 if size_a == size_b and differing < 0.005 * len(a) / 3 else 1)
PY
      [[ -n $keep ]] && cp "$picture" "$windows/Bookvane-$keep-pcfax.png"
      return 0
    fi
    sleep 0.2
  done
  fail "the window of $picture never showed its picture"
}
answer_retrieval() {
  local sheet
  sheet=$(window "^Retrieval successful$" 420x152)
  for _ in 1 2 3 4; do
    act "$sheet" 5 5 key Return
    xdotool search --onlyvisible --name "^Retrieval successful$" >/dev/null 2>&1 || return 0
    sleep 1
  done
  fail "the retrieval sheet stayed"
}

# Places from MainWindow.ui and the tree: the speed-dial node is the third 40-point row, the PC-fax
# node the fifth; the toolbar's New PC-Fax pull-down is its second item. Buttons from each file.
node_x=100 speed_y=$((38 + 2 * 40 + 20)) pc_y=$((38 + 4 * 40 + 20)) newpc_x=88 newpc_y=18

launch 1
first=$(window "$title" 900x560)
answer_retrieval
painted "$first" "$run/pictures1/MainWindow.png"
launch 2
second=$(window "$title" 900x560 "$first")
answer_retrieval
painted "$second" "$run/pictures2/MainWindow.png"

act "$first" $node_x $speed_y click 1
act "$first" $node_x $speed_y key ctrl+a key ctrl+c
act "$second" $node_x $pc_y click 1
act "$second" $node_x $pc_y key ctrl+v
act "$second" $node_x $pc_y key ctrl+shift+s
chooser=$(window "^Save PC Fax Address Book As$" 460x128)
painted "$chooser" "$run/pictures2/NewFaxbook.png" NewFaxbook
act "$chooser" 230 57 click 1 type --delay 40 office
act "$chooser" 230 57 key Return
gone "^Save PC Fax Address Book As$"
book=$run/home/Documents/office.dma
for _ in $(seq 50); do [[ -s $book ]] && break; sleep 0.1; done
[[ -s $book ]] || fail "no office.dma"
cp "$book" "$out/office.dma"

act "$first" 450 300 key ctrl+w
ended "$bookvane1"

# The editors through the toolbar's pull-down: its menu is a window of its own, items 25 points a row
# after a margin of 6; Cancel sits 46 points above each editor's bottom edge.
for item in 0:LocalPersonalAddress:520x412:300 1:LocalGroup:460x394:240; do
  IFS=: read -r index name size cancel_x <<<"$item"
  act "$second" $newpc_x $newpc_y click 1
  menu=$(named "^Bookvane - Kestrel_Book.* menu$")
  act "$menu" 40 $((6 + 25 * index + 12)) click 1
  editor=$(window "^PC-Fax" "$size")
  painted "$editor" "$run/pictures2/$name.png" "$name"
  act "$editor" $((cancel_x + 48)) $((${size#*x} - 46 + 16)) click 1
  unmapped "$editor"
done

# The Open chooser and the shell's dialogs by their keys, each closed by its Close, Cancel or OK button.
for item in ctrl+o:OpenFaxbook:420x330:200:280 ctrl+alt+c:CustomizeView:600x420:384:372 \
  ctrl+comma:Preferences:440x236:220:190 ctrl+alt+a:About:360x196:244:152; do
  IFS=: read -r key name size button_x button_y <<<"$item"
  act "$second" $node_x $pc_y key "$key"
  dialog=$(window . "$size" "$second")
  painted "$dialog" "$run/pictures2/$name.png" "$name"
  act "$dialog" $((button_x + 48)) $((button_y + 16)) click 1
  unmapped "$dialog"
done

act "$second" 450 300 key ctrl+w
ended "$bookvane2"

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
