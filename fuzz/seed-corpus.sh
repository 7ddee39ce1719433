#!/usr/bin/env bash
# Copies the input of every end-to-end case into the fuzz corpus as a seed, with its query
# file when it has one.
set -euo pipefail
cd "$(dirname "$0")/.."
find tests/cases -name input.txt | sort | while read -r input; do
    name=$(dirname "${input#tests/cases/}" | tr '/' '-')
    folder=$(dirname "$input")
    if [ -e "$folder/query.ra" ]; then
        # A query file, a line "%%", then the input: the fuzz target's form of a query-file run.
        { cat "$folder/query.ra"; printf '\n%%%%\n'; cat "$input"; } > "fuzz/corpus/seed-$name"
    else
        cp "$input" "fuzz/corpus/seed-$name"
    fi
done
