#!/usr/bin/env bash
# Drives relquery's bash completion function as bash itself would on Tab: each case is a
# command line typed so far and the completions it must offer, in a folder of a few files.
# Usage: completion_test.sh COMPLETION_SCRIPT. Exit 77 (skipped) without bash-completion.
set -uo pipefail
export LC_ALL=C

framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || {
    echo "bash-completion is not installed: skipped"
    exit 77
}
# shellcheck disable=SC1090
source "$framework"
source "$1"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir queries data
touch q1.ra q2.ra tables.txt notes.md queries/inner.ra

# compopt works only inside a real completion: here it records whether a blank is held back
# (file names are marked as such on most lines, and that is left out).
compopt() {
    [[ $* == *nospace* ]] && asked+=("$*")
    return 0
}

# Splits LINE into words as bash does (blanks, and "=" as a word of its own), completes its
# last word, and prints the offered words sorted, one line.
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    local spaced=${line//=/ = }
    read -r -a COMP_WORDS <<<"$spaced"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    # "--warnings=" ends in a word break: the word being completed is empty.
    [[ $line == *= ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    asked=()
    _relquery
    {
        printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
        [[ ${#asked[@]} -gt 0 ]] && printf ' (compopt %s)' "${asked[*]}"
    }
}

failures=0
expect() {
    local line=$1 want=$2 got
    got=$(complete_line "$line")
    if [[ $got != "$want" ]]; then
        printf 'FAIL: "%s" completed to [%s], expected [%s]\n' "$line" "$got" "$want"
        failures=$((failures + 1))
    fi
}

# command line typed so far          completions offered
expect 'relquery --warn'             '--warnings= (compopt -o nospace)'
expect 'relquery --warnings='        'always auto never'
expect 'relquery --warnings=al'      'always'
expect 'relquery --sql-d'            '--sql-data= --sql-dialect='
expect 'relquery --sql-dialect='     'duckdb postgres sqlite'
expect 'relquery --sql-style=r'      'readable'
expect 'relquery --plan='            'literal planned'
expect 'relquery --diagnostics-format=' 'json text'
expect 'relquery --query='           'data q1.ra q2.ra queries'
expect 'relquery --query=queries/'   'queries/inner.ra'
expect 'relquery --sql-data='        'data queries'
expect 'relquery --explain t'        'tables.txt'
expect 'relquery tables.txt '        'data notes.md q1.ra q2.ra queries tables.txt'
expect 'relquery ch'                 'check'
expect 'relquery check --col'        '--columns= (compopt -o nospace)'
expect 'relquery --ex'               '--expand= --explain --explain-diagnostic='
expect 'relquery check --columns=p'  'positions'
expect 'relquery check --w'          ''
expect 'relquery -- --w'             ''

# Only the first word can be the subcommand.
expect 'relquery tables.txt ch'      ''

if ((failures)); then
    echo "$failures completion case(s) failed"
    exit 1
fi
echo "all completion cases pass"
