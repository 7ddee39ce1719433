#!/usr/bin/env bash
# Copies the input of every end-to-end case into the fuzz corpus as a seed.
set -euo pipefail
cd "$(dirname "$0")/.."
find tests/cases -name input.txt | sort | while read -r input; do
    name=$(dirname "${input#tests/cases/}" | tr '/' '-')
    cp "$input" "fuzz/corpus/seed-$name"
done
