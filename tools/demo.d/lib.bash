# Shared helpers of the main job's steps that drive windows on a private X server (sourced, not a step).
# A step calls demo_begin first; then $run is its scratch folder and $pids the processes ended with it.
# Waits give up after $demo_wait seconds, acts pause $demo_pause seconds after their input.
# shellcheck shell=bash

demo_wait=30
demo_pause=0.4
demo_name=demo
run=
pids=()
demo_cupsd_started=

# Names the step (in its messages), makes its scratch folder $run and ends everything on exit.
demo_begin() {
  demo_name=$1
  run=$(mktemp -d "${2:-/tmp}/${1// /-}-XXXXXX")
  trap demo_cleanup EXIT
}

# Stops the private cupsd and the processes in $pids, lets a failing step keep logs, removes $run.
demo_cleanup() {
  local status=$? p
  if [[ -n $demo_cupsd_started ]]; then
    "$SUITE_SOURCE_DIR/testsupport/private-cupsd" stop "$run/cupsd" 2>/dev/null || true
  fi
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if ((status != 0)) && declare -F demo_keep_at_failure >/dev/null; then demo_keep_at_failure || true; fi
  [[ -n $run ]] && rm -rf "$run"
}

# Prints the step's message, lets the step show what it knows (demo_at_failure), and exits with 1.
fail() {
  echo "$demo_name: $*" >&2
  if declare -F demo_at_failure >/dev/null; then demo_at_failure || true; fi
  exit 1
}

# Starts a private Xvfb on a free display and exports DISPLAY (tried again on a busy machine).
demo_xvfb() {
  # The server picks a free display itself and tells it through a pipe; tried again when it gives none
  # in time (a busy machine, or a display taken at the same moment by another server starting).
  local number='' xvfb xfd
  for _ in 1 2 3; do
    exec {xfd}<> <(:)
    Xvfb -displayfd "$xfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>>"$run/xvfb.err" &
    xvfb=$!
    pids+=("$xvfb")
    read -r -t "$demo_wait" -u "$xfd" number && break
    kill "$xvfb" 2>/dev/null || true
    number=
  done
  [[ -n $number ]] || fail "no X server: $(tail -3 "$run/xvfb.err")"
  export DISPLAY=:$number
}

# Starts a private cupsd in $run/cupsd (its further options passed on) and exports its CUPS_SERVER.
# shellcheck disable=SC2120
demo_cupsd() {
  demo_cupsd_started=1
  CUPS_SERVER=$("$SUITE_SOURCE_DIR/testsupport/private-cupsd" start "$run/cupsd" --owner $$ "$@")
  export CUPS_SERVER
}

# The regular expression that matches exactly that title (xdotool takes a regular expression).
pattern() { printf '^%s$' "$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')"; }

# The first visible window whose name matches, of that size ("any" or none: any), other than $3.
wait_window() {
  local name=$1 size=${2:-any} other=${3:-} id
  for _ in $(seq $((demo_wait * 10))); do
    for id in $(xdotool search --onlyvisible --name "$name" 2>/dev/null); do
      [[ $id == "$other" ]] && continue
      if [[ $size == any || $(xdotool getwindowgeometry "$id" | awk '/Geometry/ {print $2}') == "$size" ]]; then
        echo "$id"
        return
      fi
    done
    sleep 0.1
  done
  fail "no window \"$name\" of $size"
}

# Whether no visible window's name matches within that many seconds.
gone_within() {
  for _ in $(seq $(($1 * 10))); do
    xdotool search --onlyvisible --name "$2" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Waits until no visible window's name matches.
wait_gone() { gone_within "$demo_wait" "$1" || fail "window \"$1\" stays"; }

# Waits until the window of that id is no longer shown.
wait_unmapped() {
  for _ in $(seq $((demo_wait * 10))); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 ($(xdotool getwindowname "$1" 2>/dev/null)) stays"
}

# Waits until the process of that id has ended.
wait_ended() {
  for _ in $(seq $((demo_wait * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  fail "process $1 did not end"
}

# Runs xdotool with those words, then gives the program time to take them.
act() {
  xdotool "$@"
  sleep "$demo_pause"
}

# Clicks (that many times, once by default) at x, y of the window.
click() { act mousemove --window "$1" "$2" "$3" click --repeat "${4:-1}" --delay 150 1; }

# Opens the pop-up at x, y of the window and picks item n (from 0) of its menu ("<title> menu").
pick() {
  # The open menu is a window of its own, items 25 points a row after a margin of 6.
  local title menu
  title=$(xdotool getwindowname "$1")
  click "$1" "$2" "$3"
  menu=$(wait_window "$(pattern "$title menu")")
  click "$menu" 40 $((6 + 25 * $4 + 12))
  wait_gone "$(pattern "$title menu")"
}

# Writes the X server's picture of the window (or of the whole screen, for "root") as a PNG file.
shot() {
  if [[ $1 == root ]]; then
    xwd -silent -root | xwdtopnm 2>/dev/null | pnmtopng >"$2" 2>/dev/null
  else
    xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$2" 2>/dev/null
  fi
}

# The centre of a view (by outlet) of an interface file under resources/, in its window's frame.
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

# Python that reads a binary PNM (P6): its width, height and pixels (for the checks below).
demo_pnm_reader='
import sys
def pnm(data):
    fields, at = [], 0
    while len(fields) < 4:
        # A picture that did not come (the window gone): no header to read.
        if at >= len(data):
            sys.exit(1)
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]
'

# Waits (10 s) until the X server shows the window as the renderer last painted it (that PNG).
painted() {
  # The sign of its first paint, before a click goes into it; raised each time (no window manager),
  # every $demo_paint_stride-th pixel compared (every one by default).
  local id=$1 picture=$2
  for _ in $(seq 50); do
    xdotool windowraise "$id" 2>/dev/null || true
    if [[ -s $picture ]] && xwd -silent -id "$id" 2>/dev/null | xwdtopnm 2>/dev/null >"$run/screen.pnm" &&
      pngtopnm "$picture" 2>/dev/null >"$run/picture.pnm" &&
      python3 -c "$demo_pnm_reader"'
(w1, h1, a), (w2, h2, b) = (pnm(open(p, "rb").read()) for p in sys.argv[1:3])
if (w1, h1) != (w2, h2) or len(a) != len(b):
    sys.exit(1)
if a == b:
    sys.exit(0)
# A share of the pixels compared more than 8 apart in a channel.
step = 3 * int(sys.argv[3])
differ = sum(1 for i in range(0, len(a), step) if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 8)
sys.exit(0 if differ < 0.005 * (len(a) // step) else 1)' "$run/screen.pnm" "$run/picture.pnm" "${demo_paint_stride:-1}"; then
      return 0
    fi
    sleep 0.2
  done
  fail "the window of $picture never showed its picture"
}

# Whether the window's pixel at x, y of its content is other than white, from the X server's picture.
coloured() {
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null | python3 -c "$demo_pnm_reader"'
w, h, data = pnm(sys.stdin.buffer.read())
x, y = int(sys.argv[1]), int(sys.argv[2])
r, g, b = data[3 * (y * w + x):3 * (y * w + x) + 3]
sys.exit(0 if min(r, g, b) < 240 else 1)' "$2" "$3"
}
