#!/usr/bin/env bash
# Main job, the device book's editors: Bookvane as a new user meets it (fresh home, no panel password)
# on a private X server (Xvfb), against a private cupsd with one queue of the simulated device on
# 127.0.65.1, whose book comes from a backup that tools/book-files wrote plus the fax group Sales.
# Driven with xdotool as a person would: Eli Eck's entry double-clicked, a new name and fax number
# typed, "Add or Delete..." and Sales dragged to the chosen list, OK, OK, toolbar Save; the Sales
# group and its member chooser looked at and cancelled; New > Server from the toolbar pull-down (SMB,
# host, share, login, password, the default port 139), OK, Save; E-Mail Settings (Control-M) with a
# new subject, OK, Save. Leaves the renderer's pictures PersonalAddress, Membership, Group, Member,
# ServerAddress and Email in out/demo/windows/ (Bookvane-*-edit.png), the device's tables before and
# after in out/demo/book-editors/, and report lines naming the changed slots.
# The display check bookvane_editors_session_display_test runs it on the sanitized build, and a
# leak or fault report of Bookvane's fails it: Bookvane must end with status 0.
set -euo pipefail

if [[ -z ${BOOK_EDITORS_INSIDE:-} ]]; then
  BOOK_EDITORS_INSIDE=1 exec unshare -rn bash "$0"
fi
ip link set lo up

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
address=127.0.65.1
out=$SUITE_OUT/book-editors
windows=$SUITE_OUT/windows
demo_begin "book editors"
demo_paint_stride=7 # every 7th pixel of a window's picture compared, a light check on a busy machine
rm -rf "$out"
mkdir -p "$out/tables" "$windows" "$run/home/Documents" "$run/pictures"

# A failure leaves Bookvane's last errors, its pictures and the screen in out/demo/book-editors.
demo_at_failure() {
  tail -20 "$run/bookvane.err" >&2 2>/dev/null || true
  cp -r "$run/pictures" "$out/pictures-at-failure" 2>/dev/null || true
  shot root "$out/screen-at-failure.png" 2>/dev/null || true
}

demo_xvfb

# The device: three personal entries from a python-built backup, and the fax group Sales of Dora Dunn.
"$SUITE_SOURCE_DIR/tools/book-files" backup "$run/device.dmb"
"$SUITE_BUILD_DIR/bin/mfd-book" --address $address --port 9100 --backup "$run/device.dmb" \
  --fax-group Sales:1 --tables "$out/tables" --log "$out/requests.log" >/dev/null &
pids+=("$!")
for _ in $(seq 100); do [[ -e $out/tables/email.bin ]] && break; sleep 0.05; done
[[ -e $out/tables/email.bin ]] || fail "the device did not start"
cp -r "$out/tables" "$out/tables-before"

demo_cupsd
lpadmin -p Kestrel_Book -E -v socket://$address -P "$SUITE_SOURCE_DIR/resources/faxweave/Kestrelbox4410Fax.ppd" \
  2>/dev/null

env HOME="$run/home" XDG_CONFIG_HOME= GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 GDK_BACKEND=x11 \
  SUITE_WINDOW_PICTURES="$run/pictures" LSAN_OPTIONS="suppressions=$SUITE_SOURCE_DIR/platform/display/tests/lsan.supp" \
  "$SUITE_BUILD_DIR/Bookvane.app/Contents/MacOS/Bookvane" >"$run/bookvane.out" 2>"$run/bookvane.err" &
bookvane=$!
pids+=("$bookvane")

