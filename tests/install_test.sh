#!/bin/sh
# Installs the build into a scratch prefix and checks the tree a user gets:
# the program, the sample fortune file and the manual page in their usual
# places, and the installed program printing a saying from the installed
# sample file.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR
set -eu
cmake=$1 build=$2 source=$3

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/vatri" ] || fail "bin/vatri is missing or not executable"
cmp "$source/data/VATRI" "$prefix/share/vatri/VATRI" || fail "share/vatri/VATRI differs"
cmp "$source/docs/vatri.6" "$prefix/share/man/man6/vatri.6" || fail "man6/vatri.6 differs"
if [ -f "$build/VATRI.COM" ]; then
    cmp "$build/VATRI.COM" "$prefix/share/vatri/VATRI.COM" || fail "share/vatri/VATRI.COM differs"
fi

# The installed program, run where the sample file is, reads it by default.
# Its exit status is 1 by design.
cd "$prefix/share/vatri"
status=0
"$prefix/bin/vatri" >"$prefix/out" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ "$(wc -l <"$prefix/out")" -eq 1 ] || fail "expected one line, got: $(cat "$prefix/out")"
tail -n +2 VATRI | tr -d '\r' | grep -Fxq -f "$prefix/out" ||
    fail "printed a line that is not a saying of the sample file: $(cat "$prefix/out")"
