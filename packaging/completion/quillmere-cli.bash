# bash completion for quillmere-cli                          -*- shell-script -*-
# Installed as share/bash-completion/completions/quillmere-cli and loaded by bash-completion
# on first use. Every command and option that `quillmere-cli --help` prints must be completed
# here: the man_and_completion_cover_cli_help test fails otherwise. The lists below are the
# places to edit.

_quillmere_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands='verify export verify-export stats lookup diff map sync'
    local global_options='-h --help --version -V'
    # Options of each command, and the options that take a value.
    local verify_options='-h --help -q --quiet --json --summary-file --input-format --strict --show --family --threads
        --progress --no-progress --'
    local stats_options='-h --help --json --family --threads --'
    local lookup_options='-h --help --input-format --misses --json --family --threads --'
    local diff_options='-h --help --input-format --addresses --output-format --set-name --table
        --family --threads --'
    local export_options='-h --help -o --output -q --quiet --json --summary-file --no-sort-caption
        --no-sort-address --keep-duplicates --append --filter --or --exclude --word --merge --allow
        --allow-format --input-format --output-format --set-name --table --family --nft-rule
        --line-ending --compress --allow-empty --strict --show --threads --progress --no-progress --'
    local sync_options='-h --help --config --dry-run --force --delta --json --cache-dir --state-dir
        --family --threads --'
    local map_options='-h --help -o --output -q --quiet --size --legend --diff --filter --or --exclude
        --word --allow --allow-format --input-format --family --threads --'
    local options_with_file='-o --output --allow --summary-file --config --cache-dir --state-dir'
    local options_with_text='--filter --set-name --table --threads'
    # Options whose value is one of a few words, e.g. option_values[--colour]='auto always never'.
    local -A option_values=(
        [--input-format]='list dat cidr auto'
        [--allow-format]='auto list dat cidr'
        [--output-format]='list dat cidr range nft ipset'
        [--size]='4096 1024 256'
        [--family]='4 6 all inet ip ip6 bridge netdev'
        [--nft-rule]='drop reject'
        [--line-ending]='crlf lf'
        [--compress]='gzip xz zstd bzip2'
    )
    local options_with_words="${!option_values[*]}"

    # The command is the first word; options and files follow it in any order, up to "--".
    local command=${words[1]-} i word
    case $command in
        verify | export | verify-export | stats | lookup | diff | map | sync) ;;
        *)
            if ((cword == 1)); then
                COMPREPLY=($(compgen -W "$commands $global_options" -- "$cur"))
            fi
            return
            ;;
    esac

    local options_ended=false
    for ((i = 2; i < cword; i++)); do
        word=${words[i]}
        if [[ " $options_with_file $options_with_text $options_with_words " == *" $word "* ]]; then
            ((i++))
        elif [[ $word == -- ]]; then
            options_ended=true
            break
        fi
    done

    if ! $options_ended; then
        if [[ " $options_with_file " == *" $prev "* ]]; then
            _filedir
            return
        fi
        if [[ " $options_with_text " == *" $prev "* ]]; then
            return
        fi
        if [[ " $options_with_words " == *" $prev "* ]]; then
            COMPREPLY=($(compgen -W "${option_values[$prev]}" -- "$cur"))
            return
        fi
        if [[ $cur == -* ]]; then
            local options=$export_options
            case $command in
                verify) options=$verify_options ;;
                stats) options=$stats_options ;;
                lookup) options=$lookup_options ;;
                diff) options=$diff_options ;;
                map) options=$map_options ;;
                sync) options=$sync_options ;;
            esac
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            return
        fi
    fi
    _filedir
} &&
    complete -F _quillmere_cli quillmere-cli

# ex: filetype=sh