# Replaces a field's text: a click into it, Control-A, the new text.
retype() {
  act mousemove --window "$1" "$2" "$3" click 1 key ctrl+a
  act type --delay 40 "$4"
}
# After a click on Save: waits (20 s at most) until the device saw the save's session end (its logout
# with the session's token: the retrieve at start-up was the first), then until the main window
# shows its picture again (the progress window gone, the rows reloaded); fails when a table named
# was left as it was before the session.
saves=1
saved() {
  saves=$((saves + 1))
  local table ended=0
  for _ in $(seq 200); do
    ended=$(grep -c '^command 0x1f token 0x[0-9a-f]*[1-9a-f][0-9a-f]* ' "$out/requests.log" || true)
    ((ended >= saves)) && break
    sleep 0.1
  done
  ((ended >= saves)) || fail "save $((saves - 1)) did not end"
  for table in "$@"; do
    cmp -s "$out/tables/$table.bin" "$out/tables-before/$table.bin" && fail "Save left the device's $table table as it was"
  done
  painted "$main" "$run/pictures/MainWindow.png"
}
keep() { cp "$run/pictures/$1.png" "$windows/Bookvane-$1-edit.png" || fail "no picture of $1"; }

# Places from MainWindow.ui: the table from x = 200, its rows of 22 below a header ending at y = 62
# (in the order a first start shows them: Sales, Fay Fox, Eli Eck, Dora Dunn; an editor's title shows
# which one a double click opened); the toolbar's New pull-down
# at x = 35 and Save at x = 187. A menu's items are 25 pixels high after a margin of 6.
row_y() { echo $((62 + 22 * $1 + 11)); }
name_x=370 toolbar_y=18 new_x=35 save_x=187

main=$(wait_window '^Bookvane - Kestrel_Book' 900x560)
alert=$(wait_window '^Retrieval successful$' 420x152)
act windowraise "$alert"
act windowfocus "$alert"
act mousemove --window "$alert" 5 5 key Return
wait_unmapped "$alert"
painted "$main" "$run/pictures/MainWindow.png"

# Eli Eck: a new name and fax number, and the group Sales dragged to the chosen list.
act mousemove --window "$main" $name_x "$(row_y 2)" click --repeat 2 --delay 100 1
editor=$(wait_window '^Personal Address - 002 : Eli Eck$' 520x412)
painted "$editor" "$run/pictures/PersonalAddress.png"
# shellcheck disable=SC2046
act mousemove --window "$editor" $(place Bookvane/PersonalAddress textMember)
act key ctrl+a type --delay 40 "Eli Eckert"
# shellcheck disable=SC2046
retype "$editor" $(place Bookvane/PersonalAddress phoneNumberTextField) "0409876543"
# shellcheck disable=SC2046
click "$editor" $(place Bookvane/PersonalAddress btnAddorDelete)
chooser=$(wait_window '^Personal Address - 002 : Eli Eckert$' 620x348)
painted "$chooser" "$run/pictures/Membership.png"
# The selectable list's first row (Sales) below its 24-pixel header, dropped on the chosen list.
read -r to_x to_y < <(place Bookvane/Membership tableViewForSeletedList)
act mousemove --window "$chooser" 60 $((36 + 24 + 10)) mousedown 1
for x in 80 300 "$to_x"; do act mousemove --window "$chooser" "$x" "$to_y"; done
act mouseup 1
keep Membership
# shellcheck disable=SC2046
click "$chooser" $(place Bookvane/Membership btnOK)
wait_unmapped "$chooser"
keep PersonalAddress
# shellcheck disable=SC2046
click "$editor" $(place Bookvane/PersonalAddress btnOK)
wait_unmapped "$editor"
click "$main" $save_x $toolbar_y
saved personal groups

# The group Sales and its member chooser, looked at and cancelled.
act mousemove --window "$main" $name_x "$(row_y 0)" click --repeat 2 --delay 100 1
group=$(wait_window '^Group Dial - 001 : Sales$' 460x394)
painted "$group" "$run/pictures/Group.png"
# shellcheck disable=SC2046
click "$group" $(place Bookvane/Group addOrDeleteButton)
members=$(wait_window '^Group Dial - 001 : Sales$' 620x348)
painted "$members" "$run/pictures/Member.png"
keep Member
# shellcheck disable=SC2046
click "$members" $(place Bookvane/Member btnClose)
wait_unmapped "$members"
keep Group
# shellcheck disable=SC2046
click "$group" $(place Bookvane/Group btnCancel)
wait_unmapped "$group"

