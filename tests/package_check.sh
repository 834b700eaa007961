#!/bin/sh
# The Debian package as `make deb` makes it, built in a folder of its own and
# checked: lintian reports no error and no warning, and the package holds the
# program linked to the shared curses with the hardening flags, its gzipped
# manual page, and every installed file that page names. Skipped (exit code 77)
# where lintian is not installed. The build and lintian run at the lowest
# priority, since the end-to-end tests run beside them.
#   package_check.sh <source folder> <package build folder>
set -u
src=$1
folder=$2
if ! command -v lintian >/dev/null 2>&1; then
    echo "lintian is not installed: the package is not checked"
    exit 77
fi
failed=0
fail() {
    echo "FAILED: $*"
    failed=1
}

mkdir -p "$folder" || exit 1
if ! nice -n 19 "$src/scripts/build-deb" "$folder" >"$folder/build.log" 2>&1; then
    cat "$folder/build.log"
    echo "FAILED: scripts/build-deb"
    exit 1
fi
deb=$(tail -n 1 "$folder/build.log")
echo "$deb ($(wc -c <"$deb") bytes)"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

# lintian's own remark on running as root is no finding.
nice -n 19 lintian --fail-on error,warning "$deb" >"$folder/lintian.txt" 2>&1 || fail "lintian"
grep -v '^running with root privileges' "$folder/lintian.txt"
grep -q '^[EW]: ' "$folder/lintian.txt" && fail "lintian reports an error or a warning"

dir=$(mktemp -d /tmp/hh-package-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
dpkg-deb -x "$deb" "$dir" || exit 1
doc=usr/share/doc/hearthold
for f in usr/bin/hearthold usr/share/man/man1/hearthold.1.gz $doc/copyright $doc/changelog.gz $doc/README.md; do
    [ -f "$dir/$f" ] || fail "$f is not in the package"
done
grep -q '^## FORMAT' "$dir/$doc/README.md" || fail "the README has no FORMAT section"
dpkg-deb -f "$deb" Depends | grep -q 'libncursesw6' || fail "Depends has no libncursesw6: curses is not linked shared"
readelf -W --dyn-syms "$dir/usr/bin/hearthold" | grep -q '__snprintf_chk' ||
    fail "the program was not built with the hardening flags (no fortified functions)"

# A new version is named alike in the package, its changelog and its manual page.
version=$(dpkg-deb -f "$deb" Version)
zcat "$dir/$doc/changelog.gz" | head -n 1 | grep -q "^hearthold ($version) " ||
    fail "the changelog's newest entry is not version $version"
zcat "$dir/usr/share/man/man1/hearthold.1.gz" | grep -q "^\.TH .*\"Hearthold $version\"" ||
    fail "the manual page is not of version $version"

# The manual page names its README and copyright file: both are installed.
page=$(zcat "$dir/usr/share/man/man1/hearthold.1.gz")
for path in $(printf '%s\n' "$page" | grep -o '/usr/[A-Za-z0-9/._-]*' | sort -u); do
    [ -e "$dir$path" ] || fail "the manual page names $path, which is not in the package"
done
printf '%s\n' "$page" | grep -q "README.md" || fail "the manual page does not name README.md"
exit $failed
