# shellcheck shell=bash
# One X session for a script or a test: Xvfb on a display number it picks itself, openbox on
# it, and DISPLAY set for what the script starts there. Both end when the script exits, after
# the script's own EXIT trap (set that before start_x_session), so its programs go first.
#   source scripts/lib/x_session.sh
#   start_x_session WIDTHxHEIGHTxDEPTH [OPENBOX_CONFIG]

# wait_for SECONDS COMMAND...: polls until COMMAND succeeds, or fails after SECONDS.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

x_session_has_window_manager() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

end_x_session() {
    [ -n "${x_session_previous_exit:-}" ] && eval "$x_session_previous_exit"
    local i
    # The window manager before the server it runs on.
    for ((i = ${#x_session_pids[@]} - 1; i >= 0; i--)); do
        kill "${x_session_pids[i]}" 2>/dev/null || true
        wait "${x_session_pids[i]}" 2>/dev/null || true
    done
    rm -rf "$x_session_dir"
}

start_x_session() {
    local screen=$1 config=${2:-}
    x_session_dir=$(mktemp -d)
    x_session_pids=()
    # The EXIT trap already set, taken apart from trap's own quoting, runs first in ours.
    eval "set -- $(trap -p EXIT)"
    x_session_previous_exit=${3:-}
    trap end_x_session EXIT
    # An interrupted script ends through its EXIT trap too.
    trap 'exit 129' HUP
    trap 'exit 130' INT
    trap 'exit 143' TERM

    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$x_session_dir/display" \
        2>"$x_session_dir/xvfb.log" &
    x_session_pids+=($!)
    if ! wait_for 20 test -s "$x_session_dir/display"; then
        echo "Xvfb did not start:" >&2
        cat "$x_session_dir/xvfb.log" >&2
        return 1
    fi
    DISPLAY=":$(head -1 "$x_session_dir/display")"
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM

    # Its log and its session files go with the session, not into the caller's ~/.cache.
    XDG_CACHE_HOME="$x_session_dir" openbox ${config:+--config-file "$config"} \
        >"$x_session_dir/openbox.log" 2>&1 &
    x_session_pids+=($!)
    if ! wait_for 20 x_session_has_window_manager; then
        echo "openbox did not start:" >&2
        cat "$x_session_dir/openbox.log" >&2
        return 1
    fi
}
