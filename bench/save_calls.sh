#!/usr/bin/env bash
# The system calls of one save of the largest book, by kind: runs
# save_calls under strace in a new folder and counts the calls between its
# two markers. Usage: save_calls.sh BUILD_FOLDER
set -euo pipefail
prog=$(realpath "$1/bench/save_calls")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
strace -f -o trace "$prog"
awk '/write\(-1, "save\{"/ { on = 1; next }
     /write\(-1, "\}save"/ { on = 0 }
     on { sub(/^[0-9]+ +/, ""); n = index($0, "("); if (n > 1) { k[substr($0, 1, n - 1)]++; all++ } }
     END { for (c in k) printf "%6d %s\n", k[c], c; printf "%6d in all\n", all }' trace | sort -rn
