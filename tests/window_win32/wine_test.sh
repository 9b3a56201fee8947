#!/usr/bin/env bash
# varno.exe under wine in a real X server with a window manager, driven with xdotool: its
# frame, place and taskbar state, its pictures, posting, the move, the exit statuses, a
# Windows and a Linux copy on one file, and hostile files. It starts and ends its own X server
# and its own wine prefix.
# Usage: wine_test.sh VARNO_EXE VERSION [LINUX_VARNO]; without the Linux program the case of
# the two systems on one file is skipped.
set -uo pipefail

exe=$(realpath "$1")
version=$2
linux_program=${3:+$(realpath "$3")}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
pids=()
passed=0
failed=0
skipped=0

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    # Only the prefix this test made: an inherited one belongs to whoever started the test.
    [ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# --- the X server, the window manager and the wine prefix, all of this test's own
screen_width=1280
screen_height=1024
# New windows go under the pointer, so a window that is centred has centred itself.
cat >"$work/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <placement><policy>UnderMouse</policy></placement>
</openbox_config>
XML
source "$source_dir/scripts/lib/x_session.sh"
start_x_session "${screen_width}x${screen_height}x24" "$work/rc.xml" || exit 1
xdotool mousemove 20 20

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: the program needs neither, and a fresh prefix would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || { echo "the wine prefix could not be made"; exit 1; }

# --- helpers

# A program directory of its own with a copy of the program, the message file optional.
new_directory() {
    local dir
    dir=$(mktemp -d "$work/dir.XXXX")
    cp "$exe" "$dir/varno.exe"
    echo "$dir"
}

# start_varno DIR: starts varno.exe there under wine; its pid lands in $started. Wine runs
# the program in that very process, so the pid is the program's, and so is its exit status.
start_varno() {
    (cd "$1" && exec "$wine" ./varno.exe) >>"$1/output.log" 2>&1 &
    started=$!
    pids+=("$started")
}

# start_linux_varno DIR: the Linux program, beside the same message file.
start_linux_varno() {
    cp -n "$linux_program" "$1/varno"
    (cd "$1" && exec ./varno) >>"$1/output.log" 2>&1 &
    started=$!
    pids+=("$started")
}

# The visible window titled TITLE of process PID, or nothing.
window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null | head -1
}
has_window() { [ -n "$(window_of "$1" "$2")" ]; }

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

# The window's place once it has stopped moving, for a program slowed by a loaded machine.
settled_position_of() {
    local before after tries
    before=$(position_of "$1")
    for tries in $(seq 30); do
        sleep 0.3
        after=$(position_of "$1")
        [ "$after" = "$before" ] && break
        before=$after
    done
    echo "$after"
}

# press_drag WINDOW BUTTON X Y DX DY: presses at window point (X, Y), moves by (DX, DY) in
# ten steps, lets go; prints how far the window moved. The system's move follows steps: one
# jump from start to end would not move it.
press_drag() {
    local window=$1 button=$2 x=$3 y=$4 dx=$5 dy=$6 step
    read -r left top < <(settled_position_of "$window")
    xdotool mousemove $((left + x)) $((top + y))
    sleep 0.2
    xdotool mousedown "$button"
    sleep 0.4
    for step in $(seq 10); do
        sleep 0.05
        xdotool mousemove $((left + x + dx * step / 10)) $((top + y + dy * step / 10))
    done
    sleep 0.3
    xdotool mouseup "$button"
    read -r new_left new_top < <(settled_position_of "$window")
    sleep 0.6  # two presses this far apart are no double-click
    echo $((new_left - left)) $((new_top - top))
}

