#!/usr/bin/env bash
# The real program in a real X server under a window manager, driven with xdotool: what only
# a real window shows (its frame, place, taskbar state, moves, exit status and message box),
# and that it answers while the share it runs from does not.
set -uo pipefail

varno_binary=$(realpath "$1")
work=$(mktemp -d)
pids=()
source "$(dirname "$0")/../lib/window_driving.sh"
trap end_started EXIT
program=$varno_binary
program_name=varno

# --- the X server, the window manager and the program
start_window_session 1024x768x24 || exit 1
drag_steps=5
click_gap=0.3
new_directory() { program_directory "$varno_binary" varno; }
start_varno() { start_in "$1" ./varno; }

# --- the cases

window_is_borderless_centred_and_not_in_the_taskbar() {
    local dir window ok=0
    start_greeted "$patience" || return 1
    check "position" "$(position_of "$window")" "232 185" || ok=1
    check "size" "$(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2}
        END {print w "x" h}')" "560x397" || ok=1
    check "frame" "$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //')" "0, 0, 0, 0" || ok=1
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        { echo "    _NET_WM_STATE: $(xprop -id "$window" _NET_WM_STATE)"; ok=1; }
    kill "$started"
    return $ok
}

emblem_drags_the_window_with_either_button_and_nothing_else_does() { emblem_drags "$patience" 0; }

click_on_exit_ends_the_program_with_status_zero() {
    local dir window
    start_greeted "$patience" || return 1
    click_at "$window" 508 24
    check_exit_status "exit status" 10 "$started" 0
}

two_copies_share_one_file_undisturbed() {
    local dir first second a b ok=0 expected
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    first=$started
    start_varno "$dir"
    second=$started
    a=$(shown_window "$patience" "$first" Form1) || { echo "    no first window"; return 1; }
    b=$(shown_window "$patience" "$second" Form1) || { echo "    no second window"; return 1; }
    # Both start centred, one over the other: move the first aside by its emblem.
    press_drag "$a" 1 60 20 -200 -150 >/dev/null
    local b_before
    b_before=$(position_of "$b")

    # Latin letters typed, Cyrillic pasted.
    post_from "$a" "hello " $'\xd0\xbe\xd1\x82 A'
    wait_for "$patience" grep -q hello "$dir/Message.txt" || echo "    nothing was posted"
    sleep 0.5  # time enough for a second copy of the block to show up, if one came

    expected=$(printf 'first line\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n\r\n___\r\n\r\nhello \xee\xf2 A\r\n\r\n' | hex)
    check "file" "$(hex <"$dir/Message.txt")" "$expected" || ok=1
    check "message count" "$(grep -c 'hello' "$dir/Message.txt")" 1 || ok=1
    check "second window" "$(position_of "$b")" "$b_before" || ok=1
    { kill -0 "$first" && kill -0 "$second"; } || { echo "    a copy ended"; ok=1; }
    local others
    others=$(for pid in "$first" "$second"; do
        xdotool search --all --onlyvisible --pid "$pid" 2>/dev/null; done | sort -u | wc -l)
    check "visible windows of both copies" "$others" 2 || ok=1
    kill "$first" "$second"
    return $ok
}

start_up_without_the_file_shows_a_box_and_exits_with_one() { start_up_without_the_file "$patience" 0; }

# Notepad's "Unicode": Привет CR LF in UTF-16 after its byte-order mark.
start_up_on_a_utf16_file_shows_a_box_exits_with_one_and_leaves_it() {
    start_up_without_the_file "$patience" 0 '\xff\xfe\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04\r\x00\n\x00'
}

# Under a limit on the size of the files it writes (ulimit -f counts 1024-byte blocks), a post
# that would pass it is a failed post told in a message box, the file is left as it was, and
# the program goes on: the system's default for the signal of that limit is to end it.
a_post_past_the_file_size_limit_is_told_and_the_program_goes_on() {
    local dir window before ok=0
    dir=$(new_directory)
    greeting_file "$dir"
    before=$(hex <"$dir/Message.txt")
    start_in "$dir" bash -c 'ulimit -f 1 && exec ./varno'
    window=$(shown_window "$patience" "$started" Form1) || { echo "    no window"; return 1; }
    click_at "$window" 200 300
    paste_text "$(printf 'x%.0s' $(seq 1500))"
    click_at "$window" 508 372
    shown_window "$patience" "$started" varno >/dev/null || { echo "    no message box"; ok=1; }
    kill -0 "$started" 2>/dev/null || { echo "    the program ended"; return 1; }
    check "file" "$(hex <"$dir/Message.txt")" "$before" || ok=1
    kill "$started"
    return $ok
}

# bindfs needs the FUSE device, which root has here.
window_answers_while_the_share_does_not() {
    if [ ! -w /dev/fuse ] || ! command -v bindfs >/dev/null; then
        echo "    no FUSE here"
        return 2
    fi
    stalled_share_leaves_the_window_answering stoppable "$patience"
}

without_a_display_it_says_how_to_run_it() {
    local dir status
    dir=$(new_directory)
    env -u DISPLAY "$dir/varno" >"$dir/out" 2>"$dir/err"
    status=$?
    { [ "$status" -ne 0 ] && grep -q 'xvfb-run' "$dir/err" && [ "$(wc -l <"$dir/err")" -eq 1 ]; } ||
        { echo "    status $status, said: $(cat "$dir/err")"; return 1; }
}

run_case window_is_borderless_centred_and_not_in_the_taskbar
run_case emblem_drags_the_window_with_either_button_and_nothing_else_does
run_case click_on_exit_ends_the_program_with_status_zero
run_case two_copies_share_one_file_undisturbed
run_case start_up_without_the_file_shows_a_box_and_exits_with_one
run_case start_up_on_a_utf16_file_shows_a_box_exits_with_one_and_leaves_it
run_case a_post_past_the_file_size_limit_is_told_and_the_program_goes_on
run_case without_a_display_it_says_how_to_run_it
run_case window_answers_while_the_share_does_not

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
