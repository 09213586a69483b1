#!/usr/bin/env bash
# The tree's own checks: each passes on the tree and fails on a fixture that breaks its rule.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$root/tools/tests/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() {  # expect STATUS WHAT COMMAND...
  local want=$1 what=$2; shift 2
  "$@" >"$work/out" 2>&1
  local got=$?
  if { [[ $want == 0 ]] && (( got != 0 )); } || { [[ $want == fail ]] && (( got == 0 )); }; then
    echo "FAIL: $what (status $got)"; sed 's/^/  /' "$work/out"; failed=1
  else
    echo "ok: $what"
  fi
}
cp "$fixtures/bad-indent.cpp.txt" "$work/bad-indent.cpp"
expect fail "format check refuses a file with a wrong indent" "$root/tools/check-format" "$work/bad-indent.cpp"
expect 0 "format check passes on the tree" "$root/tools/check-format"
expect fail "layering check refuses two folders that include each other" \
  "$root/tools/check-layering" --root "$fixtures/layering"
grep -q "model and bookvane include each other\|bookvane and model include each other" "$work/out" \
  || { echo "FAIL: the cycle is not named"; failed=1; }
grep -q '^model/Entry.h: includes "bookvane/Window.h" of bookvane, above or beside model$' "$work/out" \
  || { echo "FAIL: the include that goes up is not named"; failed=1; }
grep -q '^bookvane/' "$work/out" && { echo "FAIL: an include that goes down is refused"; failed=1; }
expect 0 "layering check passes on the tree" "$root/tools/check-layering"
exit $failed
