# shellcheck shell=bash
# What a running copy of the program costs, read from /proc, and where its window is; for the
# scripts that measure the real program (bench-window, bench-storm).
#   source scripts/lib/program_figures.sh

# CPU seconds that the processes have used so far, together, from every thread's schedstat:
# nanoseconds, where utime and stime count whole 10 ms ticks, too coarse for an idle window.
cpu_seconds_of() {
    local pid
    for pid in "$@"; do cat /proc/"$pid"/task/*/schedstat 2>/dev/null || true; done |
        awk '{ sum += $1 } END { printf "%.9f\n", sum / 1e9 }'
}
now() { date +%s.%N; }
main_window_of() {
    xdotool search --all --onlyvisible --pid "$1" --name '^Form1$' 2>/dev/null | head -1
}
has_main_window() { [ -n "$(main_window_of "$1")" ]; }
