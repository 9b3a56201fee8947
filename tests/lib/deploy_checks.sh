# shellcheck shell=bash
# What the tests of scripts/deploy share: their scratch folder and processes, the checks and
# their count, deploy with the tested build, and the deployed program started and seen at its
# message file.
#   source tests/lib/deploy_checks.sh BUILD_DIR VERSION
# It sets build, version, repo, program (the built one), work (a scratch folder), pids (the
# processes to end, by id; "-ID" for a whole process group) and failed. A test adds its own
# teardown to `teardown` (commands run once the processes have ended, before $work is removed)
# and ends with `report NAME`.
build=$(realpath "$1")
# shellcheck disable=SC2034 # the tests' that source this, as are program and greeting
version=$2
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck disable=SC2034
program="$build/window/varno"
work=$(mktemp -d)
# Other users pass through it to the folders they are given, and see nothing else.
chmod 0711 "$work"
pids=()
failed=0
teardown=()

end_all() {
    local pid step
    for pid in "${pids[@]}"; do kill -- "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "${pid#-}" 2>/dev/null; done
    for step in "${teardown[@]}"; do $step; done
    # Never through a mount that teardown could not take down.
    rm -rf --one-file-system "$work"
}
trap end_all EXIT
# A test ended from outside (ctest's timeout, ^C) still ends its processes and mounts.
trap 'exit 1' TERM INT HUP

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failed=$((failed + 1))
        return 1
    fi
}

report() {
    echo "$1: $failed failed"
    [ "$failed" -eq 0 ]
}

holds() { printf '%s' "$2" | cmp -s - "$1"; }
# names_in DIR: what DIR holds, by name in sorted order, each name followed by a space.
names_in() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' '; }

# "Добро пожаловать в varno!" in Windows-1251 with CR LF.
# shellcheck disable=SC2034
greeting=$'\xc4\xee\xe1\xf0\xee \xef\xee\xe6\xe0\xeb\xee\xe2\xe0\xf2\xfc \xe2 varno!\r\n'

# run_deploy [ARGS...] DIR: $deploy_script (this tree's scripts/deploy unless the test sets
# another) with the tested build and no Windows program, as whether this machine has built one
# is no matter here; a later --windows-program wins. deploy [ARGS...] DIR: the same, its output
# in $work/deploy.log; deploy_as UID [ARGS...] DIR: the same, run by that user.
deploy_script="$repo/scripts/deploy"
no_windows=(--windows-program "$work/no-windows-build/varno.exe")
run_deploy() { "$deploy_script" --build "$build" "${no_windows[@]}" "$@"; }
deploy() { run_deploy "$@" >"$work/deploy.log" 2>&1; }
deploy_as() {
    local uid=$1
    shift
    (as_user "$uid" "$deploy_script" --build "$build" "${no_windows[@]}" "$@") \
        >"$work/deploy.log" 2>&1
}

# deploy_before_building UID DIR: deploy without a built tree, by that user, with a cmake that
# only notes how it was called (in $work/cmake-stand-in/calls, which any user may write) and
# fails, so that a build that began shows; its output in $work/unbuilt.log.
# refused_before_building UID DIR: that deploy refused DIR in one line that names it, and
# began no build.
mkdir -m 0777 "$work/cmake-stand-in"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexit 1\n' "$work/cmake-stand-in/calls" \
    >"$work/cmake-stand-in/cmake"
chmod 0755 "$work/cmake-stand-in/cmake"
deploy_before_building() {
    local uid=$1 dir=$2
    rm -f "$work/cmake-stand-in/calls"
    (as_user "$uid" env PATH="$work/cmake-stand-in:$PATH" "$deploy_script" \
        "${no_windows[@]}" "$dir") >"$work/unbuilt.log" 2>&1
}
refused_before_building() {
    local uid=$1 dir=$2
    if deploy_before_building "$uid" "$dir"; then
        echo "    deployed"
        return 1
    fi
    if [ -e "$work/cmake-stand-in/calls" ]; then
        echo "    it began to build first: cmake $(head -n 1 "$work/cmake-stand-in/calls")"
        return 1
    fi
    { [ "$(wc -l <"$work/unbuilt.log")" -eq 1 ] && grep '^deploy: ' "$work/unbuilt.log" |
        grep -qF "$dir"; } || { sed 's/^/    /' "$work/unbuilt.log"; return 1; }
}
# as_user UID COMMAND...: becomes COMMAND as that user and group, in a home of its own, with no
# other groups (root stays root, and a test that is not root runs it as itself); run it in a
# subshell or in the background.
as_user() {
    local uid=$1
    shift
    if [ "$(id -u)" -ne 0 ] || [ "$uid" -eq 0 ]; then
        exec "$@"
    fi
    install -d -m 0700 -o "$uid" -g "$uid" "$work/home-$uid"
    export HOME="$work/home-$uid" XDG_RUNTIME_DIR="$work/home-$uid"
    exec setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}

# start_as UID DIR: DIR/varno started there by that user on Qt's offscreen platform, as a
# desktop's launcher starts it; its process is $started.
start_as() {
    (cd "$2" && as_user "$1" env QT_QPA_PLATFORM=offscreen ./varno) >"$work/varno.log" 2>&1 &
    started=$!
    pids+=("$started")
}

# said_in FILE REGEX: waits up to ten seconds for a line that matches REGEX in FILE, which a
# process started in the background writes.
said_in() {
    for _ in $(seq 200); do
        grep -qE "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

# watch_open FILE: from now on, notes the first open of FILE; opened_since then waits for it.
watch_open() {
    inotifywait -t 20 -e open "$1" >"$work/open.out" 2>"$work/open.err" &
    watcher=$!
    pids+=("$watcher")
    said_in "$work/open.err" 'Watches established'
}
opened_since() { wait "$watcher"; }

# runs_in DIR PID...: one of the processes is a copy of DIR/varno, running in DIR.
runs_in() {
    local dir=$1 pid
    shift
    for pid in "$@"; do
        if [ "$(readlink "/proc/$pid/exe")" = "$dir/varno" ]; then
            [ "$(readlink "/proc/$pid/cwd")" = "$dir" ] && return 0
            echo "    it runs in $(readlink "/proc/$pid/cwd"), not in $dir"
            return 1
        fi
    done
    echo "    no copy of $dir/varno runs"
    return 1
}
