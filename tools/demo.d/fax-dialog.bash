#!/usr/bin/env bash
# Main job, fax from the print dialog (run by 20-fax.sh with CUPS_SERVER set): printdialog on the
# PDF under a private Xvfb, driven with xdotool as a person would: Print on the fax queue; in the fax
# dialog the book "Default.dma", "Ann Archer" at "0123-456" added; the look-up's device tab behind
# the panel password 2468, Team's property sheet, Bob Baker and Team added, OK; Ann added to the
# PC-fax book; fax password 1234; Start. The renderer's pictures of the fax dialog, both look-up
# tabs, the prompt, the progress panel and the group's property sheet go to $SUITE_OUT/windows/.
set -euo pipefail

pdf=$1
run=$(mktemp -d "${DEMO_RUN:-/tmp}/fax-dialog-XXXXXX")
windows=$SUITE_OUT/windows
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
mkdir -p "$windows" "$run/home/Documents" "$run/pictures"

exec {xfd}<> <(:)
Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 -u "$xfd" number
export DISPLAY=:$number

HOME=$run/home XDG_CONFIG_HOME=$run/home GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 \
  GDK_BACKEND=x11 SUITE_WINDOW_PICTURES=$run/pictures \
  "$SUITE_BUILD_DIR/printdialog.app/Contents/MacOS/printdialog" -d Kestrel_Fax \
  --plugins "$SUITE_BUILD_DIR/plugins" "$pdf" >"$run/printdialog.out" 2>"$run/printdialog.err" &
dialog=$!
pids+=($dialog)

fail() {
  echo "fax dialog: $*" >&2
  cat "$run/printdialog.err" >&2
  exit 1
}

# The centre of a view of an interface file, in its window (superviews' origins added).
place() {
  python3 - "$SUITE_SOURCE_DIR/resources/$1.ui" "$2" <<'PY'
import plistlib, sys
def find(views, outlet, ox, oy):
    for v in views or []:
        x, y, w, h = (float(n) for n in v.get("Frame", "0 0 0 0").split())
        if v.get("Outlet") == outlet:
            return int(ox + x + w / 2), int(oy + y + h / 2)
        r = find(v.get("Views"), outlet, ox + x, oy + y)
        if r:
            return r
with open(sys.argv[1], "rb") as f:
    ui = plistlib.load(f)
for w in ui["Windows"]:
    r = find(w.get("Views"), sys.argv[2], 0, 0)
    if r:
        print(*r)
        break
PY
}

# The visible window whose name matches, waiting up to 30 s.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [[ -n $id ]] && { echo "$id"; return; }
    sleep 0.1
  done
  fail "no window \"$1\""
}
gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window \"$1\" stays"
}
# click WINDOW X Y [xdotool words before the click]
click() {
  local id=$1 x=$2 y=$3
  shift 3
  xdotool mousemove --window "$id" "$x" "$y" "$@" click 1
  sleep 0.2
}
typein() {
  local id=$1 x=$2 y=$3
  xdotool mousemove --window "$id" "$x" "$y" click 1 sleep 0.2 type --delay 40 "$4"
  sleep 0.2
}
keep() { cp "$run/pictures/$1.png" "$windows/faxdeck-$2.png" 2>/dev/null || fail "no picture of $1"; }
# A table's row: below the 24-pixel header, rows of 25 pixels at 13 pt.
row() { echo "$1 $(($2 + 24 + 25 * $3 + 12))"; }

print=$(window '^Print$')
# shellcheck disable=SC2046
click "$print" $(place printdialog/PrintDialog printButton)

fax=$(window '^Fax$')
# shellcheck disable=SC2046
{
  # The book pop-up's menu is a window of its own ("Fax menu"), items 25 pixels a row after a margin
  # of 6; "Default.dma" is its first item.
  click "$fax" $(place faxdeck/FaxDlg myAddrBookFilePopUp)
  menu=$(window '^Fax menu$')
  click "$menu" 30 $((6 + 12))
  gone '^Fax menu$'
  typein "$fax" $(place faxdeck/FaxDlg senderNameTextField) "Ann Archer"
  typein "$fax" $(place faxdeck/FaxDlg phoneNumberTextField) "0123-456"
  click "$fax" $(place faxdeck/FaxDlg addButton)
  sleep 0.3
  keep FaxDlg fax-dialog

  click "$fax" $(place faxdeck/FaxDlg lookupButton)
  lookup=$(window '^Address Book$')
  sleep 0.4
  keep Progress progress-panel
  sleep 1.5
  keep addrBookLookup lookup-pcfax-tab
  # The device tab: the second half of the strip along the tab view's top.
  click "$lookup" 530 24
  prompt=$(window '^Password$')
  typein "$prompt" $(place faxdeck/passwordWindow passwordSecureTextField) 2468
  sleep 0.3
  keep passwordWindow password-prompt
  click "$prompt" $(place faxdeck/passwordWindow OkButton)
  gone '^Password$'
  sleep 2.5
  keep addrBookLookup lookup-device-tab

  read -r tx _ < <(place faxdeck/addrBookLookup RaddressBookTableView)
  top=$((12 + 24 + 40))
  click "$lookup" $(row "$tx" "$top" 3)
  click "$lookup" $(place faxdeck/addrBookLookup RpropertyButton)
  window '^Group Properties$' >/dev/null
  sleep 0.3
  keep GroupProperty group-properties
  xdotool key Escape
  gone '^Group Properties$'
  click "$lookup" $(row "$tx" "$top" 0)
  click "$lookup" $(row "$tx" "$top" 3) keydown ctrl
  xdotool keyup ctrl
  click "$lookup" $(place faxdeck/addrBookLookup RaddButton)
  click "$lookup" $(place faxdeck/addrBookLookup startButton)
  gone '^Address Book$'

  read -r rx _ < <(place faxdeck/FaxDlg recipentTableView)
  click "$fax" $(row "$rx" 84 0)
  click "$fax" $(place faxdeck/FaxDlg addToAddrBookButton)
  added=$(window '^$')
  xdotool mousemove --window "$added" 5 5 key Return
  sleep 0.3
  typein "$fax" $(place faxdeck/FaxDlg passwordSecureTextField) 1234
  click "$fax" $(place faxdeck/FaxDlg startButton)
}
for _ in $(seq 600); do
  kill -0 "$dialog" 2>/dev/null || break
  sleep 0.1
done
wait "$dialog" || fail "printdialog ended with status $?"
[[ -f $run/home/Documents/Default.dma ]] || fail "no PC-fax book written"
cp "$run/home/Documents/Default.dma" "$SUITE_OUT/fax/Default.dma"
