#!/bin/sh
# Checks every submission of the check exercises against their reference again, in a fresh
# folder, and compares the report and the counterexample file with the ones the folder shows.
binary=$1
exercises=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exercises"/passed.ra "$exercises"/grades.txt "$exercises"/*-*.ra "$work"/
cd "$work" || exit 1
failed=0
for submission in *-*.ra; do
    name=${submission%.ra}
    "$binary" check --out="$name" passed.ra "$submission" grades.txt > report.txt
    if ! cmp -s report.txt "$exercises/$name.report.txt"; then
        echo "$name: the report differs from $name.report.txt:"
        diff "$exercises/$name.report.txt" report.txt
        failed=1
    fi
    if [ -f "$exercises/$name/grades.counterexample.txt" ]; then
        if ! cmp -s "$name/grades.counterexample.txt" "$exercises/$name/grades.counterexample.txt"; then
            echo "$name: the counterexample differs"
            failed=1
        fi
    elif [ -e "$name" ]; then
        echo "$name: a counterexample was written where none is shown"
        failed=1
    fi
done
exit $failed
