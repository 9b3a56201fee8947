#!/usr/bin/env python3
"""The scale run of scripts/share-scale: many desktops on one Message.txt of one Samba share.

The servers, the namespace and the guests are share_rig.py's. Each guest mounts the share once
per desktop (`vers=3.0,nosharesock`, so that each desktop has its own connection and its own
smbd, as separate machines have) and runs its desktops in one probe process, one thread per
desktop (`share_probe desktops`). For each mode (push: the watch and its slow beat; poll: every
tick reads, as before push) and each N, spread evenly over the guests, on a fresh folder:

- the morning start: every desktop starts up at once on a history of --history bytes made a
  moment before (so within the hour of a post): the bytes on the guests' taps until all are up;
- the idle desktops: over --idle seconds, smbd's SMB2 requests and the taps' bytes per desktop
  per second (the keep-alives of the mounts not in use taken off), smbd's CPU in cores, and
  the server's time per CREATE;
- one post by a desktop of its own in the first guest, started up before the idle spell: the
  bytes until every desktop showed it, and when each did (and with push, when its notice came), set against the host's clock through each guest's offset (taken as the
  middle of the quickest of five round trips; its half-width is printed as the error).

Every desktop's tick rate over its polling, and the figures, go to --figures as JSON.
"""

import argparse
import json
import os
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import post_trace  # noqa: E402
import share_rig  # noqa: E402
from share_rig import NETWORK, PASSWORD, SERVER, Guest, Server, Share, log  # noqa: E402

SHARE = "koplocks"
DESKTOPS_PER_GUEST = 50


def smbd_cpu_seconds(rig):
    """The CPU time of every smbd in the rig's namespace so far."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    pids = rig.host("ip", "netns", "pids", rig.namespace).split()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                line = stat.read()
        except OSError:
            continue
        name = line[line.index("(") + 1:line.rindex(")")]
        if name.startswith("smbd"):
            fields = line[line.rindex(")") + 2:].split()
            total += int(fields[11]) + int(fields[12])
    return total / ticks


def profile(rig):
    """smbd's counters: every request less keep-alives, keep-alives, CREATEs and their time."""
    out = rig.host("smbstatus", "-s", rig.smb_conf, "--profile")
    counts = {name: int(value) for name, value in
              re.findall(r"^(smb2_\w+?)_(?:count):\s*(\d+)", out, re.M)}
    times = {name: int(value) for name, value in
             re.findall(r"^(smb2_\w+?)_time:\s*(\d+)", out, re.M)}
    echoes = counts.get("smb2_keepalive", 0)
    return {"requests": sum(counts.values()) - echoes, "echoes": echoes,
            "creates": counts.get("smb2_create", 0), "create_us": times.get("smb2_create", 0)}


def taps(rig):
    return sum(rig.tap_bytes(guest) for guest in rig.guests)


def clock_offset(guest):
    """The guest's realtime clock less the host's, in ns, and the half-width of that guess."""
    best = None
    for _ in range(5):
        sent = time.time_ns()
        out = guest.run("share_probe clock", 30)
        back = time.time_ns()
        offset = int(out.strip().splitlines()[-1]) - (sent + back) // 2
        if best is None or back - sent < best[1]:
            best = (offset, back - sent)
    return best[0], best[1] // 2


def spread(count, guests):
    each, extra = divmod(count, len(guests))
    return [each + (1 if number < extra else 0) for number in range(len(guests))]


