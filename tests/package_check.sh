#!/bin/sh
# The Debian package as `make deb` makes it, from debian/ through
# dpkg-buildpackage, built twice and checked: the first build (source and
# binary, from the tree) leaves nothing in the source tree or beside it;
# the second, from the source package unpacked in another folder, gives the
# same bytes (the package, its debug symbols and the source tarball);
# lintian -E --pedantic on the .changes shows no tag at all; the package
# holds exactly the program linked to the shared curses with the hardening
# flags, its gzipped manual page, the user guide (README.gz, with the book
# file's FORMAT), the copyright file and the changelog, and every installed
# file the manual page or the guide names; the guide and the source's
# documents have no link that leads nowhere. The builds and lintian run at
# the lowest priority, since the end-to-end tests run beside them.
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
stamp="$folder/started"
touch "$stamp" || exit 1
version=$(cd "$src" && dpkg-parsechangelog -S Version) || exit 1
arch=$(dpkg --print-architecture)
# build <source> <build folder>: the package's path; or the build's output
# (on standard error) and exit 1.
build() {
    if ! nice -n 19 "$1/scripts/build-deb" "$2" -F >"$2.log" 2>&1; then
        cat "$2.log" >&2
        echo "FAILED: scripts/build-deb in $1" >&2
        return 1
    fi
    tail -n 1 "$2.log"
}
deb=$(build "$src" "$folder/first") || exit 1
echo "$deb ($(wc -c <"$deb") bytes)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# What dpkg-buildpackage makes stays in the build folder.
for left in "$src"/obj-* "$src/debian/.debhelper" "$src/debian/hearthold" "$src/debian/files" \
    "$src/debian/debhelper-build-stamp"; do
    [ -e "$left" ] && fail "$left is in the source tree (debian/rules clean removes it)"
done
beside=$(find "$src/.." -maxdepth 1 -name 'hearthold[_-]*' -newer "$stamp" 2>/dev/null)
[ -z "$beside" ] || fail "the package build left files beside the source tree: $beside"

# The second build: from the source package, unpacked in another folder.
unpacked="$folder/second-source/hearthold-$version"
mkdir -p "$folder/second-source" || exit 1
dpkg-source -x "$folder/first/hearthold_$version.dsc" "$unpacked" >"$folder/unpack.log" 2>&1 ||
    { cat "$folder/unpack.log"; fail "the source package does not unpack"; exit 1; }
build "$unpacked" "$folder/second" >/dev/null || exit 1
for f in "hearthold_${version}_$arch.deb" "hearthold-dbgsym_${version}_$arch.deb" "hearthold_$version.tar.xz"; do
    cmp "$folder/first/$f" "$folder/second/$f" || fail "$f: a second build, from another folder, gives other bytes"
done
echo "second build: the package, its debug symbols and the source tarball have the same bytes"

# lintian on the .changes checks the source package, the package and its
# debug symbols; any tag fails, pedantic and experimental ones included.
# lintian's own remark on running as root is no finding.
changes="$folder/first/hearthold_${version}_$arch.changes"
nice -n 19 lintian -E --pedantic --fail-on error,warning,info,pedantic,experimental "$changes" \
    >"$folder/lintian.txt" 2>&1 || fail "lintian"
grep -v '^running with root privileges' "$folder/lintian.txt" | grep . || echo "lintian -E --pedantic: no tags"

dir=$(mktemp -d /tmp/hh-package-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir" || exit 1
doc=usr/share/doc/hearthold
want="usr/bin/hearthold usr/share/man/man1/hearthold.1.gz $doc/README.gz $doc/SAFETY.md.gz $doc/changelog.gz $doc/copyright"
for f in $want; do
    [ -f "$dir/$f" ] || fail "$f is not in the package"
done
files=$(cd "$dir" && find . ! -type d | sed 's|^\./||' | sort | tr '\n' ' ')
[ "$files" = "$(printf '%s\n' $want | sort | tr '\n' ' ')" ] || fail "the package holds other files: $files"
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
