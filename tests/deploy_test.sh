#!/usr/bin/env bash
# scripts/deploy into an empty folder, into one that already holds the office's Message.txt,
# and over an earlier deployment; into a folder where someone else plants links, races the
# deploy or runs a second one; with paths that would inject keys into the launcher, into
# folders it cannot use (refused before any build), by a user who cannot write this tree, and
# with relative paths; and the deployed program, started through a symbolic link in another
# folder, reads the message file in the folder where it really lies.
# Usage: deploy_test.sh BUILD_DIR VERSION [DEPLOY_SCRIPT]
#   DEPLOY_SCRIPT   the deploy to test, if not this tree's scripts/deploy
set -uo pipefail
source "$(dirname "$0")/lib/deploy_checks.sh"
deploy_script=$(realpath "${3:-$repo/scripts/deploy}")

# --- an empty folder, named as an office would name it
dir="$work/Общий чат"
check "deploy into an empty folder" deploy "$dir"
check "deploy says which version it installed" grep -q "^Deployed varno $version to $dir: " \
    "$work/deploy.log"
check "and that there is no Windows program" grep -q "no varno.exe" "$work/deploy.log"
# shellcheck disable=SC2016 # the script of bash -c, which expands it
check "the program says its version to strings" \
    bash -c 'strings "$1" | grep -qxF "varno version $2"' _ "$dir/varno" "$version"
check "the launcher says the version" grep -qxF "X-Varno-Version=$version" "$dir/varno.desktop"
# shellcheck disable=SC2016 # awk's own fields
check "the launcher has the Russian name and texts, keywords and categories" \
    awk -F= '$2 != "" { given[$1] = 1 }
        END { exit !(given["Name[ru]"] && given["Comment"] && given["Comment[ru]"] &&
                     given["GenericName"] && given["Keywords"] &&
                     given["Categories"]) }' "$dir/varno.desktop"
check "in the categories of a chat" grep -qxF "Categories=Network;InstantMessaging;" \
    "$dir/varno.desktop"
check "the program is there and runs" test -x "$dir/varno"
check "it is the built program" cmp -s "$program" "$dir/varno"
check "the icon is beside it" cmp -s "$repo/art/varno-256.png" "$dir/varno.png"
check "a starter Message.txt: one greeting line, Windows-1251, CR LF" holds "$dir/Message.txt" \
    "$greeting"
check "which everyone may write" test "$(stat -c %a "$dir/Message.txt")" = 666
check "the launcher is a valid desktop entry" desktop-file-validate "$dir/varno.desktop"
check "the launcher starts the program in the folder" grep -qxF "Exec=\"$dir/varno\"" \
    "$dir/varno.desktop"
check "the launcher runs it in the folder" grep -qxF "Path=$dir" "$dir/varno.desktop"
check "the launcher shows the icon" grep -qxF "Icon=$dir/varno.png" "$dir/varno.desktop"
check "nothing else is left in the folder" test "$(names_in "$dir")" = \
    "Message.txt varno varno.desktop varno.png "

# --- a folder that already holds the office's messages
office="$work/office"
mkdir "$office"
history=$'Старые сообщения\r\n\r\n\r\n___\r\n\r\nhi\r\n\r\n'
printf '%s' "$history" >"$office/Message.txt"
touch -d '2001-02-03 04:05:06' "$office/Message.txt"
before=$(stat -c '%i %s %Y %a' "$office/Message.txt")
check "deploy into a folder with a Message.txt" deploy "$office"
check "its Message.txt is untouched" holds "$office/Message.txt" "$history"
check "not even its time, size, inode or mode changed" \
    test "$(stat -c '%i %s %Y %a' "$office/Message.txt")" = "$before"
check "the program is there" cmp -s "$program" "$office/varno"

