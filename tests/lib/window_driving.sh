# shellcheck shell=bash
# What the tests of the real program in an X server share: their X session, the program's
# process and windows, the pointer and the clipboard that drive it, and the checks.
#   source tests/lib/window_driving.sh
# Before it uses these, the test sets `work` (its scratch folder, from mktemp -d) and `pids`
# (an array), and defines for its own program `new_directory` (with program_directory) and
# `start_varno DIR` (with start_in). It sets what its system needs to tell apart:
#   drag_steps  how many moves of the pointer a drag makes
#   click_gap   seconds after a click or a drag before the next press, so that two presses are
#               never taken for a double-click
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/x_session.sh"
: "${work:?the test sets work before it sources window_driving.sh}"

# The seconds a test waits for the program to show a window, a box or a post: far beyond what
# a loaded machine takes, so that only a program that never does reaches them.
# shellcheck disable=SC2034  # read by the tests that source this
patience=60

# What run_case counts.
passed=0
failed=0
skipped=0

# end_started [COMMAND...]: for the EXIT trap: ends every process in pids (a stopped one goes on
# to take the signal), runs COMMAND once they have been told to end, waits for them, unmounts
# the shares that stop, and removes $work.
end_started() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
        kill -CONT "$pid" 2>/dev/null
    done
    [ "$#" -gt 0 ] && "$@"
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    for pid in "${shares[@]}"; do
        fusermount -u -z "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
shares=()

# start_window_session SCREEN: an X session of the test's own (WIDTHxHEIGHTxDEPTH) with the
# pointer near the top-left corner. New windows go under the pointer, so a window that is
# centred has centred itself.
start_window_session() {
    cat >"$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>UnderMouse</policy></placement>
</openbox_config>
XML
    start_x_session "$1" "$work/rc.xml" || return 1
    xdotool mousemove 20 20
}

# start_in DIR COMMAND...: runs COMMAND in DIR, its output added to DIR/output.log; its pid
# lands in $started.
start_in() {
    local dir=$1
    shift
    (cd "$dir" && exec "$@") >>"$dir/output.log" 2>&1 &
    started=$!
    pids+=("$started")
}

# program_directory PROGRAM NAME: prints a program directory of its own under $work with a
# copy of PROGRAM called NAME, the message file optional.
program_directory() {
    local dir
    dir=$(mktemp -d "$work/dir.XXXX")
    cp "$1" "$dir/$2"
    echo "$dir"
}

# The message file most cases start on: a Latin and a Cyrillic line.
greeting_file_at() { printf 'first line\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n' >"$1"; }
greeting_file() { greeting_file_at "$1/Message.txt"; }

# The visible window titled TITLE of process PID, or nothing.
window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -1
}
has_window() { [ -n "$(window_of "$1" "$2")" ]; }

# shown_window SECONDS PID TITLE: the window titled TITLE of process PID once it shows, or
# fails after SECONDS.
shown_window() { wait_for "$1" has_window "$2" "$3" && window_of "$2" "$3"; }

# start_greeted SECONDS: the program in a new directory on the greeting file, once its window
# shows, within SECONDS; sets dir, started and window for the case that calls it.
start_greeted() {
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    window=$(shown_window "$1" "$started" Form1) || { echo "    no window"; return 1; }
}

# "X Y" of the window's top-left corner on the screen.
position_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        END {print x, y}'
}

# exit_status_within SECONDS PID: the process's exit status, or 124 if it is still running.
exit_status_within() {
    local deadline=$((SECONDS + $1))
    while kill -0 "$2" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 124
        sleep 0.1
    done
    wait "$2"
}

# check_exit_status LABEL SECONDS PID EXPECTED: PID ends within SECONDS with status EXPECTED.
check_exit_status() {
    local status
    exit_status_within "$2" "$3"
    status=$?
    check "$1" "$status" "$4"
}

# settled COMMAND...: what COMMAND prints once two looks 0.3 s apart agree (or after 30), for a
# program that a loaded machine lets move or paint late.
settled() {
    local before after
    before=$("$@")
    for _ in $(seq 30); do
        sleep 0.3
        after=$("$@")
        [ "$after" = "$before" ] && break
        before=$after
    done
    echo "$after"
}

# The window's place once it has stopped moving.
settled_position_of() { settled position_of "$1"; }