def run_one(rig, share, number, mode, count, options, quiet):
    """One N in one mode, on a folder of its own."""
    case = f"{number}-{mode}-{count}"
    text = f"scale post {case}"
    made = rig.fresh_case(share, case, options.history)
    shares = spread(count, rig.guests)
    probe = "share_probe --trace --push" if mode == "push" else "share_probe --trace"
    seconds = options.idle + 120
    figures = {"mode": mode, "desktops": count, "history": options.history}
    before = taps(rig)
    started = time.monotonic()
    for guest, many in zip(rig.guests, shares):
        if many:
            guest.start("desktops", f"{probe} desktops /mnt {many} {case} {seconds} '{text}'")
    for guest, many in zip(rig.guests, shares):
        if many:
            guest.wait_line("desktops", "started", 900)
    figures["morning start seconds"] = round(time.monotonic() - started, 1)
    figures["morning start bytes"] = taps(rig) - before
    figures["morning start histories per desktop"] = round(
        figures["morning start bytes"] / count / options.history, 2)
    # The poster is a desktop of its own, up before the idle spell and told when to post.
    poster, go = rig.guests[0], f"/tmp/go-{case}"
    poster.start("poster", f"share_probe --trace send /mnt/d0/{case} '{text}' {go}")
    for guest, many in zip(rig.guests, shares):
        if many:
            guest.wait_line("desktops", "polling", 300)
    poster.wait_line("poster", "ready", 300)
    unused = len(rig.guests) * rig.mounts_per_guest - count
    time.sleep(1.5)  # smbd's counters run about a second late
    bytes0, counters0, cpu0, since = taps(rig), profile(rig), smbd_cpu_seconds(rig), \
        time.monotonic()
    time.sleep(options.idle)
    bytes1, counters1, cpu1 = taps(rig), profile(rig), smbd_cpu_seconds(rig)
    elapsed = time.monotonic() - since
    requests = counters1["requests"] - counters0["requests"]
    echoes = counters1["echoes"] - counters0["echoes"]
    idle_bytes = bytes1 - bytes0 - quiet["bytes"] * unused * elapsed
    figures["idle requests per desktop per second"] = round(requests / count / elapsed, 3)
    figures["idle keep-alives per desktop per second"] = round(
        max(0, echoes - quiet["echoes"] * unused * elapsed) / count / elapsed, 3)
    figures["idle bytes per desktop per second"] = round(idle_bytes / count / elapsed)
    figures["idle smbd cores"] = round((cpu1 - cpu0) / elapsed, 3)
    creates = counters1["creates"] - counters0["creates"]
    figures["server ms per open"] = (
        round((counters1["create_us"] - counters0["create_us"]) / creates / 1000, 2)
        if creates else None)
    idle_rate = (bytes1 - bytes0) / elapsed
    old_size = os.path.getsize(made)
    sampler = post_trace.CpuSampler([guest.process.pid for guest in rig.guests])
    sampler.start()
    before = taps(rig)
    posted = time.monotonic()
    poster.run(f"touch {go}", 30)
    status, out = poster.finish("poster", 120)
    posted_at = re.search(r"at_ns (\d+)", out)
    if status != 0 or not posted_at:
        sampler.stop()
        raise share_rig.RigError(f"the post of {case} failed: {out.strip()[-200:]}")
    pressed = int(posted_at.group(1)) - rig.offsets[0][0]
    took = re.search(r"posted ms ([\d.]+)", out)
    figures["poster"] = dict(post_trace.poster_story(
        post_trace.calls_by_desktop(out).get(0, []),
        lambda ns: (ns - rig.offsets[0][0] - pressed) / 1e6),
        done=float(took.group(1)) if took else None)
    shown, noticed, ticks, stories = [], [], [], []
    for number, (guest, many) in enumerate(zip(rig.guests, shares)):
        if not many:
            continue
        status, out = guest.finish("desktops", seconds + 120)
        calls = post_trace.calls_by_desktop(out)

        def to_ms(ns, offset=rig.offsets[number][0]):
            return (ns - offset - pressed) / 1e6

        for desktop, t, _, s, ns, news in re.findall(
                r"desktop (\d+) ticks (\d+) reads (\d+) seconds ([\d.]+) shown_ns (-?\d+)"
                r" noticed_ns (-?\d+)", out):
            ticks.append(int(t) / float(s) if float(s) > 0 else 0)
            for at, into in ((ns, shown), (news, noticed)):
                if int(at) >= 0:
                    into.append(to_ms(int(at)))
            story = post_trace.desktop_story(
                post_trace.reads_of(calls.get(int(desktop), []), to_ms), old_size,
                to_ms(int(news)) if int(news) >= 0 else None,
                to_ms(int(ns)) if int(ns) >= 0 else None)
            story["guest"] = guest.name
            stories.append(story)
        rig.check(share, case, f"guest {guest.name}: every desktop started and ended",
                  status == 0, out.strip().splitlines()[-1] if out.strip() else "")
    sampler.stop()
    spent = time.monotonic() - posted
    figures["where the time went"] = post_trace.summary(stories)
    figures["busy while the post went round"] = sampler.busy(
        pressed, pressed + int(max(shown, default=0) * 1e6))

    figures["post bytes per desktop"] = round((taps(rig) - before - idle_rate * spent) / count)
    figures["desktops that showed the post"] = len(shown)
    figures["post shown ms, median"] = round(statistics.median(shown), 1) if shown else None
    figures["post shown ms, worst"] = round(max(shown), 1) if shown else None
    figures["post noticed ms, median"] = round(statistics.median(noticed), 1) if noticed else None
    figures["post noticed ms, worst"] = round(max(noticed), 1) if noticed else None
    figures["clock error ms"] = round(max(error for _, error in rig.offsets) / 1e6, 1)
    figures["ticks per second, slowest desktop"] = round(min(ticks), 2) if ticks else None
    figures["ticks per second, median desktop"] = round(statistics.median(ticks), 2) \
        if ticks else None
    rig.check(share, case, "every desktop showed the post", len(shown) == count,
              f"{len(shown)} of {count}")
    for name, value in figures.items():
        rig.figure(share, case, name, value)
    figures["desktops' stories"] = stories
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", default="push:25,push:100,push:200,poll:25,poll:100,poll:200")
    parser.add_argument("--idle", type=float, default=20)
    parser.add_argument("--history", type=int, default=4 << 20)
    parser.add_argument("--guests", type=int, default=0)
    for name in ("--kernel", "--initramfs", "--probe", "--make-file", "--figures"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    try:
        plan = [(mode, int(count)) for mode, _, count in
                (each.partition(":") for each in options.runs.split(","))]
    except ValueError:
        parser.error("--runs is a list of MODE:N")
    if any(mode not in ("push", "poll") or count < 1 for mode, count in plan):
        parser.error("each run is push:N or poll:N, N at least 1")
    most = max(count for _, count in plan)
    guests = options.guests or max(1, -(-most // DESKTOPS_PER_GUEST))

    share_rig.stop_on_signals("share-scale")
    started = time.monotonic()
    rig = share_rig.Rig(argparse.Namespace(short=False, kernel=options.kernel,
                                           initramfs=options.initramfs, probe=options.probe,
                                           make_file=options.make_file, posts=None))
    rig.accel = "none"
    served = os.path.join(rig.run_dir, "shares", SHARE)
    os.makedirs(served)
    share = Share(SHARE, "cifs", served, "", "SMB, kernel oplocks = yes")
    share.extra = "  kernel oplocks = yes\n"
    rig.shares = [share]
    status = 1
    with share_rig.torn_down(rig, "share-scale"):
        rig.server = Server(rig)
        rig.guests = [Guest(rig, chr(ord("a") + number), f"{NETWORK}.{11 + number}",
                            f"52:54:00:17:00:{11 + number:02x}") for number in range(guests)]
        # Room for 50 desktops' histories and probes; a guest of a desktop or two needs less,
        # so that a run of one desktop to a guest fits sixteen guests into the machine.
        memory = 1536 if -(-most // guests) > 2 else 768
        for guest in rig.guests:
            guest.memory, guest.cpus = memory, 4
        os.environ["PATH"] = os.path.dirname(os.path.abspath(options.probe)) + ":" + \
            os.environ["PATH"]
        rig.make_network()
        rig.start_samba()
        rig.wait_for_port(445, 20)
        accel = rig.accelerator()
        for guest in rig.guests:
            guest.boot(accel)
        for guest in rig.guests:
            guest.wait_ready(180)
        rig.accel = accel
        # Desktop 0 of the first guest is the poster's own mount, in no desktop's count.
        rig.mounts_per_guest = -(-most // guests)
        for number, guest in enumerate(rig.guests):
            first = 0 if number == 0 else 1
            guest.run(f"for k in $(seq {first} {rig.mounts_per_guest}); do mkdir -p /mnt/d$k &&"
                      f" mount -t cifs -o username=root,password={PASSWORD},vers=3.0,nosharesock"
                      f" //{SERVER}/{SHARE} /mnt/d$k || exit 1; done", 900)
        log(f"{guests} guests ({accel}), {guests * rig.mounts_per_guest} mounts, after"
            f" {time.monotonic() - started:.1f} s")
        rig.offsets = [clock_offset(guest) for guest in rig.guests]
        # What the mounts cost with no desktop on them, per mount and second: keep-alives.
        mounts = len(rig.guests) * rig.mounts_per_guest + 1
        bytes0, counters0, since = taps(rig), profile(rig), time.monotonic()
        time.sleep(10)
        elapsed = time.monotonic() - since
        quiet = {"bytes": (taps(rig) - bytes0) / mounts / elapsed,
                 "echoes": (profile(rig)["echoes"] - counters0["echoes"]) / mounts / elapsed}
        runs = []
        for number, (mode, count) in enumerate(plan, 1):
            log(f"-- {mode}, {count} desktops")
            runs.append(run_one(rig, share, number, mode, count, options, quiet))
        elapsed = round(time.monotonic() - started, 1)
        failed = [e for e in rig.results if "check" in e and not e["ok"]]
        log(f"accelerator {rig.accel}, {elapsed} s; {len(failed)} checks failed")
        with open(options.figures + ".part", "w") as out:
            json.dump({"accelerator": rig.accel, "seconds": elapsed, "runs": runs,
                       "results": rig.results}, out, indent=1, ensure_ascii=False)
        os.replace(options.figures + ".part", options.figures)
        log(f"figures: {options.figures}")
        status = 1 if failed else 0
    return status


if __name__ == "__main__":
    sys.exit(main())