# --- a second deployment over the first, after people have posted
printf 'posted since\r\n' >>"$dir/Message.txt"
check "deploy again over a deployment" deploy "$dir"
check "the messages posted since are kept" holds "$dir/Message.txt" "${greeting}posted since"$'\r\n'
# A link in place of the file is the office's business: it is left alone, even dangling.
linked="$work/linked"
mkdir "$linked"
ln -s "$work/elsewhere-file" "$linked/Message.txt"
check "deploy beside a Message.txt that is a dangling link" deploy "$linked"
check "the link is left as it was" test "$(readlink "$linked/Message.txt")" = \
    "$work/elsewhere-file"
check "and nothing was created where it points" test ! -e "$work/elsewhere-file"

# --- cmake --install into a prefix, whole and one component at a time
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
check "cmake --install puts the program into bin" cmp -s "$program" "$prefix/bin/varno"
# shellcheck disable=SC2016 # the script of bash -c, which expands it
check "the icon into the icon theme in six sizes" bash -c '
    for size in 16 32 48 64 128 256; do
        file "$1/share/icons/hicolor/${size}x${size}/apps/varno.png" |
            grep -q ": PNG image data, $size x $size," || exit 1
    done' _ "$prefix"
check "and the launcher, which names them as a prefix install does" \
    grep -qxF "Exec=varno" "$prefix/share/applications/varno.desktop"
check "the installed launcher is clean to desktop-file-validate" \
    test -z "$(desktop-file-validate "$prefix/share/applications/varno.desktop" 2>&1)"
cmake --install "$build" --prefix "$work/icon-only" --component icon >/dev/null
check "one component installs alone" test "$(cd "$work/icon-only" && find . -type f | wc -l)" = 6
check "and no Message.txt is ever installed" test -z "$(find "$prefix" -name Message.txt)"

# --- someone who can write the folder plants links for root to follow
# Each victim is a file the deploy must never write, chmod or rename; its content and mode
# are compared after.
victim_state() { stat -c '%a %s %i' "$1"; md5sum <"$1"; }
make_victim() {
    printf 'victim %s\n' "$2" >"$1"
    chmod 0600 "$1"
}
planted="$work/planted"
mkdir "$planted"
names=(.varno.new .varno.png.new .varno.desktop.new varno varno.png varno.desktop varno.exe
    Message.txt)
declare -A victims=()
for name in "${names[@]}"; do
    make_victim "$work/victim-of-$name" "$name"
    victims[$name]=$(victim_state "$work/victim-of-$name")
    ln -s "$work/victim-of-$name" "$planted/$name"
done
printf 'MZ stand-in for the Windows program\n' >"$work/varno.exe"
check "deploy into a folder of planted links" run_deploy --windows-program "$work/varno.exe" \
    "$planted" >"$work/deploy.log" 2>&1
for name in "${names[@]}"; do
    check "the file behind a link at $name is untouched" \
        test "$(victim_state "$work/victim-of-$name")" = "${victims[$name]}"
done
for name in varno varno.png varno.desktop varno.exe; do
    check "$name is now a file of its own, not the link" test -f "$planted/$name" -a \
        ! -L "$planted/$name"
done
check "the program is the built one" cmp -s "$program" "$planted/varno"
check "the Windows program is the one given" cmp -s "$work/varno.exe" "$planted/varno.exe"
check "and deploy names it" grep -q "varno.exe, " "$work/deploy.log"
check "a linked Message.txt is left a link" test -L "$planted/Message.txt"

