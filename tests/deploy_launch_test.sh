#!/usr/bin/env bash
# The launcher that scripts/deploy writes, started as a desktop starts it (gio launch), in
# folders whose names need the launcher's quoting and escapes: each must start that folder's
# program in that folder, and be clean to desktop-file-validate.
# Usage: deploy_launch_test.sh BUILD_DIR VERSION
set -uo pipefail
source "$(dirname "$0")/lib/deploy_checks.sh"

# The names a desktop entry treats apart: Exec doubles "%" and would take "%u" or "%f" for a
# field code; it quotes the command and escapes ", `, $ and \ inside the quotes, and every
# string of the file escapes \ once more; the spaces, the other reserved characters, "=" (which
# no program's path in Exec may hold) and a name ending in a space.
# shellcheck disable=SC2016 # names, kept as written: nothing in them is for this shell
names=(
    "Общий чат"
    "50% chat"
    "%u %f %%"
    'say "hi" `id` $HOME \n'
    "it's ~ # ; & | < > * ? ( )"
    "a=b"
    "space at the end "
)

# A key's value as a desktop entry's string escapes read it; fails on an escape they lack.
value_of() {
    local s out="" next
    s=$(sed -n "s/^$1=//p" "$2")
    while [ -n "$s" ]; do
        if [ "${s:0:1}" != "\\" ]; then
            out+=${s:0:1} s=${s:1}
            continue
        fi
        next=${s:1:1} s=${s:2}
        case $next in
            s) out+=" " ;;
            n) out+=$'\n' ;;
            t) out+=$'\t' ;;
            r) out+=$'\r' ;;
            "\\") out+="\\" ;;
            *) return 1 ;;
        esac
    done
    printf '%s' "$out"
}
# The program's own path in Exec, its first argument, may hold no "=".
program_has_no_equals() {
    local exec first
    exec=$(value_of Exec "$1") || return 1
    if [ "${exec:0:1}" = '"' ]; then
        first=$(grep -oE '^"([^"\\]|\\.)*"' <<<"$exec")
    else
        first=${exec%% *}
    fi
    [[ $first != *=* ]] || { echo "    Exec=$exec"; return 1; }
}

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
groups=() dirs=()
for name in "${names[@]}"; do
    dir="$work/$name"
    if ! check "deploy into \"$name\"" deploy "$dir"; then
        cat "$work/deploy.log"
        continue
    fi
    check "\"$name\": the launcher is clean to desktop-file-validate" \
        test -z "$(desktop-file-validate "$dir/varno.desktop" 2>&1)"
    check "\"$name\": its Path and Icon name the folder and the icon in it" \
        test "$(value_of Path "$dir/varno.desktop")|$(value_of Icon "$dir/varno.desktop")" = \
        "$dir|$dir/varno.png"
    check "\"$name\": the program it runs has no \"=\" in its path" \
        program_has_no_equals "$dir/varno.desktop"
    # In a session of its own, so that the program it starts can be ended with it.
    (cd / && exec setsid gio launch "$dir/varno.desktop") >"$work/gio.log" 2>&1 &
    group=$!
    pids+=("-$group")
    check "\"$name\": gio launch takes the launcher" wait "$group" ||
        { cat "$work/gio.log"; continue; }
    groups+=("$group") dirs+=("$dir")
done

# The programs start side by side; each has ten seconds to show up.
# shellcheck disable=SC2046 # one pid a word
started_in() { runs_in "$1" $(pgrep -g "$2"); }
for i in "${!groups[@]}"; do
    dir=${dirs[$i]}
    for _ in $(seq 100); do
        started_in "$dir" "${groups[$i]}" >/dev/null && break
        sleep 0.1
    done
    check "\"${dir#"$work/"}\": the launcher started the folder's program, in the folder" \
        started_in "$dir" "${groups[$i]}"
done

report "deploy launch test"
