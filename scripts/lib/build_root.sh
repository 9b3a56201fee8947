# shellcheck shell=bash
# Where scripts/run and scripts/deploy build: the tree's build/ where this user may write it,
# else the user's cache (under XDG_CACHE_HOME, or ~/.cache), so that someone running another
# user's checkout (root's, say) builds as well; both scripts use the one tree there.
#   source scripts/lib/build_root.sh      from the top of the tree
#   choose_build_root [ADVICE]            sets build_root; where neither folder can be
#                                         written, says so, adds ADVICE, and exits
#   build_in_root PRESET [TARGET...]      configures the preset in $build_root/PRESET and builds
#                                         the targets there, one script at a time, and sets
#                                         built to that tree

source scripts/lib/configure_preset.sh

build_root=""
choose_build_root() {
    [ -z "$build_root" ] || return 0
    local script=${0##*/} tree=$PWD user cache
    user="user $(id -un 2>/dev/null || id -u)"
    if mkdir -p "$tree/build" 2>/dev/null && [ -w "$tree/build" ]; then
        build_root="$tree/build"
        return 0
    fi
    cache="${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/varno-deploy"
    if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
        echo "$script: neither $tree/build nor $cache can be written by $user for the build:" \
            "set XDG_CACHE_HOME to a folder $user can write${1:+, $1}" >&2
        exit 1
    fi
    build_root=$cache
    echo "$script: $tree/build cannot be written by $user, so the build goes to $build_root" >&2
}

build_in_root() {
    local preset=$1 lock
    shift
    choose_build_root ""
    built="$build_root/$preset"
    # Two scripts at once take turns at the one build tree.
    exec {lock}>"$build_root/$preset.lock"
    flock "$lock"
    configure_preset "$preset" -B "$built"
    [ $# -eq 0 ] || cmake --build "$built" --target "$@"
    flock -u "$lock"
    exec {lock}>&-
}
