#!/usr/bin/env bash
# scripts/deploy into an empty folder, into one that already holds the office's Message.txt,
# and over an earlier deployment; and the deployed program, started through a symbolic link
# in another folder, reads the message file in the folder where it really lies.
# Usage: deploy_test.sh PROGRAM
set -uo pipefail

program=$(realpath "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
failed=0
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failed=$((failed + 1))
    fi
}
holds() { printf '%s' "$2" | cmp -s - "$1"; }
deploy() { "$repo/scripts/deploy" --program "$program" "$1" >"$work/deploy.log" 2>&1; }

# "Добро пожаловать в varno!" in Windows-1251 with CR LF.
greeting=$'\xc4\xee\xe1\xf0\xee \xef\xee\xe6\xe0\xeb\xee\xe2\xe0\xf2\xfc \xe2 varno!\r\n'

# --- an empty folder, named as an office would name it
dir="$work/Общий чат"
check "deploy into an empty folder" deploy "$dir"
check "the program is there and runs" test -x "$dir/varno"
check "it is the built program" cmp -s "$program" "$dir/varno"
check "the icon is beside it" cmp -s "$repo/art/varno.png" "$dir/varno.png"
check "a starter Message.txt: one greeting line, Windows-1251, CR LF" holds "$dir/Message.txt" \
    "$greeting"
check "the launcher is a valid desktop entry" desktop-file-validate "$dir/varno.desktop"
check "the launcher starts the program in the folder" grep -qxF "Exec=\"$dir/varno\"" \
    "$dir/varno.desktop"
check "the launcher runs it in the folder" grep -qxF "Path=$dir" "$dir/varno.desktop"
check "the launcher shows the icon" grep -qxF "Icon=$dir/varno.png" "$dir/varno.desktop"
check "nothing else is left in the folder" test "$(ls -A "$dir" | sort | tr '\n' ' ')" = \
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

# --- started through a symbolic link from another folder
elsewhere="$work/Рабочий стол"
mkdir "$elsewhere"
ln -s "$dir/varno" "$elsewhere/varno"
inotifywait -t 20 -e open "$dir/Message.txt" >"$work/inotify.out" 2>"$work/inotify.err" &
watcher=$!
pids+=("$watcher")
for _ in $(seq 100); do
    grep -q 'Watches established' "$work/inotify.err" && break
    sleep 0.1
done
(cd "$elsewhere" && QT_QPA_PLATFORM=offscreen exec ./varno) >"$work/varno.log" 2>&1 &
pids+=($!)
wait "$watcher"
check "through the link it opens the Message.txt where the program lies" test $? -eq 0
check "and looks for none beside the link" test ! -e "$elsewhere/Message.txt"

echo "deploy test: $failed failed"
[ "$failed" -eq 0 ]