# press_drag WINDOW BUTTON X Y DX DY [still]: presses at window point (X, Y), moves by (DX, DY)
# in $drag_steps steps, lets go; prints how far the window moved. A drag that should move the
# window holds the button at the end until the window is there, up to 60 s: a loaded machine
# may have the system take the move only after the last step, and the move follows only the
# steps it sees, so the pointer is nudged there until the window follows. A drag that should
# move nothing ("still") lets go after a moment.
press_drag() {
    local window=$1 button=$2 x=$3 y=$4 dx=$5 dy=$6 still=${7:-} step end_x end_y
    read -r left top < <(settled_position_of "$window")
    xdotool mousemove $((left + x)) $((top + y))
    sleep 0.2
    xdotool mousedown "$button"
    # The move starts from where the pointer is when the program takes the press.
    sleep 0.4
    for step in $(seq "${drag_steps:?}"); do
        sleep 0.05
        xdotool mousemove $((left + x + dx * step / drag_steps)) \
            $((top + y + dy * step / drag_steps))
    done
    end_x=$((left + x + dx))
    end_y=$((top + y + dy))
    sleep 0.3
    [ -n "$still" ] ||
        wait_for 60 followed_to "$window" "$((left + dx)) $((top + dy))" "$end_x" "$end_y"
    xdotool mouseup "$button"
    read -r new_left new_top < <(settled_position_of "$window")
    sleep "${click_gap:?}"
    echo $((new_left - left)) $((new_top - top))
}

# followed_to WINDOW "LEFT TOP" X Y: nudges the held pointer off screen point (X, Y) and back,
# and says whether the window is then at (LEFT, TOP).
followed_to() {
    xdotool mousemove $(($3 + 1)) "$4" mousemove "$3" "$4"
    sleep 0.1
    placed_at "$1" "$2"
}

# check_window_stays WINDOW: after its drags the pointer no longer carries the window.
check_window_stays() {
    local left top
    read -r left top < <(position_of "$1")
    xdotool mousemove $((left + 300)) $((top + 300))
    sleep 0.3
    check "window after the drags" "$(position_of "$1")" "$left $top"
}

# click_at WINDOW X Y: one left click at window point (X, Y), apart from any other click.
click_at() {
    local left top
    read -r left top < <(position_of "$1")
    xdotool mousemove $((left + $2)) $((top + $3)) click 1
    sleep "${click_gap:?}"
}

# paste_text TEXT: puts TEXT in through the clipboard: xdotool loses letters that need
# another keyboard layout.
paste_text() {
    printf '%s' "$1" >"$work/clip.txt"
    xclip -quiet -selection clipboard -i "$work/clip.txt" >/dev/null 2>&1 &
    local clip=$!
    pids+=("$clip")
    sleep 0.3
    xdotool key ctrl+v
    sleep 0.3
    kill "$clip" 2>/dev/null
}

# post_from WINDOW ASCII [PASTED]: types into the box, then clicks the send hotspot.
post_from() {
    click_at "$1" 200 300
    xdotool type --delay 30 "$2"
    [ -n "${3:-}" ] && paste_text "$3"
    click_at "$1" 508 372
}

hex() { od -An -v -tx1 | tr -d ' \n'; }

check() {
    if [ "$2" = "$3" ]; then
        return 0
    fi
    echo "    $1: expected [$3], got [$2]"
    return 1
}

# start_up_without_the_file SECONDS PAUSE [BYTES]: in a directory without the message file the
# program shows a message box within SECONDS and not its window; Return, pressed PAUSE seconds
# after the box takes the focus, ends it with status 1, and it has created no file. With BYTES
# (printf's %b), the same where the file holds them, and it is left as it was.
start_up_without_the_file() {
    local dir box ok=0
    dir=$(new_directory)
    [ -z "${3:-}" ] || printf '%b' "$3" >"$dir/Message.txt"
    start_varno "$dir"
    box=$(shown_window "$1" "$started" varno) || { echo "    no message box"; return 1; }
    has_window "$started" Form1 && { echo "    the main window was shown"; ok=1; }
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    sleep "$2"
    xdotool key Return 2>/dev/null
    check_exit_status "exit status" 10 "$started" 1 || ok=1
    if [ -n "${3:-}" ]; then
        check "the file refused" "$(hex <"$dir/Message.txt")" "$(printf '%b' "$3" | hex)" || ok=1
    elif [ -e "$dir/Message.txt" ]; then
        echo "    the program created the file"
        ok=1
    fi
    return $ok
}