# --- the racing user
# Someone who can write the folder (it is theirs, as an office share owned by an ordinary user
# often is; as root, they run as nobody) watches it with inotify and turns each name that
# appears against root: a new folder is renamed away and a link to a root-only folder put in
# its place, a new file is replaced by a link to the root-only file in it. Each round lets the
# first k-1 names pass and strikes from the k-th on (k from 1 to 6, twice), so that every step of
# the deploy is met: its working folder if it has one, each file it writes, the starter.
secret="$work/secret"
secret_state() {
    (cd "$secret" && ls -A && find . -type f -exec stat -c '%n %a %s %h' {} + && md5sum ./*) 2>&1
}
fresh_secret() {
    rm -rf "$secret"
    mkdir -m 0700 "$secret"
    make_victim "$secret/Message.txt" "root's own"
    secret_before=$(secret_state)
}
secret_untouched() {
    test "$(secret_state)" = "$secret_before" ||
        { diff <(echo "$secret_before") <(secret_state) | sed 's/^/    /'; return 1; }
}
# attack ERR COMMAND...: COMMAND started in the background as nobody, once it has said on ERR
# that it is ready; its process is $attacker.
attack() {
    local err=$1
    shift
    as_user 65534 /usr/bin/python3 -u "$@" 2>"$err" &
    attacker=$!
    pids+=("$attacker")
    said_in "$err" '^(watching|ready)'
}
raced="$work/raced"
mkdir "$raced"
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$raced"
# Each call that enters a folder or puts a name in place waits 20 ms first, so that the racing
# user's strike lands before the step that follows the name's appearance, not by luck.
slowed_calls=chdir,rename,renameat,renameat2,link,linkat
# LeakSanitizer cannot run under a tracer, so a sanitized build's helpers check no leaks there.
slowed() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        strace -f -qq -o /dev/null --seccomp-bpf -e trace="$slowed_calls" \
        -e inject="$slowed_calls":delay_enter=20000 "$@"
}
# ended_well STATUS LOG: a deploy that exited STATUS ended well or said why.
ended_well() {
    [ "$1" -eq 0 ] || grep -q '^deploy: ' "$2" || { cat "$2"; return 1; }
}
raced_rounds=12 raced_runs=0
for round in $(seq "$raced_rounds"); do
    rm -f "$raced/Message.txt"  # so that every round makes a starter again
    fresh_secret
    attack "$work/raced-watch.err" "$repo/tests/lib/racing_user.py" "$raced" "$secret" \
        "$(((round - 1) % 6 + 1))" >>"$work/raced-strikes"
    slowed "$deploy_script" --build "$build" --windows-program "$work/varno.exe" "$raced" \
        >"$work/deploy.log" 2>&1
    status=$?
    [ "$status" -eq 0 ] && raced_runs=$((raced_runs + 1))
    check "raced, round $round: deploy ended well or said why" ended_well "$status" \
        "$work/deploy.log"
    sleep 0.1  # the strikes at the last names
    kill "$attacker"
    wait "$attacker" 2>/dev/null
    check "raced, round $round: root's folder and the file in it are untouched" secret_untouched
done
echo "note: $raced_runs of $raced_rounds deploys ended well while the folder was raced;" \
    "$(wc -l <"$work/raced-strikes") names were struck"

# The share folder's owner, in a sticky folder everyone may write (as /tmp, or a share's top),
# turns the folder into a link to a root-only folder and back every few milliseconds for the
# whole deploy; or, slowed, once, when deploy's install from the tested build runs (after it
# has found the folder, where the old deploy had not yet), and leaves it a link. Deploy may
# refuse, or deploy into the real folder, but never write where the link leads. Each round
# deploys into the folder, or a folder in it that deploy must make.
mkdir -m 1777 "$work/sticky"
flipped="$work/sticky/chat"
mkdir "$flipped"
# Run by anyone but root, the flipping user would be the deployer itself.
flips=()
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$flipped"
    flips=(flip flip flip flip flip once once)
fi
flipped_runs=0
for round in "${!flips[@]}"; do
    how=${flips[$round]} into=$flipped
    [ $((round % 2)) -eq 1 ] && into="$flipped/new"
    rm -rf "$flipped/new" "$flipped/Message.txt"
    fresh_secret
    attack "$work/flip.err" "$repo/tests/lib/flipping_user.py" "$flipped" "$secret" "$how" \
        cmake --install "$build/desktop" >"$work/flips"
    if [ "$how" = once ]; then
        slowed "$deploy_script" --build "$build" "${no_windows[@]}" "$into" >"$work/deploy.log" 2>&1
    else
        run_deploy "$into" >"$work/deploy.log" 2>&1
    fi
    status=$?
    kill "$attacker"
    wait "$attacker" 2>/dev/null
    round="$((round + 1)) ($how${into#"$flipped"})"
    check "flipped, round $round: deploy ended well or said why" ended_well "$status" \
        "$work/deploy.log"
    check "flipped, round $round: root's folder and the file in it are untouched" secret_untouched
    if [ "$status" -eq 0 ]; then
        flipped_runs=$((flipped_runs + 1))
        check "flipped, round $round: what deploy says it deployed is in the real folder" \
            cmp -s "$program" "$into/varno"
    fi
done
[ ${#flips[@]} -eq 0 ] ||
    echo "note: $flipped_runs of ${#flips[@]} deploys ended well while the folder was flipped"

# Deploy run with another user's environment (sudo -E, su without -): their TMPDIR and their
# cache, where they watch for deploy's own folder to appear and turn it into a link to a
# root-only folder. Deploy takes neither, as others may write them, and stages where only root
# can write.
if [ "$(id -u)" -eq 0 ]; then
    users_tmp="$work/users-tmp" users_cache="$work/users-cache"
    install -d -o 65534 -g 65534 "$users_tmp" "$users_cache"
    fresh_secret
    attack "$work/tmp-watch.err" "$repo/tests/lib/racing_user.py" "$users_tmp" "$secret" 1 \
        >>"$work/tmp-strikes"
    tmp_attacker=$attacker
    attack "$work/cache-watch.err" "$repo/tests/lib/racing_user.py" "$users_cache" "$secret" 1 \
        >>"$work/tmp-strikes"
    TMPDIR=$users_tmp XDG_CACHE_HOME=$users_cache deploy "$work/from-users-env"
    status=$?
    sleep 0.1 # the strikes at the last names
    kill "$tmp_attacker" "$attacker"
    wait "$tmp_attacker" "$attacker" 2>/dev/null
    check "with another user's TMPDIR and cache, deploy ends well" test "$status" -eq 0 ||
        cat "$work/deploy.log"
    check "and nothing went where that user's links lead" secret_untouched
    check "and nothing of deploy's went into that user's folders" \
        test -z "$(find "$users_tmp" "$users_cache" -mindepth 1)"
fi

# A Message.txt already there is the office's, and stays as it is; but deploy looks at it. One
# that is no file of its own (a hard link, a folder, a pipe) would take posts elsewhere or
# nowhere: deploy refuses before it changes anything. One that not every user may read and
# write, or a link, which deploy does not follow, is noted with what to do, and the program is
# deployed. A case: what stands there, deploy's exit status, and what it says.
make_kept() {
    case $1 in
        "mode 0600") printf '%s' "$history" >"$2" && chmod 0600 "$2" ;;
        "mode 0644") printf '%s' "$history" >"$2" && chmod 0644 "$2" ;;
        "hard link") make_victim "$work/roots-file" "hard linked" && ln "$work/roots-file" "$2" ;;
        folder) mkdir "$2" ;;
        pipe) mkfifo -m 0666 "$2" ;;
        link) printf '%s' "$history" >"$work/linked-file" && ln -s "$work/linked-file" "$2" ;;
    esac
}
# What deploy must not change, a pipe's content left unread.
kept_state() {
    stat -c '%F %i %h %a %s %Y' "$1"
    if [ -f "$1" ] && [ ! -L "$1" ]; then md5sum <"$1"; fi
}
kept_cases=(
    "mode 0600|0|note: .*/Message.txt has mode 0600, so not every user can read or write it: chmod a+rw .*/Message.txt"
    "mode 0644|0|note: .*/Message.txt has mode 0644, so not every user can write it: chmod a+rw .*/Message.txt"
    "hard link|1|could not keep .*/Message.txt: it is one file under 2 names .*; nothing in the folder was changed"
    "folder|1|could not keep .*/Message.txt: it is a folder, not a file: move it away.*; nothing in the folder was changed"
    "pipe|1|could not keep .*/Message.txt: it is a device, pipe or socket, not a file.*; nothing in the folder was changed"
    "link|0|note: .*/Message.txt is a link to $work/linked-file, which deploy neither follows nor checks"
)
n=0
for case in "${kept_cases[@]}"; do
    IFS='|' read -r kind expected said <<<"$case"
    n=$((n + 1))
    kept="$work/kept-$n"
    mkdir "$kept"
    make_kept "$kind" "$kept/Message.txt"
    before=$(kept_state "$kept/Message.txt")
    deploy "$kept"
    status=$?
    check "a kept Message.txt, $kind: deploy exits $expected" test "$status" -eq "$expected" ||
        cat "$work/deploy.log"
    check "a kept Message.txt, $kind: deploy says what to do" grep -q "^deploy: $said" \
        "$work/deploy.log" || cat "$work/deploy.log"
    check "a kept Message.txt, $kind: it is as it was" \
        test "$(kept_state "$kept/Message.txt")" = "$before"
    if [ "$expected" -eq 0 ]; then
        check "a kept Message.txt, $kind: the program is deployed" cmp -s "$program" "$kept/varno"
    else
        check "a kept Message.txt, $kind: nothing else is in the folder" \
            test "$(names_in "$kept")" = "Message.txt "
    fi
done

# The folder, or a folder higher up its path, swapped after deploy found it: for a link to a
# root-only folder that holds the same names, or for another folder. The helper reaches only
# the folder it found, following no link on the way, so it refuses and says that nothing was
# changed; the folder made in the swap's place and the root-only one stay empty. A swap: the
# folder of the path to move away and put a link or another folder in place of; "chat/new" is
# deployed into, "new" still to be made.
placer="$build/desktop/place_in_folder"
printf 'x\n' >"$work/placed-source"
swaps=(
    "office|link"
    "office/chat|link"
    "office|folder"
    "office/chat|folder"
)
for swap in "${swaps[@]}"; do
    IFS='|' read -r moved kind <<<"$swap"
    rm -rf "$work/upper" "$work/root-only"
    mkdir -p "$work/upper/office/chat" "$work/root-only/office/chat"
    chmod 0700 "$work/root-only"
    for new in "" /new; do
        check "the folder$new is found" "$placer" resolve "$work/upper/office/chat$new" \
            >"$work/found" || continue
        mapfile -d '' -t found <"$work/found"
        mv "$work/upper/$moved" "$work/upper/$moved.away"
        if [ "$kind" = link ]; then
            ln -s "$work/root-only/$moved" "$work/upper/$moved"
        else
            mkdir -p "$work/upper/office/chat"
        fi
        # shellcheck disable=SC2016 # the script of bash -c, which expands it
        check "$moved swapped for a $kind after the folder$new was found: refused" bash -c \
            '! "$1" place "$2" "$3" replace varno.png 0644 "$4" 2>"$5" &&
            grep -q "upper/$6.*nothing in the folder was changed" "$5"' _ \
            "$placer" "${found[0]}" "${found[1]}" "$work/placed-source" "$work/placed.err" \
            "$moved" || cat "$work/placed.err"
        check "and nothing went into the folder now at its path, nor where a link leads" \
            test -z "$(find "$work/root-only" "$work/upper/office" -mindepth 1 -type f)" -a \
            ! -e "$work/upper/office/chat/new" -a ! -e "$work/root-only/office/chat/new"
        rm -rf "${work:?}/upper/$moved"
        mv "$work/upper/$moved.away" "$work/upper/$moved"
    done
done
# shellcheck disable=SC2016 # the script of bash -c, which expands it
check "found again, the folder itself is deployed into" bash -c \
    '"$1" resolve "$2" >"$3" && mapfile -d "" -t f <"$3" &&
    "$1" place "${f[0]}" "${f[1]}" replace varno.png 0644 "$4" >/dev/null &&
    test -f "$2/varno.png"' _ "$placer" "$work/upper/office/chat/new" "$work/found" \
    "$work/placed-source"

# Two deploys at once into one new folder: both end well, or one says plainly why it did not.
for round in 1 2 3; do
    both="$work/both-$round"
    run_deploy "$both" >"$work/first.log" 2>&1 &
    first=$!
    run_deploy "$both" >"$work/second.log" 2>&1
    second=$?
    wait "$first"
    first=$?
    check "two deploys at once, round $round: the first ended well or said why" \
        ended_well "$first" "$work/first.log"
    check "two deploys at once, round $round: the second ended well or said why" \
        ended_well "$second" "$work/second.log"
    check "two deploys at once, round $round: one whole deployment, nothing else" \
        test "$(names_in "$both")" = "Message.txt varno varno.desktop varno.png "
    check "two deploys at once, round $round: one greeting" holds "$both/Message.txt" "$greeting"
    check "two deploys at once, round $round: the program" cmp -s "$program" "$both/varno"
done

# --- paths that would put keys of their own into the launcher
refused() {
    local what=$1 said=$2
    shift 2
    if run_deploy "$@" >"$work/refused.log" 2>&1; then
        echo "    deployed: $what"
        return 1
    fi
    grep -q "$said" "$work/refused.log" || { cat "$work/refused.log"; return 1; }
}
mkdir "$work/with"$'\n'"newline"
ln -s "$work/with"$'\n'"newline" "$work/plain-link"
bad_paths=(
    "$work/nl"$'\n'"Exec=touch $work/PWNED"$'\n'"X="
    "$work/cr"$'\r'"Exec=touch $work/PWNED"
    "$work/tab"$'\t'"x"
    "$work/bell"$'\a'"x"
    "$work/escape"$'\e'"[31m"
    "$work/delete"$'\x7f'"x"
)
for bad in "${bad_paths[@]}"; do
    check "refused, with a clear message: folder $(printf '%q' "$bad")" \
        refused "$bad" "control character" "$bad"
    check "and not made: $(printf '%q' "$bad")" test ! -e "$bad"
done
check "refused: a plain name that is a link to a folder with a newline" \
    refused "link" "control character" "$work/plain-link"
check "refused: a program path with a newline" \
    refused "program" "control character" --program "$work/bin"$'\n'"varno" "$work/fine"
check "refused: a folder name that is not UTF-8" \
    refused "latin1" "not UTF-8" "$work/caf"$'\xe9'
check "and nothing went into the folder behind the link" \
    test -z "$(ls -A "$work/with"$'\n'"newline")"

# Where the admin's path leads through a link, the link is followed only if no one else could
# have put it there, whatever fs.protected_symlinks says: a link that another user owns in a
# folder others may write is refused before anything is built, and nothing goes where it
# leads. A case: the holding folder's mode and owner, the link's owner, and whether deploy
# follows it.
mkdir "$work/link-target"
links_at_start=(
    "1777 0|65534|refused"
    "0777 0|65534|refused"
    "0755 65534|65534|refused"
    "0777 0|0|followed"
)
n=0
for case in "${links_at_start[@]}"; do
    IFS='|' read -r holder owner outcome <<<"$case"
    read -r mode holder_owner <<<"$holder"
    n=$((n + 1))
    [ "$(id -u)" -ne 0 ] && [ "$outcome" = refused ] && continue
    fresh_secret
    mkdir -m "$mode" "$work/holder-$n"
    chown "$holder_owner" "$work/holder-$n"
    leads_to=$secret
    [ "$outcome" = followed ] && leads_to="$work/link-target"
    (as_user "$owner" ln -s "$leads_to" "$work/holder-$n/chat")
    what="a link that uid $owner owns in a folder of uid $holder_owner's with mode $mode"
    if [ "$outcome" = refused ]; then
        check "$what is refused, naming the link" \
            refused "$what" "holder-$n/chat is a link .* does not follow it" "$work/holder-$n/chat"
        check "$what: nothing went where it leads" secret_untouched
    else
        check "$what is followed" deploy "$work/holder-$n/chat"
        check "$what: the program is where it leads" cmp -s "$program" "$leads_to/varno"
    fi
done

# The validator has the last word before anything is placed. Its real self finds nothing to
# say about a launcher deploy writes, so a stand-in that objects shows that it is heeded.
if command -v desktop-file-validate >/dev/null; then
    mkdir "$work/objecting"
    # shellcheck disable=SC2016 # the stand-in's script, in which $1 is its own
    printf '#!/bin/sh\necho "$1: error: stand-in objects"\nexit 1\n' \
        >"$work/objecting/desktop-file-validate"
    chmod +x "$work/objecting/desktop-file-validate"
    # shellcheck disable=SC2016 # the script of bash -c, which expands it
    check "a launcher the validator objects to stops the deploy" \
        env PATH="$work/objecting:$PATH" bash -c \
        '! "$1" --build "$2" "${@:5}" "$3" >"$4" 2>&1 && grep -q "stand-in objects" "$4"' \
        _ "$deploy_script" "$build" "$work/validated" "$work/validated.log" \
        "${no_windows[@]}"
    check "and nothing was placed" test ! -e "$work/validated"
fi

# --- a folder deploy cannot use is refused before anything is built, in one sentence that names
# it.
touch "$work/a-file"
ln -s "$work/nowhere" "$work/dangling"
mkdir -m 0755 "$work/roots-folder"
# Who runs deploy, and the folder it is given; another user only where the test is root.
unusable=(
    "0|$work/dangling"
    "0|$work/a-file"
    "0|$work/a-file/chat"
    "65534|$work/roots-folder"
    "65534|$work/roots-folder/chat"
)
for case in "${unusable[@]}"; do
    IFS='|' read -r uid bad <<<"$case"
    [ "$uid" -ne 0 ] && [ "$(id -u)" -ne 0 ] && continue
    check "uid $uid is told at once why $bad cannot be deployed into" \
        refused_before_building "$uid" "$bad"
done
check "and no folder was made in a file's or root's place, nor where the link points" \
    test ! -e "$work/roots-folder/chat" -a -f "$work/a-file" -a ! -e "$work/nowhere"

# A user who cannot write this tree's build/ (here root's) builds where that user can, or is
# told plainly what to do, and the build lock is no reason to fail.
mkdir -m 0755 "$work/nobodys"
chown 65534:65534 "$work/nobodys" 2>/dev/null
builds_where_it_may() {
    deploy_before_building 65534 "$work/nobodys"
    if grep -q 'Permission denied' "$work/unbuilt.log"; then
        sed 's/^/    /' "$work/unbuilt.log"
        return 1
    fi
    [ -e "$work/cmake-stand-in/calls" ] || { grep -q '^deploy: ' "$work/unbuilt.log"; return; }
    local tree
    tree=$(grep -oE -- '(-B|--build) [^ ]+' "$work/cmake-stand-in/calls" | head -n 1 | cut -d' ' -f2)
    while [ -n "$tree" ] && [ ! -e "$tree" ]; do tree=$(dirname "$tree"); done
    (as_user 65534 test -w "$tree") || { echo "    it builds in $tree"; return 1; }
}
[ "$(id -u)" -eq 0 ] && check "a deploy by another user than the tree's owner builds where it may" \
    builds_where_it_may

# --- relative paths are the caller's
caller="$work/caller"
mkdir -p "$caller/bin"
cp "$program" "$caller/bin/varno"
(cd "$caller" && "$deploy_script" --build "$build" --program bin/varno "${no_windows[@]}" \
    chat) >"$work/relative.log" 2>&1
check "a relative folder and program are taken from where deploy was run" \
    cmp -s "$program" "$caller/chat/varno"
check "and nothing landed in the repository" test ! -e "$repo/chat" -a ! -e "$repo/bin"

# --- started through a symbolic link from another folder
elsewhere="$work/Рабочий стол"
mkdir "$elsewhere"
ln -s "$dir/varno" "$elsewhere/varno"
watch_open "$dir/Message.txt"
start_as "$(id -u)" "$elsewhere"
check "through the link it opens the Message.txt where the program lies" opened_since
check "and looks for none beside the link" test ! -e "$elsewhere/Message.txt"

report "deploy test"
