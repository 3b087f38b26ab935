#!/usr/bin/env bash
# Lints the manual page with mandoc at its strictest level (style included)
# and fails on any message. One kind is left out: "referenced manual not
# found" says whether a page named under SEE ALSO is installed on this
# machine, which is no fault of the page; the pages are looked up in an empty
# manual path, so that the machine's manual database is not read either.
#
#   lint_manual.sh PAGE
set -uo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 PAGE" >&2
    exit 2
fi
if ! command -v mandoc >/dev/null; then
    echo "mandoc is missing (scripts/deps.sh installs it)" >&2
    exit 1
fi
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
out=$(MANPATH="$empty" mandoc -Tlint -W style "$1" 2>&1 | grep -v 'STYLE: referenced manual not found: ')
if [ -n "$out" ]; then
    printf '%s\n' "$out"
    exit 1
fi
# The page must also render: an empty or unreadable one gives no text.
if [ -z "$(mandoc -Tutf8 "$1" 2>/dev/null)" ]; then
    echo "mandoc renders nothing from $1" >&2
    exit 1
fi
