#!/usr/bin/env bash
# Main job, fax from the print dialog (run by 20-fax.sh with CUPS_SERVER set): printdialog on the
# PDF under a private Xvfb, driven with xdotool as a person would: Print on the fax queue; in the fax
# dialog the book "Default.dma", "Ann Archer" at "0123-456" added; the look-up's device tab behind
# the panel password 2468, Team's property sheet, Bob Baker and Team added, OK; Ann added to the
# PC-fax book; fax password 1234; Start. The renderer's pictures of the fax dialog, both look-up
# tabs, the prompt, the progress panel and the group's property sheet go to $SUITE_OUT/windows/.
set -euo pipefail

# shellcheck source=lib.bash
source "$(dirname "$0")/lib.bash"
pdf=$1
windows=$SUITE_OUT/windows
demo_begin "fax dialog" "${DEMO_RUN:-/tmp}"
demo_pause=0.2
mkdir -p "$windows" "$run/home/Documents" "$run/pictures"
demo_xvfb

HOME=$run/home XDG_CONFIG_HOME=$run/home GSK_RENDERER=cairo GDK_DEBUG=gl-disable NO_AT_BRIDGE=1 \
  GDK_BACKEND=x11 SUITE_WINDOW_PICTURES=$run/pictures \
  "$SUITE_BUILD_DIR/printdialog.app/Contents/MacOS/printdialog" -d Kestrel_Fax \
  --plugins "$SUITE_BUILD_DIR/plugins" "$pdf" >"$run/printdialog.out" 2>"$run/printdialog.err" &
dialog=$!
pids+=("$dialog")

# A failing wait shows printdialog's errors.
demo_at_failure() { cat "$run/printdialog.err" >&2; }

# Clicks into a field at x, y of the window and types the text.
typein() { act mousemove --window "$1" "$2" "$3" click 1 sleep 0.2 type --delay 40 "$4"; }
keep() { cp "$run/pictures/$1.png" "$windows/faxdeck-$2.png" 2>/dev/null || fail "no picture of $1"; }
# A table's row: below the 24-pixel header, rows of 25 pixels at 13 pt.
row() { echo "$1 $(($2 + 24 + 25 * $3 + 12))"; }

print=$(wait_window '^Print$')
# shellcheck disable=SC2046
click "$print" $(place printdialog/PrintDialog printButton)

fax=$(wait_window '^Fax$')
# shellcheck disable=SC2046
{
  # The book pop-up: "Default.dma" is its menu's first item.
  pick "$fax" $(place faxdeck/FaxDlg myAddrBookFilePopUp) 0
  typein "$fax" $(place faxdeck/FaxDlg senderNameTextField) "Ann Archer"
  typein "$fax" $(place faxdeck/FaxDlg phoneNumberTextField) "0123-456"
  click "$fax" $(place faxdeck/FaxDlg addButton)
  sleep 0.3
  keep FaxDlg fax-dialog

  click "$fax" $(place faxdeck/FaxDlg lookupButton)
  lookup=$(wait_window '^Address Book$')
  sleep 0.4
  keep Progress progress-panel
  sleep 1.5
  keep addrBookLookup lookup-pcfax-tab
  # The device tab: the second half of the strip along the tab view's top.
  click "$lookup" 530 24
  prompt=$(wait_window '^Password$')
  typein "$prompt" $(place faxdeck/passwordWindow passwordSecureTextField) 2468
  sleep 0.3
  keep passwordWindow password-prompt
  click "$prompt" $(place faxdeck/passwordWindow OkButton)
  wait_gone '^Password$'
  sleep 2.5
  keep addrBookLookup lookup-device-tab

  read -r tx _ < <(place faxdeck/addrBookLookup RaddressBookTableView)
  top=$((12 + 24 + 40))
  click "$lookup" $(row "$tx" "$top" 3)
  click "$lookup" $(place faxdeck/addrBookLookup RpropertyButton)
  wait_window '^Group Properties$' >/dev/null
  sleep 0.3
  keep GroupProperty group-properties
  xdotool key Escape
  wait_gone '^Group Properties$'
  click "$lookup" $(row "$tx" "$top" 0)
  act mousemove --window "$lookup" $(row "$tx" "$top" 3) keydown ctrl click 1
  xdotool keyup ctrl
  click "$lookup" $(place faxdeck/addrBookLookup RaddButton)
  click "$lookup" $(place faxdeck/addrBookLookup startButton)
  wait_gone '^Address Book$'

  read -r rx _ < <(place faxdeck/FaxDlg recipentTableView)
  click "$fax" $(row "$rx" 84 0)
  click "$fax" $(place faxdeck/FaxDlg addToAddrBookButton)
  added=$(wait_window '^$')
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
