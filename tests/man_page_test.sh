#!/bin/sh
# The manual page must format without a single groff warning.
# Usage: man_page_test.sh PAGE
set -eu
warnings=$(groff -man -Tutf8 -ww -z "$1" 2>&1)
if [ -n "$warnings" ]; then
    echo "$warnings" >&2
    exit 1
fi
