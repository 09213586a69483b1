#!/usr/bin/env bash
# Main job, address book: Bookvane's main window as a new user meets it, on a private X server
# (Xvfb), against a private cupsd with one queue of the simulated device on 127.0.0.5, which holds a
# device book restored from a backup that tools/book-files wrote (grouped-backup: three people, the fax
# group Crew of two of them, e-mail settings) and asks for the panel password 1234.
# First launch: the password typed, the first retrieve's sheet answered, the PC-fax node, the "Name"
# header twice, "Phone Number" dragged before "Name", closed with Control-W. Second launch: the
# password again, the first person of Fax/E-Mail deleted (toolbar Delete, OK), a CSV that python wrote
# in UTF-16 imported into the device book through GTK's file chooser (Option-Command-I), toolbar Save,
# then Backup (Option-Command-B) and Export (Option-Command-E) into Documents, closed with Control-W.
# Leaves out/demo/windows/MainWindow.png (the renderer's picture) and
# Bookvane-MainWindow-book-screen.png (the X server's), and out/demo/book/: the device's tables before
# and after (tables-before/, tables/), its request log, the backup, the CSVs imported and exported,
# Bookvane's defaults file and the PNGs Progress.png, Password.png, Retrieval-sheet.png (the renderer's
# pictures) and Import-chooser.png (the X server's: the import accessory as the chooser's choice).
# Runs in a private network namespace of its own.
set -euo pipefail

if [[ -z ${BOOK_DEMO_INSIDE:-} ]]; then
  BOOK_DEMO_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
out=$SUITE_OUT/book
windows=$SUITE_OUT/windows
demo_begin book
demo_pause=0.5
# A failing wait shows Bookvane's errors.
demo_at_failure() { cat "$run/bookvane.err" >&2; }
rm -rf "$out"
mkdir -p "$out/tables" "$windows" "$run/home/Documents" "$run/pictures"
demo_xvfb

# The device: its book from a backup, its tables and request log kept in out/demo/book.
"$SUITE_SOURCE_DIR/tools/book-files" grouped-backup "$run/device.dmb"
"$SUITE_SOURCE_DIR/tools/book-files" pcfax "$run/home/Documents/default.dma"
"$SUITE_BUILD_DIR/bin/mfd-book" --address 127.0.0.5 --port 9100 --password 1234 --backup "$run/device.dmb" \
  --tables "$out/tables" --log "$out/requests.log" >/dev/null &
pids+=("$!")
for _ in $(seq 100); do [[ -e $out/tables/email.bin ]] && break; sleep 0.05; done
cp -r "$out/tables" "$out/tables-before"

demo_cupsd
lpadmin -p Kestrel_Book -E -v socket://127.0.0.5 -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
  2>/dev/null

launch() {
  HOME=$run/home XDG_CONFIG_HOME= GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
    SUITE_WINDOW_PICTURES=$run/pictures "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" \
    >>"$run/bookvane.out" 2>>"$run/bookvane.err" &
  bookvane=$!
  pids+=("$bookvane")
}
# Places from MainWindow.ui and the column store's defaults: the PC-fax node is the tree's fifth
# 40-point row; the headers run Type (40), No. (50), Name (160), Phone Number (140) from x = 200.
pc_x=100 pc_y=$((38 + 4 * 40 + 20)) header_y=$((38 + 12)) name_x=$((200 + 40 + 50 + 80))
phone_x=$((200 + 40 + 50 + 160 + 70))

# An alert or sheet of that message (and size, when given) answered with Return, raised and focused
# by hand (there is no window manager), again while it stays up (a key sent before its window took
# the focus is lost).
answer() {
  local alert
  alert=$(wait_window "$1" "${2:-}")
  for _ in 1 2 3 4; do
    act windowraise "$alert"
    act windowfocus "$alert"
    act mousemove --window "$alert" 5 5 key Return
    gone_within 5 "^$1\$" && return 0
  done
  echo "book: \"$1\" stays up" >&2
  return 1
}
# Set-up's retrieve asks for the password once the device was asked whether it needs one; the
# digits, Return, then the sheet of the first retrieve (its picture kept first).
log_lines() { wc -l <"$out/requests.log"; }
login_and_answer() {
  local from=$1 prompt
  for _ in $(seq 200); do
    tail -n +"$((from + 1))" "$out/requests.log" | grep -q "command 0x10 " && break
    sleep 0.1
  done
  prompt=$(wait_window "^Bookvane\$" 420x150)
  act windowraise "$prompt"
  act windowfocus "$prompt"
  act mousemove --window "$prompt" 20 20 type --delay 80 1234
  act key Return
  wait_window "Retrieval successful" 420x152 >/dev/null
  sleep 0.5
  cp "$run/pictures/sheet.png" "$out/Retrieval-sheet.png" 2>/dev/null || true
  answer "Retrieval successful" 420x152
}
# A file chooser that came up (a visible window not among those listed before): its id.
chooser() {
  local before=$1 id
  for _ in $(seq 200); do
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
      grep -qx "$id" <<<"$before" || { echo "$id"; return; }
    done
    sleep 0.1
  done
  echo "book: no file chooser came up" >&2
  return 1
}
# Runs a file command by its key and types the path into GTK's chooser; keeps its picture when asked.
file_command() {
  local keys=$1 path=$2 picture=${3:-} before id
  before=$(xdotool search --onlyvisible --name "" 2>/dev/null)
  act windowfocus "$main"
  act mousemove --window "$main" 450 300 key "$keys"
  id=$(chooser "$before")
  sleep 1
  if [[ -n $picture ]]; then
    shot "$id" "$picture"
  fi
  # Focused by hand (the main window had the focus), again while it stays up: keys sent before it was
  # ready are lost.
  for _ in 1 2 3; do
    act windowfocus "$id"
    act mousemove --window "$id" 60 60 key ctrl+l
    act type --delay 30 "$path"
    act key Return
    for _ in $(seq 30); do
      xdotool search --onlyvisible --name "" 2>/dev/null | grep -qx "$id" || return 0
      sleep 0.1
    done
  done
  echo "book: the file chooser stays up" >&2
  return 1
}
# Waits until the device has taken a whole save since the log line given (its e-mail table written).
saved_since() {
  for _ in $(seq 300); do
    tail -n +"$(($1 + 1))" "$out/requests.log" | grep -q "command 0x44 " && return 0
    sleep 0.1
  done
  echo "book: the save did not reach the device" >&2
  return 1
}

