#!/bin/sh
# Each query file of examples/queryfiles ends with comments that show the one-line query it
# expands to ("-- expands to:") and its result table ("-- gives:"), both over films.txt;
# both must stay what relquery gives.
set -u
relquery=$1
folder=$2
failed=0
for query in "$folder"/*.ra; do
    want=$(sed -n '/^-- expands to:$/{n;s/^-- //;p;}' "$query")
    got=$("$relquery" --expand="$query" "$folder/films.txt" -)
    if [ "$want" != "$got" ]; then
        printf '%s expands to\n%s\nnot to the line its comment shows:\n%s\n' "$query" "$got" "$want"
        failed=1
    fi
    want=$(sed -n '/^-- gives:$/,${/^-- gives:$/d;s/^-- //;p;}' "$query")
    got=$("$relquery" --query="$query" "$folder/films.txt" - | awk 'BEGIN { RS = "" } { last = $0 } END { print last }')
    if [ "$want" != "$got" ]; then
        printf '%s gives\n%s\nnot the table its comment shows:\n%s\n' "$query" "$got" "$want"
        failed=1
    fi
done
exit $failed
