#!/bin/sh
# Installs the build into a scratch prefix and checks the tree a user gets:
# the program, the sample fortune file, the licence and the manual page in
# their usual places, the page naming them where they were installed, and
# the installed program printing a saying from the installed sample file,
# both where it lies and, by default, from a folder without one.  Then the
# target uninstall takes it all out again, also from a DESTDIR staging tree.
# The build tree's install manifest, which an install of the user's own may
# have written, is put back as it was.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1 build=$2 source=$3

scratch=$(mktemp -d)
prefix=$scratch/prefix
manifest=$build/install_manifest.txt
if [ -f "$manifest" ]; then cp "$manifest" "$scratch/manifest"; fi
restore() {
    if [ -f "$scratch/manifest" ]; then cp "$scratch/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$scratch"
}
trap restore EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/vatri" ] || fail "bin/vatri is missing or not executable"
cmp "$source/data/VATRI" "$prefix/share/vatri/VATRI" || fail "share/vatri/VATRI differs"
cmp "$source/LICENSE" "$prefix/share/doc/vatri/LICENSE" || fail "share/doc/vatri/LICENSE differs"
if [ -f "$build/VATRI.COM" ]; then
    cmp "$build/VATRI.COM" "$prefix/share/vatri/VATRI.COM" || fail "share/vatri/VATRI.COM differs"
fi
page="$prefix/share/man/man6/vatri.6"
[ -f "$page" ] || fail "man6/vatri.6 is missing"
for path in "$prefix/share/vatri/VATRI" "$prefix/share/doc/vatri/LICENSE"; do
    grep -Fq "$path" "$page" || fail "the manual page does not name $path"
done
! grep -q "@[A-Z_]*@" "$page" || fail "the manual page holds a placeholder: $(grep "@[A-Z_]*@" "$page")"

# The installed program reads VATRI where it stands and, from a folder
# without one, the installed sample; a good run ends with status 0.
expect_saying() {
    status=0
    "$prefix/bin/vatri" >"$scratch/out" || status=$?
    [ "$status" -eq 0 ] || fail "in $(pwd): exit status $status, expected 0"
    [ "$(wc -l <"$scratch/out")" -eq 1 ] || fail "in $(pwd): expected one line, got: $(cat "$scratch/out")"
    tail -n +2 "$prefix/share/vatri/VATRI" | tr -d '\r' | grep -Fxq -f "$scratch/out" ||
        fail "in $(pwd): printed a line that is not a saying of the sample: $(cat "$scratch/out")"
}
cd "$prefix/share/vatri"
expect_saying
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
expect_saying

# Uninstalling leaves no file of ours and not our own folders; the shared
# folders (bin, man6, ...) stay.
expect_uninstalled() {
    "$cmake" --build "$build" --target uninstall >"$scratch/out" 2>&1 ||
        fail "the target uninstall failed: $(cat "$scratch/out")"
    left=$(find "$1" -type f)
    [ -z "$left" ] || fail "uninstall left files behind: $left"
    for folder in share/vatri share/doc/vatri; do
        [ ! -e "$1/$folder" ] || fail "uninstall left the folder $folder"
    done
}
expect_uninstalled "$prefix"
export DESTDIR="$scratch/stage"
"$cmake" --install "$build" --prefix /usr/local >/dev/null
[ -x "$DESTDIR/usr/local/bin/vatri" ] || fail "the DESTDIR install has no bin/vatri"
expect_uninstalled "$DESTDIR/usr/local"