lines=$(log_lines)
launch
login_and_answer "$lines"
main=$(wait_window Bookvane 900x560)
title=$(xdotool getwindowname "$main")
act mousemove --window "$main" $pc_x $pc_y click 1
act mousemove --window "$main" $name_x $header_y click 1
act mousemove --window "$main" $name_x $header_y click 1
act mousemove --window "$main" $phone_x $header_y mousedown 1
act mousemove --window "$main" $((phone_x - 10)) $header_y
act mousemove --window "$main" $name_x $header_y
act mouseup 1
shot "$main" "$windows/Bookvane-MainWindow-book-screen.png"
cp "$run/pictures/MainWindow.png" "$windows/MainWindow.png"
act mousemove --window "$main" 450 300 key ctrl+w
wait_ended "$bookvane"

# Second launch: delete, import, save, back up and export.
lines=$(log_lines)
launch
login_and_answer "$lines"
main=$(wait_window Bookvane 900x560)
second=$(xdotool getwindowname "$main")
# Places from MainWindow.ui and the toolbar's defaults: the Fax/E-Mail node is the tree's third row,
# the table's first row lies below its 22-point header, Save and Delete are the toolbar's fifth and
# ninth items.
fax_y=$((38 + 2 * 40 + 20)) row_y=$((38 + 22 + 12)) save_x=188 delete_x=311 tool_y=19
act mousemove --window "$main" $pc_x $fax_y click 1
act mousemove --window "$main" 450 $row_y click 1
act mousemove --window "$main" $delete_x $tool_y click 1
answer "Do you want to delete the selected data?"
python3 -c 'import csv,sys
w=csv.writer(open(sys.argv[1],"w",encoding="utf-16",newline=""),delimiter="\t")
w.writerow(["", "Zo\u00eb Ng", "0305555", "zoe@example.com"])
w.writerow(["", "Al Bo", "0306666", ""])' "$out/imported.csv"
file_command ctrl+alt+i "$out/imported.csv" "$out/Import-chooser.png"
answer "Import has been completed."
lines=$(log_lines)
act mousemove --window "$main" $save_x $tool_y click 1
saved_since "$lines"
file_command ctrl+alt+b "$run/home/Documents/book.dmb"
answer "Backup has been completed."
file_command ctrl+alt+e "$run/home/Documents/book.csv"
answer "Export has been completed."
act mousemove --window "$main" 450 300 key ctrl+w
wait_ended "$bookvane"
cp "$run/home/Documents/book.dmb" "$run/home/Documents/book.csv" "$out/"
cp "$run/pictures/Progress.png" "$run/pictures/Password.png" "$out/"

defaults=$run/home/.config/Preferences/com.zenta.Bookvane.plist
cp "$defaults" "$out/defaults.plist"
stored=$(python3 -c 'import plistlib,sys; d=plistlib.load(open(sys.argv[1],"rb"));
print(d.get("Sort Item"), d.get("Sort Type"), "/".join(d.get("SelectedColumns", [])))' "$defaults")
# The slots that differ between the device's tables before and after, by table, from their record sizes.
changed=$(python3 -c 'import sys
sizes = {"personal": 160, "groups": 48, "servers": 368, "email": 256}
out = []
for name, size in sizes.items():
    a = open(sys.argv[1] + "/" + name + ".bin", "rb").read()
    b = open(sys.argv[2] + "/" + name + ".bin", "rb").read()
    slots = [str(i // size + 1) for i in range(0, max(len(a), len(b)), size) if a[i:i + size] != b[i:i + size]]
    if slots:
        out.append(name + " " + ",".join(slots))
print("; ".join(out) or "none")' "$out/tables-before" "$out/tables")
exported=$(iconv -f UTF-16 -t UTF-8 "$out/book.csv" | wc -l)
requests=$(wc -l <"$out/requests.log")
{
  echo "book: \"$title\" then \"$second\"; kept: $stored"
  echo "book: delete, import, save: device slots changed: $changed; backup book/book.dmb ($(stat -c %s "$out/book.dmb") bytes), export book/book.csv ($exported lines)"
  echo "book: $requests requests over two launches in book/requests.log"
} >>"$SUITE_OUT/report.txt"
