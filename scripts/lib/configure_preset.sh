# shellcheck shell=bash
# Configures a preset of CMakePresets.json, first starting its tree afresh where another
# generator made it (the presets built with make before they built with Ninja, and CMake
# refuses to change a tree's generator): only the cache and CMakeFiles go, so what else lives
# in a build tree stays (the tests' wine prefix, the share rig's guest kernel, the fuzzers'
# corpus).
#   source scripts/lib/configure_preset.sh    from the top of the tree
#   configure_preset PRESET [-B TREE] [CMAKE_ARGUMENT...]
# configures PRESET in TREE, or in the preset's own build/PRESET; CMake's progress is not shown.

configure_preset() {
    local preset=$1 tree="build/$1" wanted made
    shift
    [ "${1:-}" != -B ] || tree=$2
    if [ -f "$tree/CMakeCache.txt" ]; then
        # The one generator the presets name, their hidden base preset's.
        wanted=$(sed -n 's/^ *"generator": *"\([^"]*\)".*/\1/p' CMakePresets.json)
        made=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$tree/CMakeCache.txt")
        if [ "$made" != "$wanted" ]; then
            echo "${0##*/}: $tree was configured for ${made:-another generator}; configuring" \
                "it afresh for $wanted" >&2
            rm -rf -- "$tree/CMakeCache.txt" "$tree/CMakeFiles"
        fi
    fi
    cmake --preset "$preset" "$@" >/dev/null
}
