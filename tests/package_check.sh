#!/bin/sh
# The Debian package as `make deb` makes it, built twice and checked: lintian
# reports no error and no warning; a second build, from a copy of the source
# in another folder, gives the same bytes; the package holds the program
# linked to the shared curses with the hardening flags, its gzipped manual
# page, the user guide (README.gz, with the book file's FORMAT) and every
# installed file the manual page or the guide names; the guide and the
# source's documents have no link that leads nowhere. The builds and lintian
# run at the lowest priority, since the end-to-end tests run beside them.
#   package_check.sh <source folder> <package build folder>
set -u
src=$(realpath "$1")
folder=$(realpath -m "$2")
if ! command -v lintian >/dev/null 2>&1; then
    echo "FAILED: lintian is not installed (make test installs it)"
    exit 1
fi
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

rm -rf "$folder"
mkdir -p "$folder" || exit 1
# build <source> <build folder>: the package's path, or the build's output and exit 1.
build() {
    if ! nice -n 19 "$1/scripts/build-deb" "$2" >"$2.log" 2>&1; then
        cat "$2.log"
        echo "FAILED: scripts/build-deb in $1"
        return 1
    fi
    tail -n 1 "$2.log"
}
deb=$(build "$src" "$folder/first") || exit 1
echo "$deb ($(wc -c <"$deb") bytes)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# The second build: the source copied (without its build folders) to another folder.
copy="$folder/source-copy"
mkdir -p "$copy" || exit 1
(cd "$src" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -C "$copy" -xf - || exit 1
again=$(build "$copy" "$folder/second") || exit 1
cmp "$deb" "$again" || fail "a second build, from another folder, gives other bytes"

# lintian's own remark on running as root is no finding.
nice -n 19 lintian --fail-on error,warning "$deb" >"$folder/lintian.txt" 2>&1 || fail "lintian"
grep -v '^running with root privileges' "$folder/lintian.txt"
grep -q '^[EW]: ' "$folder/lintian.txt" && fail "lintian reports an error or a warning"

dir=$(mktemp -d /tmp/hh-package-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir" || exit 1
doc=usr/share/doc/hearthold
for f in usr/bin/hearthold usr/share/man/man1/hearthold.1.gz $doc/copyright $doc/changelog.gz $doc/README.gz; do
    [ -f "$dir/$f" ] || fail "$f is not in the package"
done
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "Depends has no libncursesw6: curses is not linked shared"
readelf -W --dyn-syms "$dir/usr/bin/hearthold" | grep -q '__snprintf_chk' ||
    fail "the program was not built with the hardening flags (no fortified functions)"

# A new version is named alike in the package, its changelog and its manual
# page (the configure has checked them against CMakeLists.txt, dates included).
version=$(dpkg-deb -f "$deb" Version)
zcat "$dir/$doc/changelog.gz" | head -n 1 | grep -q "^hearthold ($version) " ||
    fail "the changelog's newest entry is not version $version"
zcat "$dir/usr/share/man/man1/hearthold.1.gz" | grep -q "^\.TH .*\"Hearthold $version\"" ||
    fail "the manual page is not of version $version"

# The manual page and the guide name installed files: each is in the package.
page=$(zcat "$dir/usr/share/man/man1/hearthold.1.gz")
guide=$(zcat "$dir/$doc/README.gz")
for path in $(printf '%s\n%s\n' "$page" "$guide" | grep -o '/usr/[A-Za-z0-9/._-]*[A-Za-z0-9]' | sort -u); do
    [ -e "$dir$path" ] || fail "the manual page or the guide names $path, which is not in the package"
done
printf '%s\n' "$page" | grep -q "$doc/README.gz\|README.gz" || fail "the manual page does not name the guide, README.gz"
printf '%s\n' "$guide" | grep -q '^## FORMAT' || fail "the guide has no FORMAT section"

# links <file> <base folder or empty>: every Markdown link of file leads
# somewhere: a web address, a heading of the same file (#anchor, GitHub's
# way: lower case, blanks to dashes, other punctuation dropped), or, with a
# base folder, a file there. Without one (an installed document), a link to
# a file leads nowhere.
links() {
    text=$(cat "$1")
    anchors=$(printf '%s\n' "$text" | grep '^#' | sed 's/^#* *//' | tr 'A-Z ' 'a-z-' | tr -cd 'a-z0-9_\n-')
    for target in $(printf '%s\n' "$text" | grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//'); do
        case $target in
        http://* | https://*) ;;
        '#'*) printf '%s\n' "$anchors" | grep -qx "${target#\#}" || fail "$1: the link $target names no heading" ;;
        *) [ -n "$2" ] && [ -e "$2/$target" ] || fail "$1: the link $target leads nowhere" ;;
        esac
    done
}
zcat "$dir/$doc/README.gz" >"$folder/README.installed"
links "$folder/README.installed" ""
for f in README.md HACKING.md GUIDE.md; do links "$src/$f" "$src"; done
exit $failed
