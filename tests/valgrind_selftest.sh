#!/bin/sh
# Runs `hearthold /T` under valgrind in a fresh temporary folder: any memory
# error or leak, or a failed check, fails the test.
#   valgrind_selftest.sh <valgrind> <hearthold>
set -u
valgrind=$1
program=$2
dir=$(mktemp -d /tmp/hh-valgrind-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$valgrind" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$program" /T >stdout.txt 2>valgrind.txt
rc=$?
tail -n 2 stdout.txt
if [ $rc -ne 0 ]; then
    echo "exit code $rc (99: valgrind found an error)"
    cat valgrind.txt
    exit 1
fi
exit 0
