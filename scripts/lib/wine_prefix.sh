# shellcheck shell=bash
# Wine for the Windows build, as the tests, the picture and ctest run it: found once, and
# always in a prefix that its caller names. A wine started without one makes and fills
# ~/.wine, some 700 MB of copied system files, in the home of whoever ran a test.
#   source scripts/lib/wine_prefix.sh
#   make_wine_prefix DIR     a fresh prefix there, in use from then on
#   use_wine_prefix DIR      one that is made already
#   end_wine_prefix          ends what runs in the prefix in use
#   remove_wine_prefix DIR   ends what runs there and removes it

# Debian keeps wine64 and its wineserver out of PATH, in /usr/lib/wine; the pair that runs
# together comes from one folder.
wine64=$(PATH="/usr/lib/wine:$PATH" command -v wine64) || {
    echo "wine64 is not installed (Debian package wine64)" >&2
    return 1
}
wineserver=$(dirname "$wine64")/wineserver

# use_wine_prefix DIR: every wine started from here on runs in DIR: 64-bit, its log quiet,
# without Mono or Gecko, which the program does not need and a fresh prefix would offer to
# fetch, and without the menu builder, which writes menus and file types into the user's home.
use_wine_prefix() {
    case "$1" in
        /*) ;;
        *) echo "a wine prefix needs an absolute path, not '$1'" >&2; return 1 ;;
    esac
    wine_prefix_in_use=$1
    export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# end_wine_prefix: ends the wine server of the prefix in use, and with it every program still
# running there. Until the caller has chosen one, there is none: a WINEPREFIX it inherited,
# or ~/.wine, belongs to someone else.
end_wine_prefix() {
    [ -n "${wine_prefix_in_use:-}" ] || return 0
    WINEPREFIX=$wine_prefix_in_use "$wineserver" -k 2>/dev/null || true
}

# make_wine_prefix DIR: a fresh prefix in DIR, whatever an interrupted run left there. Its first
# start sets it up, which takes seconds: done now, it is not spent inside a test's wait.
make_wine_prefix() {
    remove_wine_prefix "$1" || return 1
    mkdir -p "$1"
    "$wine64" wineboot --init >/dev/null 2>&1 || {
        echo "the wine prefix $1 could not be made" >&2
        return 1
    }
}

remove_wine_prefix() {
    use_wine_prefix "$1" || return 1
    end_wine_prefix
    rm -rf "$1"
}
