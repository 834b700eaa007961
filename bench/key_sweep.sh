#!/usr/bin/env bash
# Presses 190 key combinations in the real program inside tmux and counts those
# that change anything: in the item form (the typed text must stay), at the
# main menu and at the item screen (the screen must stay). Each combination is
# followed by "y", so a press that opens a question would be answered. Then
# sends the same way input that is no key press at all (mouse reports,
# terminal replies, string controls, 8-bit codes, codes whose end comes late,
# stalled pastes, control bytes inside a paste), with exact byte timing; a
# paste must land in the form's field as text and nowhere else.
#   bench/key_sweep.sh <hearthold binary> [TERM ...]
#   SWEEP=keys or SWEEP=nonkeys runs only one of the two sweeps.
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
tm() { tmux -S "$sock" "$@" 2>/dev/null; }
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

# Input that is no key press: a name, its bytes as hex with "+ms" for a pause
# between writes, and the text it types into a field (a paste), if any.
hx() { printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' '  '; }
nk_names=() nk_specs=() nk_typed=()
nonkey() { nk_names+=("$1"); nk_specs+=("$2"); nk_typed+=("${3:-}"); }
nonkey "X10 click+release (D 5)" "$(hx $'\e[M D5\e[M#D5')"
nonkey "X10 click (y 1 8)" "$(hx $'\e[My18')"
nonkey "X10 split after ESC[M" "$(hx $'\e[M') +30 $(hx 'yE8')"
nonkey "OSC 11 reply, BEL" "$(hx $'\e]11;rgb:0000/0000/0000\a')"
nonkey "OSC 10 reply, ST" "$(hx $'\e]10;rgb:ffff/ffff/ffff\e\\')"
nonkey "DCS reply" "$(hx $'\eP1+r6B64=1B5B44\e\\')"
nonkey "SOS string" "$(hx $'\eXDy18\e\\')"
nonkey "PM string" "$(hx $'\e^Dy8\e\\')"
nonkey "APC string, 8-bit ST" "$(hx $'\e_Dy8\xc2\x9c')"
nonkey "APC string, raw 9C" "$(hx $'\e_Dy8\x9c')"
nonkey "8-bit CSI D (raw)" "$(hx $'\x9bD')"
nonkey "8-bit CSI 15~ (UTF-8)" "$(hx $'\xc2\x9b15~')"
nonkey "8-bit SS3 D (raw)" "$(hx $'\x8fD')"
nonkey "8-bit CSI D (UTF-8)" "$(hx $'\xc2\x9bD')"
nonkey "8-bit SS3 D (UTF-8)" "$(hx $'\xc2\x8fD')"
nonkey "overlong UTF-8 D" "$(hx $'\xe0\x81\x84')"
nonkey "ESC[ +300ms D" "$(hx $'\e[') +300 $(hx D)"
nonkey "ESC[ +900ms D" "$(hx $'\e[') +900 $(hx D)"
nonkey "ESC[1 +300ms 5~" "$(hx $'\e[1') +300 $(hx '5~')"
nonkey "paste stalled 1.5s" "$(hx $'\e[200~Dy ') +1500 $(hx '8 E') $(hx $'y\e[201~')" "Dy 8 Ey"
nonkey "paste with ^C ^\\ ^Z" "$(hx $'\e[200~ab\x03\x1c\x1acd\e[201~')" "abcd"

send_nonkey() {  # the parts of one input: hex bytes, "+ms" between them
  # Every part is sent by a tmux client of its own started at once and
  # sleeping until its time, so that the gaps are those of the table, not
  # that plus the start-up of each client.
  local tok at=0 i hex=()
  local -a parts=() delays=()
  for tok in $1; do
    if [[ $tok == +* ]]; then
      parts+=("${hex[*]}"); delays+=("$at"); hex=()
      at=$((at + ${tok#+}))
    else
      hex+=("$tok")
    fi
  done
  parts+=("${hex[*]}"); delays+=("$at")
  for i in "${!parts[@]}"; do
    [ -z "${parts[i]}" ] && continue
    ( d=${delays[i]}
      [ "$d" -gt 0 ] && sleep "$((d / 1000)).$(printf '%03d' $((d % 1000)))"
      tm send-keys -t s -H ${parts[i]} ) &
  done
  wait
}

# sweep keys|nonkeys: one line per TERM, then the count of what changed something.
sweep() {
  local kind=$1 total=0 n term place i
  if [ "$kind" = keys ]; then n=${#combos[@]}; else n=${#nk_names[@]}; fi
  for term in "${terms[@]}"; do
    line="TERM=$term:"
    local changed=0
    for place in form menu item; do
      bad=()
      start "$term" "$place" || { echo "could not reach $place under $term"; exit 1; }
      sleep 0.1
      before=$(screen)
      for ((i = 0; i < n; i++)); do
        local name typed=""
        if [ "$kind" = keys ]; then
          name=${combos[i]}
          tm send-keys -t s "$name"
        else
          name=${nk_names[i]}
          typed=${nk_typed[i]}
          send_nonkey "${nk_specs[i]}"
        fi
        tm send-keys -t s -l y
        if [ "$place" = form ]; then
          wait_for "Category [Appliances]: Kitchen${typed}y"
          row=$(screen | grep -F "Category [Appliances]:" | sed 's/ *$//')
          if [ "$row" != "  Category [Appliances]: Kitchen${typed}y" ] || screen | grep -qF "Value in dollars"; then
            bad+=("$name"); start "$term" form || exit 1; continue
          fi
          for ((b = 0; b <= ${#typed}; b++)); do tm send-keys -t s BSpace; done
          for _ in $(seq 40); do [ "$(screen | grep -F "Category [Appliances]:" | sed 's/ *$//')" = "  Category [Appliances]: Kitchen" ] && break; sleep 0.02; done
        else
          sleep 0.12
          if [ "$(screen)" != "$before" ] || ! cmp -s "$dir/HRTHOLD.DAT" "$dir/book"; then
            bad+=("$name"); start "$term" "$place" || exit 1; sleep 0.1; before=$(screen)
          fi
        fi
      done
      line="$line $place ${#bad[@]}"
      [ ${#bad[@]} -gt 0 ] && line="$line ($(IFS=,; echo "${bad[*]}"))"
      changed=$((changed + ${#bad[@]}))
    done
    echo "$line; changed: $changed of $((3 * n))"
    total=$((total + changed))
  done
  if [ "$kind" = keys ]; then
    echo "$n key combinations; changed something: $total"
  else
    echo "$n non-key sequences; changed something: $total"
  fi
}

what=${SWEEP:-both}
[ "$what" != nonkeys ] && sweep keys
[ "$what" != keys ] && sweep nonkeys
tm kill-server 2>/dev/null
rm -rf "$dir"
