#!/usr/bin/env bash
# Presses 190 key combinations in the real program inside tmux and counts those
# that change anything: in the item form (the typed text must stay), at the
# main menu and at the item screen (the screen must stay). Each combination is
# followed by "y", so a press that opens a question would be answered. Then
# sends the same way key presses in the forms of the newer keyboard protocols
# (CSI code;mods u and CSI 27;mods;code ~: Alt, Ctrl-Alt, Super and Hyper with
# letters and digits, key releases, modifier keys alone, F13 and up), and input
# that is no key press at all (mouse reports, terminal replies, string
# controls, 8-bit codes, codes whose end comes late, stalled pastes, control
# bytes inside a paste), with exact byte timing; a paste must land in the
# form's field as text and nowhere else.
#   bench/key_sweep.sh <hearthold binary> [TERM ...]
#   SWEEP=keys, SWEEP=protocols or SWEEP=nonkeys runs only one of the sweeps;
#   SWEEP_LANG sets the locale (C.UTF-8 unless given).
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
  tm -f /dev/null new-session -d -s s -x 80 -y 25 -c "$dir" "env TERM=$1 LANG=${SWEEP_LANG:-C.UTF-8} $prog"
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
nonkey "8-bit PgDn, Left, DA1 reply (raw 9B)" "$(hx $'\x9b6~\x9bD\x9b?64;1;2c')"
nonkey "8-bit OSC and ST (raw 9D, 9C)" "$(hx $'\x9d0;Dy8\x9c')"
nonkey "8-bit paste (raw 9B)" "$(hx $'\x9b200~Den\x9b201~')" "Den"
nonkey "8-bit CSI 15~ (UTF-8)" "$(hx $'\xc2\x9b15~')"
nonkey "8-bit CSI D (UTF-8)" "$(hx $'\xc2\x9bD')"
nonkey "8-bit SS3 D (UTF-8)" "$(hx $'\xc2\x8fD')"
nonkey "overlong UTF-8 D" "$(hx $'\xe0\x81\x84')"
nonkey "ESC[ +300ms D" "$(hx $'\e[') +300 $(hx D)"
nonkey "ESC[ +900ms D" "$(hx $'\e[') +900 $(hx D)"
nonkey "ESC[1 +300ms 5~" "$(hx $'\e[1') +300 $(hx '5~')"
nonkey "paste stalled 1.5s" "$(hx $'\e[200~Dy ') +1500 $(hx '8 E') $(hx $'y\e[201~')" "Dy 8 Ey"
nonkey "paste with ^C ^\\ ^Z" "$(hx $'\e[200~ab\x03\x1c\x1acd\e[201~')" "abcd"
nonkey "X10 click col 100 row 24 (UTF-8 items)" "$(hx $'\e[M \xc2\x848')"
nonkey "X10 click col 100 row 22 (UTF-8 items)" "$(hx $'\e[M \xc2\x846')"
nonkey "cursor report 1;1R" "$(hx $'\e[1;1R')"
nonkey "paste holding its end code" "$(hx $'\e[200~n \e[201~3G\r\e[201~')" "n 3G"
nonkey "paste holding ESC ] and U+009D" "$(hx $'\e[200~a\e]0;\xc2\x9db\e[201~')" "a]0;b"
nonkey "OSC past 4096 stalled 1.3s, tail 8z" "$(hx $'\e]0;')$(printf ' 44%.0s' $(seq 4200)) +1300 $(hx $'8z\a')"

# Key presses in the newer protocols' forms that must change nothing.
pr_names=() pr_specs=()
protocol() { pr_names+=("$1"); pr_specs+=("$(hx "$2")"); }
for c in {a..z} {0..9}; do
  code=$(printf '%d' "'$c")
  protocol "kitty Alt-$c" $'\e['"$code;3u"
  protocol "kitty Ctrl-Alt-$c" $'\e['"$code;7u"
done
for c in a b d e n y 1 2 3 6 8; do
  code=$(printf '%d' "'$c")
  protocol "kitty Super-$c" $'\e['"$code;9u"
  protocol "kitty Hyper-Shift-$c" $'\e['"$code;18u"
  protocol "modifyOtherKeys Alt-$c" $'\e[27;3;'"$code~"
  protocol "modifyOtherKeys Ctrl-Alt-$c" $'\e[27;7;'"$code~"
  protocol "kitty release of $c" $'\e['"$code;1:3u"
done
protocol "kitty release of Enter and ESC" $'\e[13;1:3u\e[27;1:3u'
for code in 57441 57442 57443 57444 57358 57360 57376 57377 57384 57428 57363; do
  protocol "kitty key $code" $'\e['"$code"'u'
done
protocol "kitty Alt-Enter, Alt-Backspace, Ctrl-Tab" $'\e[13;3u\e[127;3u\e[9;5u'
protocol "Up and Ctrl-Up with event types" $'\e[1;1:1A\e[1;5:2A\e[1;5:3A'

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
  case $kind in
    keys) n=${#combos[@]} ;;
    protocols) n=${#pr_names[@]} ;;
    *) n=${#nk_names[@]} ;;
  esac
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
        elif [ "$kind" = protocols ]; then
          name=${pr_names[i]}
          send_nonkey "${pr_specs[i]}"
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
          # Keys within 50 ms of a paste's end belong to it: erase after that.
          [ -n "$typed" ] && sleep 0.2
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
  elif [ "$kind" = protocols ]; then
    echo "$n key presses in the newer protocols' forms; changed something: $total"
  else
    echo "$n non-key sequences; changed something: $total"
  fi
}

what=${SWEEP:-all}
[ "$what" = all ] || [ "$what" = keys ] && sweep keys
[ "$what" = all ] || [ "$what" = protocols ] && sweep protocols
[ "$what" = all ] || [ "$what" = nonkeys ] && sweep nonkeys
tm kill-server 2>/dev/null
rm -rf "$dir"
