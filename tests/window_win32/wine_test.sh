#!/usr/bin/env bash
# varno.exe under wine in a real X server with a window manager, driven with xdotool: its
# frame, place and taskbar state, its pictures, posting, the move, the arrows' clicks and
# double-clicks, the exit statuses, a Windows and a Linux copy on one file, hostile files, the
# header's flag for a start from a share, and a window that answers while the share does not.
# It starts and ends its own X server; it runs in the wine prefix that WINEPREFIX names (ctest
# gives it one in the build tree), or else in one of its own.
# Usage: wine_test.sh VARNO_EXE VERSION [LINUX_VARNO]; without the Linux program the case of
# the two systems on one file is skipped.
set -uo pipefail

exe=$(realpath "$1")
version=$2
linux_program=${3:+$(realpath "$3")}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/scripts/lib/wine_prefix.sh" || exit 1
work=$(mktemp -d)
pids=()
source "$source_dir/tests/lib/window_driving.sh"
trap 'end_started end_wine_prefix' EXIT
program=$exe
program_name=varno.exe

# --- the X server, the window manager and the wine prefix
screen_width=1280
screen_height=1024
start_window_session "${screen_width}x${screen_height}x24" || exit 1

if [ -n "${WINEPREFIX:-}" ]; then
    use_wine_prefix "$WINEPREFIX" || exit 1
    # Earlier tests left wine's own programs running there, started with no X server: the
    # first window of the program started next went to them and never showed here.
    end_wine_prefix
else
    make_wine_prefix "$work/prefix" || exit 1
fi

# --- helpers

# The system's move follows steps: one jump from start to end would not move it.
drag_steps=10
click_gap=0.6
new_directory() { program_directory "$exe" varno.exe; }

# start_varno DIR: starts varno.exe there under wine. Wine runs the program in that very
# process, so the pid is the program's, and so is its exit status.
start_varno() { start_in "$1" "$wine64" ./varno.exe; }