# New > Server from the toolbar's pull-down: its fourth item.
click "$main" $new_x $toolbar_y
menu=$(wait_window ' menu$' any)
painted "$menu" "$run/pictures/menu.png"
click "$menu" 40 $((6 + 25 * 3 + 12))
server=$(wait_window '^Server Address - 001 : $' 540x418)
painted "$server" "$run/pictures/ServerAddress.png"
# shellcheck disable=SC2046
act mousemove --window "$server" $(place Bookvane/ServerAddress pTextID)
act type --delay 40 "NAS"
for field in "addressTextField nas-1.local" "shareNameTextField scans" "userNameTextField scanner" \
  "passwordTextField pw12" "pswConfirmTextField pw12"; do
  read -r outlet text <<<"$field"
  # shellcheck disable=SC2046
  retype "$server" $(place Bookvane/ServerAddress "$outlet") "$text"
done
keep ServerAddress
# shellcheck disable=SC2046
click "$server" $(place Bookvane/ServerAddress btnOK)
wait_unmapped "$server"
click "$main" $save_x $toolbar_y
saved servers

# E-Mail Settings (Control-M): a new subject.
act mousemove --window "$main" 450 300 key ctrl+m
email=$(wait_window '^E-Mail Message Settings$' 500x252)
painted "$email" "$run/pictures/Email.png"
# shellcheck disable=SC2046
act mousemove --window "$email" $(place Bookvane/Email textTitle)
act key ctrl+a type --delay 40 "Scans from the office"
keep Email
# shellcheck disable=SC2046
click "$email" $(place Bookvane/Email btnOK)
wait_unmapped "$email"
click "$main" $save_x $toolbar_y
saved email

# Control-W closes the window and ends the program; once more while the window stays (a key that a
# busy machine's host did not take yet), waiting 15 s each time for the end.
for _ in 1 2 3; do
  if xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$main"; then
    act mousemove --window "$main" 450 300 key ctrl+w
  fi
  for _ in $(seq 150); do kill -0 "$bookvane" 2>/dev/null || break 2; sleep 0.1; done
done
kill -0 "$bookvane" 2>/dev/null && fail "Bookvane did not end"
wait "$bookvane" || fail "Bookvane ended with status $?"
cp "$run/bookvane.err" "$out/bookvane.err"

# Which slots of each table changed (personal 160, groups 48, servers 368 bytes; the e-mail block 256),
# each named by what it now holds, and whether every other byte stayed.
python3 - "$out/tables-before" "$out/tables" >>"$SUITE_OUT/report.txt" <<'PY'
import sys
def text(b):
    return b.split(b"\xff")[0].split(b"\0")[0].decode("utf-8", "replace")
tables = {  # slot size, and what names a slot: (offset, length) of its text
    "personal": (160, [(0, 32), (96, 52)]), "groups": (48, [(2, 32)]),
    "servers": (368, [(12, 32), (44, 64)]), "email": (256, [(0, 50)])}
for table, (size, names) in tables.items():
    a = open(f"{sys.argv[1]}/{table}.bin", "rb").read()
    b = open(f"{sys.argv[2]}/{table}.bin", "rb").read()
    changed = [i for i in range(len(b) // size) if a[i * size:(i + 1) * size] != b[i * size:(i + 1) * size]]
    held = "; ".join(f"slot {i}: " + " / ".join(text(b[i * size + o:i * size + o + n]) for o, n in names)
                     for i in changed) or "no slot"
    rest = "every other byte as before" if len(a) == len(b) else "its size changed"
    count = len(b) // size
    print(f"book editors: {table} table ({count} slot{'s' if count != 1 else ''}): changed {held}; {rest}")
PY
