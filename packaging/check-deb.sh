#!/usr/bin/env bash
# Builds the Debian package from a build folder that is already built, unpacks it into a
# throw-away root and runs the installed program on an installed example, drives the
# installed bash completion, and has lintian look at the package (no error allowed).
# Usage: packaging/check-deb.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

rm -f "$build"/relquery_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/relquery_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"

program=$root/usr/bin/relquery
examples=$root/usr/share/doc/relquery/examples
"$program" --version
# An installed query file over its installed tables gives the table its closing comment shows.
"$program" --query="$examples/queryfiles/02-five-star-ratings.ra" \
    "$examples/queryfiles/films.txt" "$root/out.txt"
grep -qx "CriticRatingFilm(name char(10), title char(30))" "$root/out.txt" || {
    echo "the installed example did not give its result:"
    cat "$root/out.txt"
    exit 1
}
echo "installed example: $(grep -c . "$root/out.txt") lines"
zcat "$root/usr/share/man/man1/relquery.1.gz" >"$root/relquery.1"
grep -q "^\.TH RELQUERY" "$root/relquery.1"
bash "$source_dir/completion/completion_test.sh" \
    "$root/usr/share/bash-completion/completions/relquery"
# lintian refuses nothing to root but says it would rather not run as root; that line is noise.
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "$(basename "$deb"): lintian finds no error"
