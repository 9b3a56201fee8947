# shellcheck shell=bash
# -h and --help for the scripts in scripts/: the comment at the top of a script is its help,
# so what it prints is what the script says of itself, written once.
#   source scripts/lib/help.sh
#   answer_help "$@"     before the script installs or builds anything

# The calling script, found from here: each lies in scripts/, beside lib/, and wherever it was
# started from, it may have moved to another folder since.
help_script="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/${0##*/}"

# script_header: prints the opening comment of the calling script, without its comment signs.
script_header() {
    awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$help_script"
}

# answer_help ARG...: when the first argument asks for help, prints it and exits.
answer_help() {
    case "${1:-}" in
        -h | --help) script_header && exit 0 ;;
    esac
}
