# Bash completion for relquery: its options and their values, query files (.ra) after
# --query= and --expand=, folders after --sql-data= and --out=, and files elsewhere. The
# `relquery check` subcommand completes its own options.

_relquery_options='--help --version --warnings= --werror --explain --trace= --sql
--sql-dialect= --sql-style= --sql-no-data --sql-data= --query= --expand= --plan=
--diagnostics-format= --explain-diagnostic= --'
_relquery_check_options='--help --columns= --out= --no-counterexample --manifest= --json=
--junit= --gradescope= --jobs= --time-limit= --memory-limit= --'

_relquery() {
    local cur prev words cword split
    _init_completion -s || return

    # After `--` every word is a path.
    local i check=0
    for ((i = 1; i < cword; i++)); do
        [[ ${words[i]} == -- ]] && {
            _filedir
            return
        }
    done
    [[ $cword -gt 1 && ${words[1]} == check ]] && check=1

    # `--option=value`: _init_completion -s has split it into prev (the option) and cur.
    if [[ $split == true ]]; then
        case $prev in
            --warnings) COMPREPLY=($(compgen -W 'auto always never' -- "$cur")) ;;
            --sql-dialect) COMPREPLY=($(compgen -W 'sqlite duckdb postgres' -- "$cur")) ;;
            --sql-style) COMPREPLY=($(compgen -W 'exact readable' -- "$cur")) ;;
            --plan) COMPREPLY=($(compgen -W 'planned literal' -- "$cur")) ;;
            --diagnostics-format) COMPREPLY=($(compgen -W 'text json' -- "$cur")) ;;
            --columns) COMPREPLY=($(compgen -W 'names positions' -- "$cur")) ;;
            --query | --expand) _filedir ra ;;
            --sql-data | --out) _filedir -d ;;
            --jobs | --time-limit | --memory-limit | --explain-diagnostic) ;;
            *) _filedir ;;
        esac
        return
    fi

    if [[ $cur == -* ]]; then
        local options=$_relquery_options
        ((check)) && options=$_relquery_check_options
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        # An option that takes a value gets no blank after it: the value follows the "=".
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi

    _filedir
    # The first word may also be the check subcommand.
    [[ $cword -eq 1 && check == "$cur"* ]] && COMPREPLY+=(check)
    return 0
}
complete -F _relquery relquery