# emblem_drags SECONDS PAUSE: on the greeting file, with the window shown within SECONDS and
# left PAUSE seconds to settle, a drag on the emblem moves the window with either button, and
# a drag anywhere else (a decoration, the panel, the EXIT and send plates) moves nothing.
emblem_drags() {
    local dir window ok=0
    start_greeted "$1" || return 1
    sleep "$2"
    check "left-button drag on the emblem" "$(press_drag "$window" 1 60 20 -100 -60)" "-100 -60" ||
        ok=1
    check "right-button drag on the emblem" "$(press_drag "$window" 3 100 25 120 90)" "120 90" ||
        ok=1
    check "drag on a decoration" "$(press_drag "$window" 1 370 30 50 50 still)" "0 0" || ok=1
    check "drag on the panel" "$(press_drag "$window" 1 100 150 50 50 still)" "0 0" || ok=1
    check "drag on the EXIT plate" "$(press_drag "$window" 1 420 25 50 50 still)" "0 0" || ok=1
    check "right drag on the send plate" "$(press_drag "$window" 3 460 390 -40 -40 still)" "0 0" || ok=1
    check_window_stays "$window" || ok=1
    kill -0 "$started" || { echo "    the program ended"; ok=1; }
    # Gone before the next case: a window that lingers while it ends takes that case's presses.
    kill "$started"
    exit_status_within "$patience" "$started" >/dev/null
    return $ok
}

# --- a share that stops answering. The program lies on it, as it lies on the office's share, with
# a file of 30 numbered lines. Each sets share (the mount), server (the folder it shows, looked at
# while the share does not answer), share_server (the FUSE program's pid) and share_kind, for
# stall_share and answer_share.

# share_folder PROGRAM NAME: the folder a share shows, with a copy of PROGRAM called NAME.
share_folder() {
    local i
    server=$(mktemp -d "$work/server.XXXX")
    share=$(mktemp -d "$work/share.XXXX")
    cp "$1" "$server/$2"
    for i in $(seq 30); do printf 'line %d\r\n' "$i"; done >"$server/Message.txt"
}

mounted_share() {
    share_server=$!
    pids+=("$share_server")
    shares+=("$share")
    wait_for 10 mountpoint -q "$share" || { echo "    no share was mounted"; return 1; }
}

# start_stoppable_share PROGRAM NAME: through bindfs, whose process is stopped (SIGSTOP) as a
# file server that stops answering anything, and goes on (SIGCONT) as one that answers again.
start_stoppable_share() {
    share_folder "$@"
    bindfs -f "$server" "$share" 2>>"$work/bindfs.log" &
    share_kind=stoppable
    mounted_share
}

# start_stalling_share PROGRAM NAME: through stalling_share.py, whose reads and writes of the
# message file wait while the flag stands (it says why wine needs it), run by Debian's Python,
# where python3-fusepy lies. A line written into the folder behind the share's back makes the
# next poll read, and wait.
start_stalling_share() {
    share_folder "$@"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/stalling_share.py" "$server" "$share" \
        "$work/stalled" 2>>"$work/stalling_share.log" &
    share_kind=stalling
    mounted_share
}

stall_share() {
    if [ "$share_kind" = stoppable ]; then
        kill -STOP "$share_server"
    else
        touch "$work/stalled"
        printf 'behind the share\r\n' >>"$server/Message.txt"
    fi
}

answer_share() {
    if [ "$share_kind" = stoppable ]; then
        kill -CONT "$share_server"
    else
        rm -f "$work/stalled"
    fi
}

# ms_until SECONDS COMMAND...: the milliseconds until COMMAND succeeds, looked at every 20 ms;
# "never" (and failure) after SECONDS.
ms_until() {
    local start deadline=$((SECONDS + $1))
    start=$(date +%s%N)
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && { echo never; return 1; }
        sleep 0.02
    done
    echo $((($(date +%s%N) - start) / 1000000))
}

# pixels WINDOW X Y W H: a digest of what the window shows there.
pixels() { import -window "$1" -crop "$4x$5+$2+$3" +repage rgb:- 2>/dev/null | md5sum; }
pixels_differ() { [ "$(pixels "$1" "$2" "$3" "$4" "$5")" != "$6" ]; }
placed_at() { [ "$(position_of "$1")" = "$2" ]; }