# click_at WINDOW X Y: one left click at window point (X, Y), apart from any other click.
click_at() {
    local left top
    read -r left top < <(position_of "$1")
    xdotool mousemove $(($left + $2)) $(($top + $3)) click 1
    sleep 0.6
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

# crop WINDOW X Y W H OUT: the window's pixels, as the screen shows them.
crop() {
    local left top
    read -r left top < <(position_of "$1")
    import -window root -crop "$4x$5+$((left + $2))+$((top + $3))" +repage "$6"
}

# The mean colour of an image as "R G B", 0 to 255.
mean_colour() {
    convert "$@" -scale '1x1!' -depth 8 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}

# The peak resident memory of process PID, in MB.
peak_mb() { awk '/^VmHWM:/ {print int($2 / 1024)}' "/proc/$1/status"; }

hex() { od -An -v -tx1 | tr -d ' \n'; }

check() {
    if [ "$2" = "$3" ]; then
        return 0
    fi
    echo "    $1: expected [$3], got [$2]"
    return 1
}

numbered_lines() {
    local i
    for i in $(seq "$1"); do printf 'line %d\r\n' "$i"; done
}

greeting_file() { printf 'first line\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n' >"$1/Message.txt"; }

# --- the cases

window_is_borderless_centred_not_in_the_taskbar_with_its_icon_and_pictures() {
    local dir window ok=0 name frame art mean expected
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    wait_for 30 has_window "$started" Form1 || { echo "    no window"; return 1; }
    window=$(window_of "$started" Form1)
    check "position" "$(settled_position_of "$window")" \
        "$(((screen_width - 560) / 2)) $(((screen_height - 397) / 2))" || ok=1
    check "size" "$(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2}
        END {print w "x" h}')" "560x397" || ok=1
    check "frame" "$(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //')" "0, 0, 0, 0" || ok=1
    xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR ||
        { echo "    _NET_WM_STATE: $(xprop -id "$window" _NET_WM_STATE)"; ok=1; }
    xprop -id "$window" _NET_WM_ICON | grep -q 'Icon (32 x 32)' ||
        { echo "    no 32 x 32 icon: $(xprop -id "$window" _NET_WM_ICON | head -1)"; ok=1; }
    # Each picture that nothing covers, decoded and stretched, has the colour of its art.
    for frame in "Image5.jpg 16 8 137 33" "Image6.jpg 352 8 41 41" \
        "imgClose1.jpg 400 8 145 33" "Image3.jpg 440 248 105 81"; do
        read -r name x y w h <<<"$frame"
        crop "$window" "$x" "$y" "$w" "$h" "$work/shown.png"
        mean=$(mean_colour "$work/shown.png")
        expected=$(mean_colour "$source_dir/art/$name" -resize "${w}x${h}!")
        read -r r g b <<<"$mean"
        read -r er eg eb <<<"$expected"
        if [ $(((r - er) ** 2 + (g - eg) ** 2 + (b - eb) ** 2)) -gt 300 ]; then
            echo "    $name: shown in mean colour $mean, its art is $expected"
            ok=1
        fi
    done
    kill "$started"
    return $ok
}

# What an admin reads in the file's properties to tell which build a desktop runs: the
# version as the system's own query under wine gives it, and the version strings.
file_properties_name_the_build() {
    local dir ok=0 strings
    dir=$(new_directory)
    printf '%s\r\n' 'WScript.Echo CreateObject("Scripting.FileSystemObject").GetFileVersion("varno.exe")' \
        >"$dir/version.vbs"
    check "file version under wine" \
        "$(cd "$dir" && timeout 60 "$wine" cscript //nologo version.vbs 2>/dev/null | tr -d '\r')" \
        "$version.0" || ok=1
    strings=$(x86_64-w64-mingw32-windres -i "$exe" -O rc |
        sed -n 's/^ *VALUE "\(FileVersion\|ProductVersion\)", "\(.*\)"$/\1=\2/p' | tr '\n' ' ')
    check "version strings" "$strings" "FileVersion=$version ProductVersion=$version " || ok=1
    return $ok
}

typed_and_pasted_text_is_posted_exactly_and_an_empty_box_posts_nothing() {
    local dir window expected ok=0
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    wait_for 30 has_window "$started" Form1 || { echo "    no window"; return 1; }
    window=$(window_of "$started" Form1)
    post_from "$window" "hello " $'\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x84\x96'
    posted() { grep -q hello "$dir/Message.txt"; }
    wait_for 15 posted || echo "    nothing was posted"
    expected=$(printf 'first line\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n\r\n___\r\n\r\nhello \xef\xf0\xe8\xe2\xe5\xf2 \xb9\r\n\r\n' | hex)
    check "file" "$(hex <"$dir/Message.txt")" "$expected" || ok=1
    # The box was cleared by the post, so a second click finds nothing to send.
    click_at "$window" 508 372
    sleep 0.5
    check "file after a click on an empty box" "$(hex <"$dir/Message.txt")" "$expected" || ok=1
    kill -0 "$started" || { echo "    the program ended"; ok=1; }
    kill "$started"
    return $ok
}

click_on_exit_while_the_hint_slides_ends_with_status_zero() {
    local dir window status
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    wait_for 30 has_window "$started" Form1 || { echo "    no window"; return 1; }
    window=$(window_of "$started" Form1)
    click_at "$window" 508 24
    exit_status_within 10 "$started"
    status=$?
    check "exit status" "$status" 0
}

start_up_without_the_file_shows_a_box_and_exits_with_one() {
    local dir box status ok=0
    dir=$(new_directory)
    start_varno "$dir"
    wait_for 30 has_window "$started" varno || { echo "    no message box"; return 1; }
    has_window "$started" Form1 && { echo "    the main window was shown"; ok=1; }
    box=$(window_of "$started" varno)
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    sleep 0.3
    xdotool key Return 2>/dev/null
    exit_status_within 10 "$started"
    status=$?
    check "exit status" "$status" 1 || ok=1
    [ -e "$dir/Message.txt" ] && { echo "    the program created the file"; ok=1; }
    return $ok
}

emblem_drags_the_window_with_either_button_and_nothing_else_does() {
    local dir window ok=0
    dir=$(new_directory)
    greeting_file "$dir"
    start_varno "$dir"
    wait_for 30 has_window "$started" Form1 || { echo "    no window"; return 1; }
    window=$(window_of "$started" Form1)
    sleep 0.5
    check "left-button drag on the emblem" "$(press_drag "$window" 1 60 20 -100 -60)" "-100 -60" ||
        ok=1
    check "right-button drag on the emblem" "$(press_drag "$window" 3 100 25 120 90)" "120 90" ||
        ok=1
    check "drag on a decoration" "$(press_drag "$window" 1 370 30 50 50)" "0 0" || ok=1
    check "drag on the panel" "$(press_drag "$window" 1 100 150 50 50)" "0 0" || ok=1
    check "drag on the EXIT plate" "$(press_drag "$window" 1 420 25 50 50)" "0 0" || ok=1
    check "right drag on the send plate" "$(press_drag "$window" 3 460 390 -40 -40)" "0 0" || ok=1
    read -r left top < <(position_of "$window")
    xdotool mousemove $((left + 300)) $((top + 300))
    sleep 0.3
    check "window after the drags" "$(position_of "$window")" "$left $top" || ok=1
    kill -0 "$started" || { echo "    the program ended"; ok=1; }
    kill "$started"
    return $ok
}

# The panel of a copy that polled a post and was scrolled to the bottom must show just what a
# copy started afresh on the same file shows.
windows_and_linux_copies_each_show_the_others_post() {
    if [ -z "$linux_program" ]; then
        echo "    skipped: no Linux program given"
        return 2
    fi
    local dir windows linux fresh w l ok=0 i
    dir=$(new_directory)
    numbered_lines 12 >"$dir/Message.txt"
    start_varno "$dir"
    windows=$started
    start_linux_varno "$dir"
    linux=$started
    wait_for 30 has_window "$windows" Form1 || { echo "    no Windows window"; return 1; }
    wait_for 15 has_window "$linux" Form1 || { echo "    no Linux window"; return 1; }
    w=$(window_of "$windows" Form1)
    l=$(window_of "$linux" Form1)
    # Both open centred, one over the other: one goes to the top-left corner, one to the
    # bottom-right, where a third window in the middle covers neither panel.
    press_drag "$w" 1 60 20 -350 -300 >/dev/null
    press_drag "$l" 1 60 20 360 310 >/dev/null
    crop "$w" 16 72 385 153 "$work/windows-before.png"

    post_from "$l" "from linux"
    posted_from_linux() { grep -q 'from linux' "$dir/Message.txt"; }
    wait_for 15 posted_from_linux || { echo "    the Linux copy posted nothing"; ok=1; }
    sleep 0.5
    for i in $(seq 8); do click_at "$w" 520 88; done  # imgDown
    crop "$w" 16 72 385 153 "$work/windows-after.png"
    start_varno "$dir"
    fresh=$started
    wait_for 30 has_window "$fresh" Form1 || { echo "    no fresh Windows window"; return 1; }
    sleep 1
    crop "$(window_of "$fresh" Form1)" 16 72 385 153 "$work/windows-fresh.png"
    kill "$fresh"
    cmp -s "$work/windows-before.png" "$work/windows-after.png" &&
        { echo "    the Windows panel did not change"; ok=1; }
    check "Windows panel against a fresh start" \
        "$(compare -metric AE "$work/windows-after.png" "$work/windows-fresh.png" null: 2>&1)" 0 ||
        ok=1

    post_from "$w" "from windows"
    posted_from_windows() { grep -q 'from windows' "$dir/Message.txt"; }
    wait_for 15 posted_from_windows || { echo "    the Windows copy posted nothing"; ok=1; }
    sleep 0.5
    for i in $(seq 8); do click_at "$l" 520 88; done
    crop "$l" 16 72 385 153 "$work/linux-after.png"
    start_linux_varno "$dir"
    fresh=$started
    wait_for 15 has_window "$fresh" Form1 || { echo "    no fresh Linux window"; return 1; }
    sleep 1
    crop "$(window_of "$fresh" Form1)" 16 72 385 153 "$work/linux-fresh.png"
    kill "$fresh"
    check "Linux panel against a fresh start" \
        "$(compare -metric AE "$work/linux-after.png" "$work/linux-fresh.png" null: 2>&1)" 0 ||
        ok=1

    local expected
    expected=$( (numbered_lines 12; printf '\r\n\r\n___\r\n\r\nfrom linux\r\n\r\n'
        printf '\r\n\r\n___\r\n\r\nfrom windows\r\n\r\n') | hex)
    check "file" "$(hex <"$dir/Message.txt")" "$expected" || ok=1
    kill "$windows" "$linux"
    return $ok
}

# hostile_case NAME MAKE [BETWEEN]: the program on the file that MAKE writes keeps answering
# clicks (a post lands whole) and stays under 256 MB; BETWEEN runs while it polls.
hostile_case() {
    local name=$1 make=$2 between=${3:-} dir window status peak ok=0
    dir=$(new_directory)
    "$make" "$dir/Message.txt"
    start_varno "$dir"
    wait_for 60 has_window "$started" Form1 || { echo "    $name: no window"; return 1; }
    window=$(window_of "$started" Form1)
    sleep 1
    [ -n "$between" ] && "$between" "$dir/Message.txt"
    post_from "$window" "still here"
    landed() { tail -c 20 "$dir/Message.txt" 2>/dev/null | grep -q 'still here'; }
    wait_for 30 landed || { echo "    $name: the post did not land"; ok=1; }
    local block=$'\r\n\r\n___\r\n\r\nstill here\r\n\r\n'
    check "$name: end of the file" "$(tail -c ${#block} "$dir/Message.txt" | hex)" \
        "$(printf '%s' "$block" | hex)" || ok=1
    has_window "$started" varno && { echo "    $name: a message box is shown"; ok=1; }
    peak=$(peak_mb "$started")
    echo "wine: $name: peak memory $peak MB"
    [ "$peak" -lt 256 ] || { echo "    $name: peak memory $peak MB, over 256 MB"; ok=1; }
    click_at "$window" 508 24
    exit_status_within 10 "$started"
    status=$?
    check "$name: exit status" "$status" 0 || ok=1
    return $ok
}

sixty_four_megabyte_line() { { printf 'first\r\n'; head -c 67108864 /dev/zero | tr '\0' w; printf '\r\n'; } >"$1"; }
binary_garbage() { head -c 1048576 /dev/urandom >"$1"; }
# Between two polls the file becomes a folder for a while, then a file again.
becomes_a_folder() {
    mv "$1" "$1.kept"
    mkdir "$1"
    sleep 1
    rmdir "$1"
    mv "$1.kept" "$1"
}

hostile_files_leave_it_answering_within_its_memory() {
    local ok=0
    hostile_case "64 MB line" sixty_four_megabyte_line || ok=1
    hostile_case "binary garbage" binary_garbage || ok=1
    hostile_case "file that becomes a folder" greeting_file_at becomes_a_folder || ok=1
    return $ok
}
greeting_file_at() { printf 'first line\r\n\xcf\xf0\xe8\xe2\xe5\xf2\r\n' >"$1"; }

for name in \
    window_is_borderless_centred_not_in_the_taskbar_with_its_icon_and_pictures \
    file_properties_name_the_build \
    typed_and_pasted_text_is_posted_exactly_and_an_empty_box_posts_nothing \
    click_on_exit_while_the_hint_slides_ends_with_status_zero \
    start_up_without_the_file_shows_a_box_and_exits_with_one \
    emblem_drags_the_window_with_either_button_and_nothing_else_does \
    windows_and_linux_copies_each_show_the_others_post \
    hostile_files_leave_it_answering_within_its_memory; do
    "$name"
    case $? in
        0) echo "ok - $name"; passed=$((passed + 1)) ;;
        2) echo "skip - $name"; skipped=$((skipped + 1)) ;;
        *) echo "not ok - $name"; failed=$((failed + 1)) ;;
    esac
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
