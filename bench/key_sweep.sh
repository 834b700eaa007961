#!/usr/bin/env bash
# Presses 190 key combinations in the real program inside tmux and counts those
# that change anything: in the item form (the typed text must stay), at the
# main menu and at the item screen (the screen must stay). Each combination is
# followed by "y", so a press that opens a question would be answered.
#   bench/key_sweep.sh <hearthold binary> [TERM ...]
# The combinations: 22 cursor, editing and function keys, each plain and with
# Shift, Ctrl, Alt, Shift+Ctrl, Shift+Alt and Ctrl+Alt (154), Alt with each
# letter (26) and with each digit (10).
set -uo pipefail
prog=$(realpath "${1:?hearthold binary}")
shift
terms=("$@")
[ ${#terms[@]} -eq 0 ] && terms=(xterm-256color screen tmux-256color linux)

keys=(Up Down Left Right Home End IC DC PPage NPage F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12)
mods=("" S- C- M- S-C- S-M- C-M-)
combos=()
for k in "${keys[@]}"; do for m in "${mods[@]}"; do combos+=("$m$k"); done; done
for c in {a..z}; do combos+=("M-$c"); done
for c in {0..9}; do combos+=("M-$c"); done

dir=$(mktemp -d /tmp/hh_sweep_XXXXXX)
sock="$dir/tmux.sock"
book=$'HRTHOLD/1\r\nROOM Kitchen\r\nITEM Kitchen|Kettle|Appliances|2500|K-1|2022-01-15|\r\nEND\r\n'
printf '%s' "$book" > "$dir/book"
tm() { tmux -S "$sock" "$@"; }
screen() { tm capture-pane -p -t s; }
wait_for() {  # text; waits up to 3 s
  for _ in $(seq 60); do screen | grep -qF -- "$1" && return 0; sleep 0.05; done
  return 1
}

start() {  # TERM, then the keys that lead to the place under test
  tm kill-server 2>/dev/null
  printf '%s' "$book" > "$dir/HRTHOLD.DAT"
  rm -f "$dir"/.hrthold.lock
  tm -f /dev/null new-session -d -s s -x 80 -y 25 -c "$dir" "env TERM=$1 LANG=C.UTF-8 $prog"
  wait_for "Press any key for the main menu" || return 1
  tm send-keys -t s x; wait_for "Your pick:" || return 1
  [ "$2" = menu ] && return 0
  tm send-keys -t s 1; wait_for "pick a room" || return 1
  tm send-keys -t s 1 Enter; wait_for "A to add an item here" || return 1
  tm send-keys -t s 1 Enter; wait_for "E - edit this item" || return 1
  [ "$2" = item ] && return 0
  tm send-keys -t s e; wait_for "Name [Kettle]:" || return 1
  tm send-keys -t s Enter; wait_for "Category [Appliances]:" || return 1
  tm send-keys -t s -l Kitchen; wait_for "Category [Appliances]: Kitchen" || return 1
}

total=0
for term in "${terms[@]}"; do
  line="TERM=$term:"
  for place in form menu item; do
    bad=()
    start "$term" "$place" || { echo "could not reach $place under $term"; exit 1; }
    sleep 0.1
    before=$(screen)
    for c in "${combos[@]}"; do
      tm send-keys -t s "$c"
      tm send-keys -t s -l y
      if [ "$place" = form ]; then
        wait_for "Category [Appliances]: Kitcheny"
        row=$(screen | grep -F "Category [Appliances]:" | sed 's/ *$//')
        if [ "$row" != "  Category [Appliances]: Kitcheny" ]; then
          bad+=("$c"); start "$term" form || exit 1; continue
        fi
        tm send-keys -t s BSpace
        for _ in $(seq 40); do screen | grep -qF "Kitcheny" || break; sleep 0.02; done
      else
        sleep 0.12
        if [ "$(screen)" != "$before" ] || ! cmp -s "$dir/HRTHOLD.DAT" "$dir/book"; then
          bad+=("$c"); start "$term" "$place" || exit 1; sleep 0.1; before=$(screen)
        fi
      fi
    done
    line="$line $place ${#bad[@]}"
    [ ${#bad[@]} -gt 0 ] && line="$line (${bad[*]})"
    total=$((total + ${#bad[@]}))
  done
  echo "$line"
done
tm kill-server 2>/dev/null
rm -rf "$dir"
echo "${#combos[@]} combinations; changed something: $total"
