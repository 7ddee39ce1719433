#!/bin/sh
# Renders the manual page with every groff warning turned on, and again the way `man -l`
# does when man is there; any warning fails. Exits 77 (skipped) without groff.
page=$1
if ! command -v groff >/dev/null 2>&1; then
    echo "groff is not installed: the manual page is not checked"
    exit 77
fi
warnings=$(groff -man -ww -z "$page" 2>&1)
if command -v man >/dev/null 2>&1; then
    warnings="$warnings
$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
fi
if [ -n "$(printf '%s' "$warnings" | tr -d '[:space:]')" ]; then
    printf '%s\n' "$warnings"
    exit 1
fi
echo "the manual page renders without warnings"