# start_linux_varno DIR: the Linux program, beside the same message file.
start_linux_varno() {
    cp -n "$linux_program" "$1/varno"
    start_in "$1" ./varno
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

numbered_lines() {
    local i
    for i in $(seq "$1"); do printf 'line %d\r\n' "$i"; done
}

# --- the cases

window_is_borderless_centred_not_in_the_taskbar_with_its_icon_and_pictures() {
    local dir window ok=0 frame name x y w h mean expected r g b er eg eb
    start_greeted "$patience" || return 1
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
        "$(cd "$dir" && timeout 60 "$wine64" cscript //nologo version.vbs 2>/dev/null | tr -d '\r')" \
        "$version.0" || ok=1
    strings=$(x86_64-w64-mingw32-windres -i "$exe" -O rc |
        sed -n 's/^ *VALUE "\(FileVersion\|ProductVersion\)", "\(.*\)"$/\1=\2/p' | tr '\n' ' ')
    check "version strings" "$strings" "FileVersion=$version ProductVersion=$version " || ok=1
    return $ok
}

# FUSE is root's here. The share stops answering the program's own reads and writes of the
# message file, not the opens that wine's server makes for it (stalling_share.py says why).
window_answers_while_the_share_does_not() {
    if [ ! -w /dev/fuse ] || ! /usr/bin/python3 -c 'import fusepy' 2>/dev/null; then
        echo "    no FUSE here"
        return 2
    fi
    stalled_share_leaves_the_window_answering stalling "$patience"
}

# Started from a share, the image is copied into the paging file first, so that a server that
# stops answering cannot stop the window by paging its code in: the header's flag for it.
image_is_copied_to_the_paging_file_when_started_from_a_share() {
    local pe characteristics
    pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
    characteristics=$(od -An -tu2 -j$((pe + 22)) -N2 "$exe" | tr -d ' ')
    check "IMAGE_FILE_NET_RUN_FROM_SWAP" "$((characteristics & 0x0800))" 2048
}

typed_and_pasted_text_is_posted_exactly_and_an_empty_box_posts_nothing() {
    local dir window expected ok=0
    start_greeted "$patience" || return 1
    post_from "$window" "hello " $'\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x84\x96'
    wait_for "$patience" grep -q hello "$dir/Message.txt" || echo "    nothing was posted"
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
    local dir window
    start_greeted "$patience" || return 1
    click_at "$window" 508 24
    check_exit_status "exit status" 10 "$started" 0
}

start_up_without_the_file_shows_a_box_and_exits_with_one() { start_up_without_the_file "$patience" 0.3; }

# Notepad's "Unicode": Привет CR LF in UTF-16 after its byte-order mark.
start_up_on_a_utf16_file_shows_a_box_exits_with_one_and_leaves_it() {
    start_up_without_the_file "$patience" 0.3 '\xff\xfe\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04\r\x00\n\x00'
}

emblem_drags_the_window_with_either_button_and_nothing_else_does() { emblem_drags "$patience" 0.5; }

# Three single clicks on the up arrow and a click with a double-click there scroll alike: the
# double-click's second press scrolls, and its release does not scroll again.
arrows_scroll_one_line_per_press_double_clicks_included() {
    local dir window i left top bottom ok=0
    dir=$(new_directory)
    numbered_lines 30 >"$dir/Message.txt"
    start_varno "$dir"
    window=$(shown_window "$patience" "$started" Form1) || { echo "    no window"; return 1; }
    # Clicks go where the window stands once it has stopped moving, and the panel is taken as
    # it stands after them: a loaded machine may place, paint or scroll it late.
    settled_position_of "$window" >/dev/null
    bottom=$(settled_pixels "$window" 16 72 385 153)
    crop "$window" 16 72 385 153 "$work/bottom.png"
    for i in 1 2 3; do click_at "$window" 520 68; done  # imgUp
    wait_for "$patience" pixels_differ "$window" 16 72 385 153 "$bottom"
    settled_pixels "$window" 16 72 385 153 >/dev/null
    crop "$window" 16 72 385 153 "$work/singles.png"
    for i in $(seq 8); do click_at "$window" 520 88; done  # imgDown, back to the bottom
    settled_pixels "$window" 16 72 385 153 >/dev/null
    crop "$window" 16 72 385 153 "$work/back.png"
    click_at "$window" 520 68
    read -r left top < <(position_of "$window")
    xdotool mousemove $((left + 520)) $((top + 68)) click --repeat 2 --delay 100 1
    sleep "$click_gap"
    settled_pixels "$window" 16 72 385 153 >/dev/null
    crop "$window" 16 72 385 153 "$work/double.png"
    same() { compare -metric AE "$1" "$2" null: 2>&1; }
    [ "$(same "$work/bottom.png" "$work/singles.png")" != 0 ] ||
        { echo "    the single clicks scrolled nothing"; ok=1; }
    check "panel back at the bottom" "$(same "$work/bottom.png" "$work/back.png")" 0 || ok=1
    check "panel after a click and a double-click against three clicks" \
        "$(same "$work/singles.png" "$work/double.png")" 0 || ok=1
    kill "$started"
    return $ok
}

# post_reaches POSTER WHO TEXT READER OTHER START SECONDS: the WHO copy's window POSTER posts
# TEXT into $dir; then the panel of the OTHER copy's window READER, which polled the post and
# was scrolled to the bottom, must show just what a copy started afresh there with START shows
# (its window within SECONDS). The reader's panel stays in $work as OTHER-after.png.
post_reaches() {
    local poster=$1 who=$2 text=$3 reader=$4 other=$5 start=$6 seconds=$7 fresh fresh_window i
    local ok=0
    post_from "$poster" "$text"
    wait_for "$patience" grep -q "$text" "$dir/Message.txt" ||
        { echo "    the $who copy posted nothing"; ok=1; }
    sleep 0.5
    for i in $(seq 8); do click_at "$reader" 520 88; done  # imgDown
    crop "$reader" 16 72 385 153 "$work/$other-after.png"
    "$start" "$dir"
    fresh=$started
    fresh_window=$(shown_window "$seconds" "$fresh" Form1) ||
        { echo "    no fresh $other window"; return 1; }
    sleep 1
    crop "$fresh_window" 16 72 385 153 "$work/$other-fresh.png"
    kill "$fresh"
    check "$other panel against a fresh start" \
        "$(compare -metric AE "$work/$other-after.png" "$work/$other-fresh.png" null: 2>&1)" 0 ||
        ok=1
    return $ok
}

windows_and_linux_copies_each_show_the_others_post() {
    if [ -z "$linux_program" ]; then
        echo "    skipped: no Linux program given"
        return 2
    fi
    local dir windows linux w l ok=0
    dir=$(new_directory)
    numbered_lines 12 >"$dir/Message.txt"
    start_varno "$dir"
    windows=$started
    start_linux_varno "$dir"
    linux=$started
    w=$(shown_window "$patience" "$windows" Form1) || { echo "    no Windows window"; return 1; }
    l=$(shown_window "$patience" "$linux" Form1) || { echo "    no Linux window"; return 1; }
    # Both open centred, one over the other: one goes to the top-left corner, one to the
    # bottom-right, where a third window in the middle covers neither panel.
    press_drag "$w" 1 60 20 -350 -300 >/dev/null
    press_drag "$l" 1 60 20 360 310 >/dev/null
    crop "$w" 16 72 385 153 "$work/Windows-before.png"
    post_reaches "$l" Linux "from linux" "$w" Windows start_varno "$patience" || ok=1
    cmp -s "$work/Windows-before.png" "$work/Windows-after.png" &&
        { echo "    the Windows panel did not change"; ok=1; }
    post_reaches "$w" Windows "from windows" "$l" Linux start_linux_varno "$patience" || ok=1

    local expected
    expected=$( (numbered_lines 12; printf '\r\n\r\n___\r\n\r\nfrom linux\r\n\r\n'
        printf '\r\n\r\n___\r\n\r\nfrom windows\r\n\r\n') | hex)
    check "file" "$(hex <"$dir/Message.txt")" "$expected" || ok=1
    kill "$windows" "$linux"
    return $ok
}

still_here_at_the_end() { tail -c 20 "$1" 2>/dev/null | grep -q 'still here'; }

# hostile_case NAME MAKE [BETWEEN]: the program on the file that MAKE writes keeps answering
# clicks (a post lands whole) and stays under 256 MB; BETWEEN runs while it polls.
hostile_case() {
    local name=$1 make=$2 between=${3:-} dir window peak ok=0
    dir=$(new_directory)
    "$make" "$dir/Message.txt"
    start_varno "$dir"
    window=$(shown_window 60 "$started" Form1) || { echo "    $name: no window"; return 1; }
    sleep 1
    [ -n "$between" ] && "$between" "$dir/Message.txt"
    post_from "$window" "still here"
    wait_for "$patience" still_here_at_the_end "$dir/Message.txt" ||
        { echo "    $name: the post did not land"; ok=1; }
    local block=$'\r\n\r\n___\r\n\r\nstill here\r\n\r\n'
    check "$name: end of the file" "$(tail -c ${#block} "$dir/Message.txt" | hex)" \
        "$(printf '%s' "$block" | hex)" || ok=1
    has_window "$started" varno && { echo "    $name: a message box is shown"; ok=1; }
    peak=$(peak_mb "$started")
    echo "wine: $name: peak memory $peak MB"
    [ "$peak" -lt 256 ] || { echo "    $name: peak memory $peak MB, over 256 MB"; ok=1; }
    click_at "$window" 508 24
    check_exit_status "$name: exit status" 10 "$started" 0 || ok=1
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

for name in \
    window_is_borderless_centred_not_in_the_taskbar_with_its_icon_and_pictures \
    file_properties_name_the_build \
    image_is_copied_to_the_paging_file_when_started_from_a_share \
    typed_and_pasted_text_is_posted_exactly_and_an_empty_box_posts_nothing \
    click_on_exit_while_the_hint_slides_ends_with_status_zero \
    start_up_without_the_file_shows_a_box_and_exits_with_one \
    start_up_on_a_utf16_file_shows_a_box_exits_with_one_and_leaves_it \
    emblem_drags_the_window_with_either_button_and_nothing_else_does \
    arrows_scroll_one_line_per_press_double_clicks_included \
    windows_and_linux_copies_each_show_the_others_post \
    hostile_files_leave_it_answering_within_its_memory \
    window_answers_while_the_share_does_not; do
    run_case "$name"
done

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
