#!/usr/bin/env bash
# Main job, address book: Bookvane's main window as a new user meets it, on a private X server
# (Xvfb), against a private cupsd with one queue of the simulated device on 127.0.0.5, which holds a
# device book restored from a backup that tools/book-files wrote. The session: the first retrieve's
# sheet answered, the PC-fax node, the
# "Name" header twice, "Phone Number" dragged before "Name", closed with Control-W; then a second
# launch, closed the same way. Leaves out/demo/windows/MainWindow.png (the renderer's picture) and
# Bookvane-MainWindow-book-screen.png (the X server's), and out/demo/book/: the device's tables, its
# request log and Bookvane's defaults file. Runs in a private network namespace of its own.
set -euo pipefail

if [[ -z ${BOOK_DEMO_INSIDE:-} ]]; then
  BOOK_DEMO_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

out=$SUITE_OUT/book
windows=$SUITE_OUT/windows
run=$(mktemp -d /tmp/book-demo-XXXXXX)
pids=()
cleanup() {
  "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run"
}
trap cleanup EXIT
rm -rf "$out"
mkdir -p "$out/tables" "$windows" "$run/home/Documents" "$run/pictures"

exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

# The device: its book from a backup, its tables and request log kept in out/demo/book.
"$SUITE_SOURCE_DIR/tools/book-files" backup "$run/device.dmb"
"$SUITE_SOURCE_DIR/tools/book-files" pcfax "$run/home/Documents/default.dma"
"$SUITE_BUILD_DIR/bin/mfd-book" --address 127.0.0.5 --port 9100 --backup "$run/device.dmb" \
  --tables "$out/tables" --log "$out/requests.log" >/dev/null &
pids+=($!)
for _ in $(seq 100); do [[ -e $out/tables/email.bin ]] && break; sleep 0.05; done
cp -r "$out/tables" "$run/tables-before"

export CUPS_SERVER
CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$)
lpadmin -p Kestrel_Book -E -v socket://127.0.0.5 -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
  2>/dev/null

launch() {
  HOME=$run/home XDG_CONFIG_HOME= GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
    SUITE_WINDOW_PICTURES=$run/pictures "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" \
    >>"$run/bookvane.out" 2>>"$run/bookvane.err" &
  bookvane=$!
  pids+=($bookvane)
}
window() {
  local title=$1 size=$2 id
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
      if [[ $(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}') == "$size" ]]; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
  echo "book: no window \"$title\" of $size" >&2
  cat "$run/bookvane.err" >&2
  return 1
}
ended() {
  for _ in $(seq 200); do kill -0 "$bookvane" 2>/dev/null || return 0; sleep 0.1; done
  echo "book: Bookvane did not end" >&2
  return 1
}
act() {
  xdotool "$@"
  sleep 0.5
}

# Places from MainWindow.ui and the column store's defaults: the PC-fax node is the tree's fifth
# 40-point row; the headers run Type (40), No. (50), Name (160), Phone Number (140) from x = 200.
pc_x=100 pc_y=$((38 + 4 * 40 + 20)) header_y=$((38 + 12)) name_x=$((200 + 40 + 50 + 80))
phone_x=$((200 + 40 + 50 + 160 + 70))

# The first retrieve at start-up ends with a sheet; Return answers it (raised and focused by hand:
# there is no window manager).
answer_retrieval() {
  local alert
  alert=$(window "Retrieval successful" 420x152)
  act windowraise "$alert"
  act windowfocus "$alert"
  act mousemove --window "$alert" 5 5 key Return
}

launch
main=$(window Bookvane 900x560)
title=$(xdotool getwindowname "$main")
answer_retrieval
act mousemove --window "$main" $pc_x $pc_y click 1
act mousemove --window "$main" $name_x $header_y click 1
act mousemove --window "$main" $name_x $header_y click 1
act mousemove --window "$main" $phone_x $header_y mousedown 1
act mousemove --window "$main" $((phone_x - 10)) $header_y
act mousemove --window "$main" $name_x $header_y
act mouseup 1
xwd -silent -id "$main" | xwdtopnm 2>/dev/null | pnmtopng >"$windows/Bookvane-MainWindow-book-screen.png" 2>/dev/null
cp "$run/pictures/MainWindow.png" "$windows/MainWindow.png"
act mousemove --window "$main" 450 300 key ctrl+w
ended

launch
main=$(window Bookvane 900x560)
second=$(xdotool getwindowname "$main")
answer_retrieval
act mousemove --window "$main" 450 300 key ctrl+w
ended

defaults=$run/home/.config/Preferences/com.zenta.Bookvane.plist
cp "$defaults" "$out/defaults.plist"
stored=$(python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],"rb"));
print(d.get("Sort Item"), d.get("Sort Type"), "/".join(d.get("SelectedColumns", [])))' "$defaults")
unchanged=yes
for t in personal groups servers email; do cmp -s "$out/tables/$t.bin" "$run/tables-before/$t.bin" || unchanged=no; done
requests=$(wc -l <"$out/requests.log")
{
  echo "book: \"$title\" then \"$second\"; kept: $stored"
  echo "book: device tables unchanged: $unchanged; $requests requests over two launches in book/requests.log"
} >>"$SUITE_OUT/report.txt"
