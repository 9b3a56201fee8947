# Two copies of the program on one folder post in turn, 50 posts in all; for each post, the
# time from the moment its block is in the file to the moment the other copy's panel changes
# because it read the block.
#
# Each panel is observed from outside, through the accessibility bus, as a screen reader
# observes it: every change of the panel's text is an event that carries the new text,
# time-stamped here on the clock of the file's modification time, which the system sets at the
# append (a few milliseconds coarse, never late, so a delay is if anything overstated).
#
# Each copy is at the bottom of the file when the other posts, so the other's block shows in
# its eleventh slot, and only its first line, which is empty. A blank slot alone would prove
# little, so the change must be exactly the panel that the new file gives at that offset; then
# the copy is scrolled down with its arrow until its panel shows the posted text, which proves
# that it holds the whole block. That also leaves it at the bottom for the next round.
import os
import statistics
import subprocess
import sys
import threading
import time

import pyatspi

POLL_PERIOD_MS = 100
AIM_MS = 10  # the median a change made on the same machine should reach the other copy in

directory, posts = sys.argv[1], int(sys.argv[2])
changes = []  # (time, pid, panel text) for each change of a panel
changed = threading.Condition()


def on_text_change(event):
    try:
        if event.source.name != "Сообщения":  # the panel's accessible name
            return
        pid = event.source.get_process_id()
        with changed:
            changes.append((time.time(), pid, str(event.any_data or "")))
            changed.notify_all()
    except Exception:  # a window that has just gone away
        pass


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=True, capture_output=True,
                          text=True).stdout.strip()


def start_copy(left):
    process = subprocess.Popen(["./varno"], cwd=directory, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    window = xdotool("search", "--sync", "--all", "--onlyvisible", "--pid", str(process.pid),
                     "--name", "^Form1$").splitlines()[0]
    xdotool("windowmove", "--sync", window, str(left), "100")
    return process, window


def file_lines(path):
    with open(path, "rb") as file:
        lines = file.read().decode("cp1251").split("\r\n")
    return lines[:-1] if lines and lines[-1] == "" else lines


def bottom_top(count):
    return max(0, count - 10)


def panel_at(lines, top):
    return "".join(line + "\n" for line in lines[top:top + 11])


def scroll_downs_to_bottom(top, count):
    # The arrow steps one line down, and from the threshold Count - 12 jumps to the bottom.
    steps = 0
    while top != bottom_top(count):
        top += 1
        if top > count - 12:
            top = bottom_top(count)
        steps += 1
    return steps


def wait_for(test, seconds):
    deadline = time.monotonic() + seconds
    with changed:
        while True:
            found = test()
            if found is not None:
                return found
            if not changed.wait(max(0.0, deadline - time.monotonic())):
                return test()


def drive(copies):
    delays = []
    path = os.path.join(directory, "Message.txt")
    for n in range(1, posts + 1):
        (poster, window), (reader, reader_window) = copies[n % 2], copies[1 - n % 2]
        text = f"post {n}"
        before = file_lines(path)
        size = os.stat(path).st_size
        with changed:
            seen = len(changes)
        xdotool("mousemove", "--window", window, "200", "300", "click", "1")
        xdotool("type", "--delay", "5", text)
        xdotool("mousemove", "--window", window, "508", "372", "click", "1")
        deadline = time.monotonic() + 10
        while os.stat(path).st_size == size:
            if time.monotonic() > deadline:
                print(f"{text}: nothing reached the file", file=sys.stderr)
                return delays, False
            time.sleep(0.001)
        appended_at = os.stat(path).st_mtime_ns / 1e9
        after = file_lines(path)

        def shown(pid, test, since):
            def found():
                for when, source, panel in changes[since:]:
                    if source == pid and when >= appended_at and test(panel):
                        return when, panel
                return None
            return found

        if wait_for(shown(poster.pid, lambda panel: text in panel.split("\n"), seen), 10) is None:
            print(f"{text}: the poster's panel never showed it", file=sys.stderr)
            return delays, False
        # The first change of the other panel after the append, whatever it shows.
        first = wait_for(shown(reader.pid, lambda panel: True, seen), 10)
        if first is None:
            print(f"{text}: the other panel never changed", file=sys.stderr)
            return delays, False
        read_at, panel = first
        top = bottom_top(len(before))
        if panel != panel_at(after, top):
            print(f"{text}: the other panel changed, but not to the new file's lines "
                  f"{top + 1} to {top + 11}: {panel!r}", file=sys.stderr)
            return delays, False
        delays.append((read_at - appended_at) * 1000)

        with changed:
            seen = len(changes)
        steps = scroll_downs_to_bottom(top, len(after))
        if steps:
            xdotool("mousemove", "--window", reader_window, "520", "88", "click", "--repeat",
                    str(steps), "--delay", "40", "1")
        bottom = panel_at(after, bottom_top(len(after)))
        if text not in bottom.split("\n"):
            print(f"{text}: the block is not at the bottom of the file", file=sys.stderr)
            return delays, False
        if steps and wait_for(shown(reader.pid, lambda shown_panel: shown_panel == bottom, seen),
                              10) is None:
            print(f"{text}: scrolled down, the other copy never showed it", file=sys.stderr)
            return delays, False
    return delays, True


def main():
    pyatspi.Registry.registerEventListener(on_text_change, "object:text-changed:insert")
    outcome = {}

    # The listener's loop runs from the start: the copies talk to it as soon as they open.
    def run():
        copies = []
        try:
            copies = [start_copy(40), start_copy(680)]
            time.sleep(1)  # both have read the file and started to poll
            outcome["result"] = drive(copies)
        finally:
            for process, _ in copies:
                process.terminate()
            pyatspi.Registry.stop()

    threading.Thread(target=run, daemon=True).start()
    pyatspi.Registry.start()
    delays, complete = outcome.get("result", ([], False))
    if not delays:
        print("no post was measured")
        return 1
    worst = max(delays)
    median = statistics.median(delays)
    print(f"visibility delay over {len(delays)} posts, each read whole by the other copy: "
          f"median {median:.1f} ms (aim {AIM_MS} ms), worst {worst:.1f} ms "
          f"(poll period {POLL_PERIOD_MS} ms, bound {2 * POLL_PERIOD_MS} ms)")
    print("delays ms: " + " ".join(f"{delay:.1f}" for delay in sorted(delays)))
    # The aim is a figure to report; the bound is what the poll's timer alone promises.
    return 0 if complete and worst <= 2 * POLL_PERIOD_MS else 1


sys.exit(main())