# settled_pixels WINDOW X Y W H: the digest of that part of the window once it has stopped
# changing.
settled_pixels() { settled pixels "$@"; }

# answer_ms LABEL BOUND MS: reports how long the window took; fails where it took longer than
# BOUND ms or never answered. The bound is far above the 200 ms that it takes on an idle
# machine and the seconds that a loaded one adds: the share does not answer until the test lets
# it, so a window frozen by the share never answers at all.
answer_ms() {
    echo "    $1: $3 ms"
    [ "$3" != never ] && [ "$3" -le "$2" ]
}

# stalled_share_leaves_the_window_answering KIND SECONDS: on a share of KIND (stoppable,
# stalling) that stops answering, with the window shown within SECONDS, a drag on the emblem, a
# scroll click and typing answer at once; a post sent meanwhile lands exactly once when the share
# answers again, and EXIT, pressed while it does not answer, ends the program at once. The
# bounds are generous (see answer_ms).
stalled_share_leaves_the_window_answering() {
    local window ok=0 left top before ms
    "start_$1_share" "${program:?}" "${program_name:?}" || return 1
    start_varno "$share"
    window=$(shown_window "$2" "$started" Form1) || { echo "    no window"; return 1; }
    click_at "$window" 200 300
    stall_share
    sleep 1  # a poll now waits on the share, and every tick after it

    read -r left top < <(settled_position_of "$window")
    xdotool mousemove $((left + 60)) $((top + 20))
    sleep 0.2
    xdotool mousedown 1
    sleep 0.4
    local step
    for step in $(seq "${drag_steps:?}"); do
        sleep 0.05
        xdotool mousemove $((left + 60 + 100 * step / drag_steps)) \
            $((top + 20 + 50 * step / drag_steps))
    done
    ms=$(ms_until 60 followed_to "$window" "$((left + 100)) $((top + 50))" \
        $((left + 160)) $((top + 70)))
    xdotool mouseup 1
    answer_ms "drag while the share does not answer" 30000 "$ms" || ok=1
    sleep "${click_gap:?}"

    before=$(pixels "$window" 16 72 385 153)
    xdotool mousemove $((left + 100 + 520)) $((top + 50 + 68)) click 1
    ms=$(ms_until 60 pixels_differ "$window" 16 72 385 153 "$before")
    answer_ms "scroll click while the share does not answer" 30000 "$ms" || ok=1
    sleep "$click_gap"

    before=$(pixels "$window" 40 272 345 81)
    xdotool type --delay 30 "posted in the stall"
    ms=$(ms_until 60 pixels_differ "$window" 40 272 345 81 "$before")
    answer_ms "typing while the share does not answer" 30000 "$ms" || ok=1
    sleep 0.5
    click_at "$window" 508 372
    sleep 1
    check "copies of the post while the share does not answer" \
        "$(grep -c 'posted in the stall' "$server/Message.txt")" 0 || ok=1
    answer_share
    wait_for 60 grep -q 'posted in the stall' "$server/Message.txt" ||
        { echo "    the post sent in the stall never landed"; ok=1; }
    sleep 2  # time enough for a second copy of the block, if one came
    check "copies of the post sent in the stall, once the share answers" \
        "$(grep -c 'posted in the stall' "$server/Message.txt")" 1 || ok=1

    stall_share
    sleep 1
    local start
    read -r left top < <(position_of "$window")
    xdotool mousemove $((left + 508)) $((top + 24))
    start=$(date +%s%N)
    xdotool click 1
    exit_status_within 60 "$started" >/dev/null
    ms=$((($(date +%s%N) - start) / 1000000))
    answer_ms "EXIT while the share does not answer, to the program's end" 30000 "$ms" || ok=1
    kill -0 "$started" 2>/dev/null && { echo "    the program is still running"; ok=1; }
    answer_share
    return $ok
}

# run_case NAME: runs the case NAME, which returns 0 when it passes, 2 when it cannot run here
# and anything else when it fails, and says which.
run_case() {
    local name=$1
    "$name"
    case $? in
        0) echo "ok - $name"; passed=$((passed + 1)) ;;
        2) echo "skip - $name"; skipped=$((skipped + 1)) ;;
        *) echo "not ok - $name"; failed=$((failed + 1)) ;;
    esac
}
