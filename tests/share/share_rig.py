#!/usr/bin/env python3
"""The real-share rig of scripts/share-test: servers, guests, cases, figures, teardown.

Everything runs in a network namespace made for the run: a bridge with 10.77.17.1/24, one tap
per guest, no uplink and no default route. smbd (shares "leases" and "koplocks") and
ganesha.nfsd (NFSv4.1, export /nfs4) listen on the bridge's address only; each guest mounts
every share at boot, so one boot serves all cases. The guests are driven through a virtio
serial port: each command goes out as one line "ID COMMAND" and comes back as its output and
"@@rig-done ID STATUS"; every wait has a deadline, and a guest that misses one ends the run
with its name, the command and the end of its console.

To add a case: write a function `case_NAME(rig, share)` that runs commands through
`rig.guest_a`, `rig.guest_b` and `rig.server` (each a Machine: `run`, `start`, `finish`;
`share.dir_on(machine, case)` is the case's own program folder on that machine), records
figures with `rig.figure(share, case, name, value)` and checks with `rig.check(share, case,
name, ok, detail)`, and add it to SHORT_CASES or FULL_CASES. A check that a share cannot pass
by its nature (a lease that hides the server's own disk) is recorded with `expected=False`
rather than made to fail.
"""

import argparse
import contextlib
import json
import os
import re
import select
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

NETWORK = "10.77.17"
SERVER = f"{NETWORK}.1"
PASSWORD = "rig-only-password"
BLOCK_START = b"\r\n\r\n___\r\n\r\n"
BLOCK_END = b"\r\n\r\n"
BUSY = "занят"
# What a busy post says where one copy holds the lock and the file stands still.
HOLDER_LOST = "потерял связь"

# The servers' settings that the README gives the admin, so that a desktop which vanishes while
# it holds the post's lock stops the others' posts for a bounded time: smbd learns from TCP that
# the desktop is gone (keepalive after 10 s of quiet, then 3 probes 5 s apart; data unanswered
# for 30 s), and ganesha forgets an NFS client whose lease of 30 s ran out.
SAMBA_SOCKET_OPTIONS = ("TCP_NODELAY SO_KEEPALIVE TCP_KEEPIDLE=10 TCP_KEEPINTVL=5 TCP_KEEPCNT=3"
                        " TCP_USER_TIMEOUT=30000")
NFS_LEASE_SECONDS = 30
# How long the README says the others' posts are told busy at most after such a desktop
# vanished, on each kind of share: the server's bound (on NFS the lease and the server's look
# for lapsed ones, which comes every few seconds), a post's patience and a post's time.
VANISHED_HOLDER_BOUND = 45


class RigError(Exception):
    pass


def log(text):
    print(text, flush=True)


def ms(values):
    return None if not values else round(statistics.median(values), 1)


class Share:
    def __init__(self, name, kind, served, mount, note):
        self.name, self.kind, self.served, self.mount, self.note = name, kind, served, mount, note

    def dir_on(self, machine, case):
        return f"{self.served if machine.is_server else '/mnt/' + self.name}/{case}"


class Machine:
    """A place that runs shell commands: a guest over its port, or the server's namespace."""

    is_server = False

    def start(self, name, command):
        """Runs `command` in the background; `finish(name)` waits for it."""
        scratch = self.scratch
        self.run(f"( {command} ; echo $? >{scratch}/{name}.rc ) >{scratch}/{name}.out 2>&1 &"
                 f" echo $! >{scratch}/{name}.pid", 10)

    def wait_line(self, name, text, timeout):
        """Waits until the background job's output holds `text`, or the job ended."""
        scratch = self.scratch
        self.run(f"until grep -q {shlex.quote(text)} {scratch}/{name}.out 2>/dev/null ||"
                 f" [ -f {scratch}/{name}.rc ]; do sleep 0.01; done", timeout)

    def saw_line(self, name, text, seconds):
        """Whether the background job's output holds `text` within `seconds`, or before it
        ended: a line that a fault may keep from coming, for a check rather than the run's end."""
        scratch = self.scratch
        out = self.run(f"end=$(( $(date +%s) + {int(seconds)} ));"
                       f" until grep -q {shlex.quote(text)} {scratch}/{name}.out 2>/dev/null ||"
                       f" [ -f {scratch}/{name}.rc ] || [ $(date +%s) -ge $end ]; do sleep 0.01;"
                       f" done; grep -c {shlex.quote(text)} {scratch}/{name}.out || true",
                       seconds + 30)
        return out.strip().splitlines()[-1:] not in ([], ["0"])

    def finish(self, name, timeout):
        scratch = self.scratch
        out = self.run(f"until [ -f {scratch}/{name}.rc ]; do sleep 0.05; done;"
                       f" cat {scratch}/{name}.out; echo rc=$(cat {scratch}/{name}.rc);"
                       f" rm -f {scratch}/{name}.*", timeout)
        body, _, status = out.rstrip("\n").rpartition("rc=")
        return int(status), body


class Server(Machine):
    is_server = True

    def __init__(self, rig):
        self.name, self.rig = "server", rig
        self.scratch = os.path.join(rig.run_dir, "scratch")
        os.mkdir(self.scratch)

    def run(self, command, timeout, check=True):
        try:
            done = subprocess.run(self.rig.in_namespace("sh", "-c", command), capture_output=True,
                                  text=True, timeout=timeout)
        except subprocess.TimeoutExpired as late:
            raise RigError(f"the server did not finish `{command}` within {timeout} s") from late
        if check and done.returncode != 0:
            raise RigError(f"the server's `{command}` failed ({done.returncode}): "
                           f"{done.stdout}{done.stderr}")
        return done.stdout + done.stderr


class Guest(Machine):
    def __init__(self, rig, name, address, mac):
        self.rig, self.name, self.address = rig, name, address
        self.scratch = "/tmp"
        self.tap = f"tap{name}"
        self.console = os.path.join(rig.run_dir, f"console-{name}.log")
        self.socket_path = os.path.join(rig.run_dir, f"control-{name}.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.socket_path)
        self.listener.listen(1)
        self.mac, self.connection, self.pending, self.next_id = mac, None, b"", 0
        self.process = None
        self.memory, self.cpus = None, 1  # megabytes (None: as the round needs), processors

    def boot(self, accel):
        memory = self.memory or ("512" if self.rig.short is False else "256")
        command = [
            "qemu-system-x86_64", "-accel", accel, "-m", str(memory), "-smp", str(self.cpus),
            "-nodefaults",
            "-no-user-config", "-display", "none", "-no-reboot",
            "-kernel", self.rig.kernel, "-initrd", self.rig.initramfs,
            "-append", f"console=ttyS0 panic=-1 quiet rig.name={self.name}"
                       f" rig.address={self.address}/24",
            "-serial", f"file:{self.console}",
            "-netdev", f"tap,id=net,ifname={self.tap},script=no,downscript=no",
            "-device", f"virtio-net-pci,netdev=net,mac={self.mac}",
            "-device", "virtio-serial-pci",
            "-chardev", f"socket,id=control,path={self.socket_path}",
            "-device", "virtserialport,chardev=control,name=control",
        ]
        self.process = self.rig.spawn(self.rig.in_namespace(*command), f"qemu-{self.name}")
        self.listener.settimeout(10)
        try:
            self.connection, _ = self.listener.accept()
        except socket.timeout as late:
            raise RigError(f"QEMU for guest {self.name} never opened its control port") from late

    def wait_ready(self, timeout):
        self._read_until(re.compile(rb"@@rig-ready \S+\n"), timeout, "boot")

    def _read_until(self, pattern, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            found = pattern.search(self.pending)
            if found:
                before = self.pending[:found.start()]
                self.pending = self.pending[found.end():]
                return before, found
            left = deadline - time.monotonic()
            if left <= 0 or (self.process and self.process.poll() is not None):
                raise RigError(f"guest {self.name} did not finish `{what}` within {timeout} s;"
                               f" its console ends:\n{self.console_tail()}")
            ready, _, _ = select.select([self.connection], [], [], min(left, 1.0))
            if ready:
                data = self.connection.recv(65536)
                if not data:
                    raise RigError(f"guest {self.name} closed its control port during `{what}`")
                self.pending += data

    def run(self, command, timeout, check=True):
        self.next_id += 1
        ident = self.next_id
        if "\n" in command:
            raise RigError("a guest command is one line")
        self.connection.sendall(f"{ident} {command}\n".encode())
        out, found = self._read_until(re.compile(rb"@@rig-done %d (\d+)\n" % ident), timeout,
                                      command)
        status = int(found.group(1))
        text = out.decode(errors="replace")
        if check and status != 0:
            raise RigError(f"guest {self.name}: `{command}` failed ({status}): {text}")
        return text

    def console_tail(self):
        try:
            with open(self.console, errors="replace") as console:
                return "".join(console.readlines()[-15:])
        except OSError:
            return "(no console)"


class Rig:
    def __init__(self, options):
        self.short = options.short
        self.kernel, self.initramfs = options.kernel, options.initramfs
        self.probe, self.make_file = options.probe, options.make_file
        self.posts = options.posts
        self.namespace = f"varno-share-{os.getpid()}"
        self.run_dir = tempfile.mkdtemp(prefix=f"varno-share-{os.getpid()}-")
        self.processes = []  # (name, Popen), stopped in reverse order
        self.results = []
        self.namespace_made = False
        self.guests = []

    # -- plumbing ------------------------------------------------------------------------------
    def in_namespace(self, *command):
        return ["ip", "netns", "exec", self.namespace, *command]

    def spawn(self, command, name, own_session=True):
        log_file = open(os.path.join(self.run_dir, f"{name}.log"), "wb")
        # A session of its own: a server that signals its group reaches only itself. smbd
        # makes its own, and fails where it is already a session's leader.
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log_file,
                                   stderr=subprocess.STDOUT, start_new_session=own_session)
        self.processes.append((name, process))
        return process

    def host(self, *command, timeout=30):
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
        if done.returncode != 0:
            raise RigError(f"`{' '.join(command)}` failed: {done.stderr.strip()}")
        return done.stdout

    def teardown(self):
        for name, process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    log(f"{name} ignored SIGTERM for 5 s: killed")
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    process.wait(timeout=5)
        if self.namespace_made:
            # Anything still in the namespace is the run's own (a child a server left).
            left = subprocess.run(["ip", "netns", "pids", self.namespace], capture_output=True,
                                  text=True).stdout.split()
            for pid in left:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except ProcessLookupError:
                    pass
            subprocess.run(["ip", "netns", "delete", self.namespace], check=False)
        shutil.rmtree(self.run_dir, ignore_errors=True)

    def show_logs(self):
        if getattr(self, "smb_conf", None):
            # What smbd holds when a guest is stuck: opens, leases, byte-range locks.
            held = subprocess.run(["smbstatus", "-s", self.smb_conf, "-L", "-B"],
                                  capture_output=True, text=True, timeout=20)
            log("-- smbstatus:\n" + held.stdout[-3000:])
        for name in ("smbd.log", "samba/log.smbd", "ganesha.log", "ganesha/ganesha.log"):
            path = os.path.join(self.run_dir, name)
            if os.path.exists(path) and os.path.getsize(path):
                with open(path, errors="replace") as text:
                    log(f"-- the end of {name}:\n" + "".join(text.readlines()[-12:]))

    # -- namespace and servers -----------------------------------------------------------------
    def make_network(self):
        self.host("ip", "netns", "add", self.namespace)
        self.namespace_made = True
        ns = ["ip", "-n", self.namespace]
        self.host(*ns, "link", "set", "lo", "up")
        self.host(*ns, "link", "add", "rigbr", "type", "bridge")
        self.host(*ns, "address", "add", f"{SERVER}/24", "dev", "rigbr")
        self.host(*ns, "link", "set", "rigbr", "up")
        for guest in self.guests:
            self.host(*ns, "tuntap", "add", "dev", guest.tap, "mode", "tap")
            self.host(*ns, "link", "set", guest.tap, "master", "rigbr")
            self.host(*ns, "link", "set", guest.tap, "up")
        routes = self.host(*ns, "route", "show")
        if "default" in routes:
            raise RigError("the rig's namespace has a default route")

    def start_samba(self):
        folder = os.path.join(self.run_dir, "samba")
        for part in ("lock", "state", "cache", "private", "pid", "ncalrpc", "binddns"):
            os.makedirs(os.path.join(folder, part), exist_ok=True)
        conf = os.path.join(folder, "smb.conf")
        shares = "".join(
            f"[{share.name}]\n  path = {share.served}\n  read only = no\n{share.extra}"
            for share in self.shares if share.kind == "cifs")
        with open(conf, "w") as out:
            out.write(f"""[global]
  server role = standalone server
  disable netbios = yes
  smb ports = 445
  interfaces = {SERVER}/24
  bind interfaces only = yes
  lock directory = {folder}/lock
  state directory = {folder}/state
  cache directory = {folder}/cache
  private dir = {folder}/private
  pid directory = {folder}/pid
  ncalrpc dir = {folder}/ncalrpc
  binddns dir = {folder}/binddns
  passdb backend = tdbsam:{folder}/private/passdb.tdb
  log file = {folder}/log.smbd
  logging = file
  usershare path =
  load printers = no
  printcap name = /dev/null
  disable spoolss = yes
  smbd profiling level = on
  socket options = {SAMBA_SOCKET_OPTIONS}
{shares}""")
        self.smb_conf = conf
        subprocess.run(["smbpasswd", "-c", conf, "-s", "-a", "root"], check=True,
                       input=f"{PASSWORD}\n{PASSWORD}\n", text=True, capture_output=True)
        self.spawn(self.in_namespace("smbd", "--foreground", "-s", conf), "smbd", False)

    def start_ganesha(self):
        folder = os.path.join(self.run_dir, "ganesha")
        os.makedirs(os.path.join(folder, "recovery"), exist_ok=True)
        conf = os.path.join(folder, "ganesha.conf")
        exports = "".join(f"""EXPORT {{
  Export_Id = {number + 1}; Path = {share.served}; Pseudo = /{share.name};
  Access_Type = RW; Squash = No_Root_Squash; Protocols = 4; Transports = TCP; SecType = sys;
  Attr_Expiration_Time = 0;
  FSAL {{ Name = VFS; }}
}}
""" for number, share in enumerate(s for s in self.shares if s.kind == "nfs4"))
        # Ganesha 5 and later (Debian 13's) mark their threads as I/O flushers, which takes
        # CAP_SYS_RESOURCE, and stop where root lacks it (a container): the mark keeps memory
        # reclaim from waiting on the server's own writes, which a rig's few files never meet.
        # Ganesha 4 (Debian 12's) knows no such option and refuses the file for it.
        flusher = "\n  Allow_Set_Io_Flusher_Fail = true;" if ganesha_release() >= 5 else ""
        with open(conf, "w") as out:
            out.write(f"""NFS_CORE_PARAM {{
  Protocols = 4; Bind_addr = {SERVER}; NFS_Port = 2049; Enable_NLM = false;
  Enable_RQUOTA = false; Enable_UDP = false;{flusher}
}}
NFS_KRB5 {{ Active_krb5 = false; }}
NFSV4 {{
  Graceless = true; Only_Numeric_Owners = true; Minor_Versions = 1;
  Lease_Lifetime = {NFS_LEASE_SECONDS};
  RecoveryRoot = {folder}/recovery;
}}
LOG {{ Default_Log_Level = WARN; }}
{exports}""")
        self.spawn(self.in_namespace("ganesha.nfsd", "-F", "-f", conf, "-L",
                                     os.path.join(folder, "ganesha.log"),
                                     "-p", os.path.join(folder, "ganesha.pid")), "ganesha")

    def kill_server(self, share):
        """Kills the server of `share` at once, as a crash or a power cut does: the daemon and
        every process it forked, by their ids."""
        name = "smbd" if share.kind == "cifs" else "ganesha"
        process = [p for n, p in self.processes if n == name][-1]
        children = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as stat:
                        parent = int(stat.read().rpartition(")")[2].split()[1])
                except (OSError, IndexError, ValueError):
                    continue
                children.setdefault(parent, []).append(int(entry))
        doomed, index = [process.pid], 0
        while index < len(doomed):
            doomed += children.get(doomed[index], [])
            index += 1
        for pid in doomed:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        process.wait(timeout=10)
        self.processes = [(n, p) for n, p in self.processes if p is not process]

    def kill_session(self, guest):
        """Kills the smbd that serves `guest`'s SMB connection, as a crash of that process: the
        server goes on listening, and the guest's client connects again at once."""
        out = self.host(*self.in_namespace("ss", "-Htnp", "state", "established",
                                           f"( sport = :445 and dst {guest.address} )"))
        pids = {int(pid) for pid in re.findall(r"pid=(\d+)", out)}
        if not pids:
            raise RigError(f"no smbd serves guest {guest.name}: {out}")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def start_server(self, share):
        if share.kind == "cifs":
            self.start_samba()
            self.wait_for_port(445, 20)
        else:
            self.start_ganesha()
            self.wait_for_port(2049, 30)

    def wait_for_port(self, port, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            listening = self.host(*self.in_namespace("ss", "-Htln", f"sport = :{port}"))
            if listening.strip():
                return
            time.sleep(0.1)
        raise RigError(f"nothing listens on port {port} in the rig's namespace after {timeout} s")

    # -- guests --------------------------------------------------------------------------------
    def accelerator(self):
        # A device node alone proves nothing: a paravirtual kvm hangs its guests at boot.
        with open("/proc/cpuinfo") as cpuinfo:
            flags = re.search(r"^flags\s*:(.*)$", cpuinfo.read(), re.M)
        usable = flags and re.search(r"\b(vmx|svm)\b", flags.group(1))
        if usable and os.access("/dev/kvm", os.R_OK | os.W_OK):
            return "kvm"
        return "tcg"

    def boot_guests(self):
        accel = self.accelerator()
        for guest in self.guests:
            guest.boot(accel)
        for guest in self.guests:
            try:
                guest.wait_ready(60 if accel == "tcg" else 20)
            except RigError:
                if accel != "kvm":
                    raise
                log("KVM guests did not boot; the run goes on under TCG")
                for _, process in self.processes:
                    if process.args[-1:] != [] and "qemu-system-x86_64" in process.args:
                        process.kill()
                self.processes = [p for p in self.processes if "qemu" not in p[0]]
                accel = "tcg"
                for each in self.guests:
                    each.boot(accel)
                for each in self.guests:
                    each.wait_ready(60)
                break
        self.accel = accel
        for guest in self.guests:
            for share in self.shares:
                guest.run(f"mkdir -p /mnt/{share.name} && mount -t {share.kind}"
                          f" {share.mount} /mnt/{share.name}", 60)

    # -- results -------------------------------------------------------------------------------
    def check(self, share, case, name, ok, detail="", expected=True):
        self.results.append({"share": share.name, "case": case, "check": name, "ok": bool(ok),
                             "expected": expected, "detail": detail})
        mark = "ok" if ok else ("FAIL" if expected else "seen")
        log(f"  [{mark}] {share.name} {case}: {name}{' — ' + detail if detail else ''}")

    def figure(self, share, case, name, value):
        self.results.append({"share": share.name, "case": case, "figure": name, "value": value})
        log(f"  {share.name} {case}: {name} = {value}")

    def fresh_case(self, share, case, history=1024, last_line=None):
        """The case's own program folder with a history of `history` bytes, made on the server
        (as the bench's generator writes it) before any guest looks at it."""
        folder = share.dir_on(self.server, case)
        os.mkdir(folder)
        path = os.path.join(folder, "Message.txt")
        self.host(self.make_file, "messages", str(history), path, timeout=120)
        if last_line is not None:
            with open(path, "ab") as out:
                out.write(last_line.encode() + b"\r\n")
        return path

    def tap_bytes(self, guest):
        data = json.loads(self.host("ip", "-n", self.namespace, "-s", "-j", "link", "show",
                                    guest.tap))
        stats = data[0]["stats64"]
        return stats["rx"]["bytes"] + stats["tx"]["bytes"]

    def smb_counts(self, share):
        """How many SMB2 requests of each kind the server has answered so far."""
        if share.kind != "cifs":
            return {}
        out = self.host("smbstatus", "-s", self.smb_conf, "--profile")
        return {name: int(count) for name, count in
                re.findall(r"^(smb2_\w+)_count:\s*(\d+)", out, re.M)}

    def smb_requests(self, share, echoes=True):
        """Every SMB2 request the server has answered so far; without `echoes`, less the
        clients' keep-alives, which no poll sends."""
        return sum(count for name, count in self.smb_counts(share).items()
                   if echoes or name != "smb2_keepalive")


def parse_blocks(data, history):
    """The posts in a message file after its history, and the bytes that are no whole post."""
    posts, torn = [], 0
    rest = data[history:]
    ended = False  # whether a whole block ends just before `rest`
    while rest:
        # A late block that ends a few bytes into the next one leaves that one whole where
        # those bytes were the same line ends: it begins in the closing line ends before it.
        shared = [k for k in (2, 4) if ended and rest.startswith(BLOCK_START[k:])]
        if shared:
            rest = BLOCK_START[:shared[0]] + rest
        ended = False
        if not rest.startswith(BLOCK_START):
            cut = rest.find(BLOCK_START, 1)
            torn += 1
            rest = rest[cut:] if cut >= 0 else b""
            continue
        end = rest.find(BLOCK_END, len(BLOCK_START))
        if end < 0:
            torn += 1
            break
        text = rest[len(BLOCK_START):end]
        # "TAG N", and where the probe pads its texts to another length, a word of z's after.
        if not re.fullmatch(rb"[a-z]+ \d+( z+)?", text):
            torn += 1
        else:
            posts.append(" ".join(text.decode().split()[:2]))
            ended = True
        rest = rest[end + len(BLOCK_END):]
    return posts, torn


# -- cases ---------------------------------------------------------------------------------------
def case_loss(rig, share):
    """Two guests and the server post at once, each with polls running; nothing is lost."""
    count = rig.posts or (20 if rig.short else 300)
    path = rig.fresh_case(share, "loss")
    history = os.path.getsize(path)
    posters = [(rig.guest_a, "guesta"), (rig.guest_b, "guestb"), (rig.server, "server")]
    started = time.monotonic()
    for machine, tag in posters:
        # A post on the server's own disk takes a tenth of a guest's: paced, it spans theirs.
        pause = 20 if machine.is_server else 0
        machine.start("loss", f"share_probe posts {share.dir_on(machine, 'loss')} {count} {tag}"
                              f" {pause}")
    reports = {}
    for machine, tag in posters:
        status, out = machine.finish("loss", 60 + count)
        reports[tag] = out.strip().splitlines()[-1] if out.strip() else ""
        rig.check(share, "loss", f"{tag} posted all {count}", status == 0, reports[tag])
    rig.figure(share, "loss", "seconds for 3 x posts", round(time.monotonic() - started, 1))
    with open(path, "rb") as message_file:
        posts, torn = parse_blocks(message_file.read(), history)
    found = {tag: [int(text.split()[1]) for text in posts if text.split()[0] == tag]
             for _, tag in posters}

    def intact(tags):
        missing = {tag: len(set(range(1, count + 1)) - set(found[tag])) for tag in tags}
        doubled = sum(len(found[tag]) - len(set(found[tag])) for tag in tags)
        disorder = sum(1 for tag in tags for a, b in zip(found[tag], found[tag][1:]) if b < a)
        detail = (f"missing {', '.join(f'{tag} {n}' for tag, n in missing.items())};"
                  f" doubled {doubled}, out of order {disorder}")
        return sum(missing.values()) == doubled == disorder == 0, sum(missing.values()), detail

    ok, lost, detail = intact(["guesta", "guestb"])
    rig.check(share, "loss", "the guests' posts once, whole, in order", ok,
              f"{detail}; {len(posts)} of {3 * count} posts found, {torn} torn blocks")
    # Where a lease keeps the server's own locks from the clients, its poster can lose.
    ok, server_lost, detail = intact(["server"])
    rig.check(share, "loss", "the server's own posts once, whole, in order", ok and torn == 0,
              f"{detail}; {torn} torn blocks", share.server_locks_seen)
    rig.figure(share, "loss", "posts lost (guests, server)", f"{lost}, {server_lost}")
    rig.figure(share, "loss", "torn blocks", torn)


def hold_and_post(rig, share, case, holder, poster):
    """`holder` takes the lock for 4 s; `poster` posts meanwhile and must wait, then hear busy."""
    holder.start("hold", f"share_probe hold {share.dir_on(holder, case)} 4")
    holder.wait_line("hold", "held", 30)
    started = time.monotonic()
    out = poster.run(f"share_probe post {share.dir_on(poster, case)} 'from {poster.name}'", 30,
                     check=False)
    elapsed = time.monotonic() - started
    status, held = holder.finish("hold", 30)
    took = re.search(r"ms (\d+)", out)
    waited = int(took.group(1)) if took else -1
    busy = out.startswith("failed") and BUSY in out and waited >= 1900
    return busy, waited, elapsed, out.strip(), held


def ganesha_release():
    """The major release of the installed nfs-ganesha: 4 on Debian 12, 6 on Debian 13."""
    version = subprocess.run(["ganesha.nfsd", "-v"], capture_output=True, text=True).stdout
    major = re.search(r"Release = V(\d+)", version)
    return int(major.group(1)) if major else 0


def case_lock(rig, share):
    rig.fresh_case(share, "lock")
    # Ganesha 5 and later answer a client's lock that meets one taken on the server's own disk
    # with an I/O error at once, where 4 denies it: the post fails and says so, with no wait
    # and no busy report.
    server_lock_waited = share.server_locks_seen and not (
        share.kind == "nfs4" and ganesha_release() >= 5)
    pairs = [(rig.guest_a, rig.guest_b, True), (rig.server, rig.guest_a, server_lock_waited),
             (rig.guest_a, rig.server, share.server_locks_seen)]
    for holder, poster, expected in pairs:
        busy, waited, _, out, _ = hold_and_post(rig, share, "lock", holder, poster)
        rig.check(share, "lock", f"held in {holder.name}: {poster.name}'s post waits, then busy",
                  busy, f"post took {waited} ms: {out[:60]}", expected)


def case_rotation(rig, share):
    """A holds the lock, B's post waits; A renames the file away and makes a new one, lets go:
    B's post lands in the new file only."""
    rig.fresh_case(share, "rotation")
    a, b = rig.guest_a, rig.guest_b
    a.start("hold", f"share_probe hold {share.dir_on(a, 'rotation')} 1.0 Message.archive.txt")
    a.wait_line("hold", "held", 30)
    out = b.run(f"share_probe post {share.dir_on(b, 'rotation')} 'after rotation'", 30,
                check=False)
    status, held = a.finish("hold", 30)
    folder = share.dir_on(rig.server, "rotation")
    with open(os.path.join(folder, "Message.txt"), "rb") as new:
        in_new = new.read().count(b"\r\nafter rotation\r\n")
    with open(os.path.join(folder, "Message.archive.txt"), "rb") as archive:
        in_archive = archive.read().count(b"\r\nafter rotation\r\n")
    rig.check(share, "rotation", "the post lands in the new file only",
              status == 0 and out.startswith("posted") and in_new == 1 and in_archive == 0,
              f"new file {in_new}, archive {in_archive}; {out.strip()[:60]}")


def ping_pong(rig, share, case, pinger, answerer, answer, rounds, timeout, history=1024,
              push=False):
    rig.fresh_case(share, case, history, last_line="edit 000000")
    probe = "share_probe --push" if push else "share_probe"
    answerer.start("answer", f"{probe} answer {share.dir_on(answerer, case)} {rounds}"
                             f" {timeout} {answer}")
    out = pinger.run(f"{probe} ping {share.dir_on(pinger, case)} {rounds} {timeout}"
                     f" {answer}", rounds * (timeout + 5) + 30, check=False)
    _, answered = answerer.finish("answer", timeout + 30)
    trips = {int(k): (float(r), float(p)) for k, r, p in
             re.findall(r"round (\d+) rtt_ms ([\d.]+) post_ms ([\d.]+)", out)}
    answers = {int(k): float(t) for k, t in re.findall(r"round (\d+) answer_ms ([\d.]+)",
                                                       answered)}
    return trips, answers, out


def case_visibility(rig, share):
    """A post by one guest in the other's poll, and one made on the server's own disk in a
    guest's. Each figure is half a round trip in the pinging side's own clock, less the time
    both posts took."""
    rounds = 10
    trips, answers, _ = ping_pong(rig, share, "visible", rig.guest_a, rig.guest_b, "post",
                                  rounds, 10)
    one_way = [(r - p - answers[k]) / 2 for k, (r, p) in trips.items() if k in answers]
    rig.check(share, "visible", "guest to guest, every round seen", len(one_way) == rounds,
              f"{len(one_way)} of {rounds}")
    rig.figure(share, "visible", "guest to guest ms, median", ms(one_way))
    rig.figure(share, "visible", "guest to guest ms, worst", max(one_way, default=None))
    share.post_visibility = ms(one_way)
    trips, answers, out = ping_pong(rig, share, "server-visible", rig.server, rig.guest_a,
                                    "post", 3, 10 if rig.short else 40)
    one_way = [(r - p - answers[k]) / 2 for k, (r, p) in trips.items() if k in answers]
    rig.check(share, "server-visible", "server and guest see each other's posts",
              len(one_way) == 3, out.strip().splitlines()[-1] if out.strip() else "",
              share.server_locks_seen)
    rig.figure(share, "server-visible", "server to guest ms, median", ms(one_way))


def case_edits(rig, share):
    """A same-size rewrite, and an edit with growth, by the other guest: when each shows. The
    ping there is a post, whose one-way time comes from the visibility case."""
    for answer in ("rewrite", "grow"):
        trips, answers, out = ping_pong(rig, share, answer, rig.guest_a, rig.guest_b, answer,
                                        5, 20)
        shown = [r - p - answers[k] - (share.post_visibility or 0)
                 for k, (r, p) in trips.items() if k in answers]
        rig.check(share, answer, f"a {answer} by the other guest shows", len(shown) == 5,
                  out.strip().splitlines()[-1] if out.strip() else "")
        rig.figure(share, answer, f"{answer} shown after ms, median", ms(shown))


def case_cost(rig, share):
    """What the poll costs the share: what a start-up on a history written a moment ago reads,
    requests and bytes per idle poll, and the bytes that one foreign post brings, at each history
    size. The counters are read while the probe polls and nothing else runs on that guest; the
    guest's quiet traffic is taken off."""
    a, b = rig.guest_a, rig.guest_b
    seconds = 5
    for size, label in ((1024, "1 KB"), (16 << 20, "16 MB"), (64 << 20, "64 MB")):
        case = f"cost-{size}"
        rig.fresh_case(share, case, size)
        folder = share.dir_on(a, case)

        def counted(during):
            started, starting = rig.tap_bytes(a), time.monotonic()
            a.start("idle", f"share_probe idle {folder} {seconds}")
            a.wait_line("idle", "polling", 300)
            taps, requests, since = rig.tap_bytes(a), rig.smb_requests(share), time.monotonic()
            # The start-up on a history written a moment ago, its second look included.
            start_up_taps = taps - started - rig.quiet_rate * (since - starting)
            during()
            status, out = a.finish("idle", seconds + 60)
            taps = rig.tap_bytes(a) - taps - rig.quiet_rate * (time.monotonic() - since)
            requests = rig.smb_requests(share) - requests
            found = re.search(r"polls (\d+) changed (\d+) read (-?\d+)", out)
            start_up = re.search(r"start-up read (-?\d+)", out)
            if status != 0 or not found or not start_up:
                raise RigError(f"guest a's idle polls on {share.name} failed: {out}")
            return (taps, requests, int(found.group(1)), int(found.group(2)), int(found.group(3)),
                    int(start_up.group(1)), start_up_taps)

        taps, requests, polls, _, _, start_up_read, start_up_taps = counted(lambda: None)
        rig.figure(share, case, f"bytes a start-up read, {label}", start_up_read)
        rig.figure(share, case, f"bytes a start-up cost on the tap, {label}", round(start_up_taps))
        rig.figure(share, case, f"bytes per idle poll, {label}", round(taps / polls))
        if share.kind == "cifs":
            rig.figure(share, case, f"SMB requests per idle poll, {label}",
                       round(requests / polls, 2))

        def foreign_post():
            time.sleep(1)
            b.run(f"share_probe post {share.dir_on(b, case)} 'foreign post'", 60)

        more, _, more_polls, changed, read, _, _ = counted(foreign_post)
        rig.check(share, case, f"a foreign post reaches the poll, {label}", changed >= 1,
                  f"{changed} polls changed the panel")
        rig.figure(share, case, f"bytes for one foreign post, {label}",
                   round(more - taps / polls * more_polls))
        rig.figure(share, case, f"bytes the polls read after it, {label}", read)


def quiet_requests(rig, share):
    """The SMB requests the server answers over 1.8 s of a quiet spell, keep-alives apart, and
    their kinds: from 2.5 s on, past the close that the client defers by a second after the
    last read, and the second smbd's counters lag; well before the slow beat's read, 10 s
    after the last."""
    time.sleep(2.5)
    before = rig.smb_counts(share)
    time.sleep(1.8)
    after = rig.smb_counts(share)
    grown = {name[5:]: count - before.get(name, 0) for name, count in after.items()
             if name != "smb2_keepalive" and count != before.get(name, 0)}
    return sum(grown.values()), ", ".join(f"{name} {count}" for name, count in grown.items())


def counts_at(out, line):
    """The tick counts the probe printed with the first line that begins with `line`."""
    found = re.search(rf"^{line} ticks (\d+) reads (\d+) held (\d+) skipped (\d+)", out, re.M)
    return [int(value) for value in found.groups()] if found else None


def case_push(rig, share):
    """A post reaches a guest whose window waits for the server's change notice, and that guest
    asks the server nothing while it waits; where the share sends no notices (NFS), the watch
    gives up, says why, and the poll brings the post as ever. The listener is the program's
    window's controller. On SMB the server (on `leases`), or the smbd serving the listener (on
    `koplocks`), is killed while the watch stands: the watch falls, every tick of the window
    reads (or waits for the read out) while it is down, it stands again once the server answers,
    the guest is quiet again, and the post after that comes through a notice. The probe says
    "listening" where its last two ticks asked nothing, so that its next read, at the slow beat,
    lies beyond the quiet spell counted here."""
    a, b = rig.guest_a, rig.guest_b
    # The whole server on one share's round, the listener's own smbd on the other's: after a
    # restart the first read waits until the client connects again, which hides whether the
    # ticks would read; with one session's smbd gone the client connects again at once, and
    # every tick reads while the watch is down.
    whole = share.name == "leases"
    rig.fresh_case(share, "push")
    text = "push post"
    a.start("listen", f"share_probe --push listen {share.dir_on(a, 'push')} 120 '{text}'")
    a.wait_line("listen", "listening", 60)
    if share.kind == "cifs":
        idle, kinds = quiet_requests(rig, share)
        rig.check(share, "push", "no SMB request from the listening guest for 1.8 s",
                  idle == 0, f"{idle} requests{': ' + kinds if kinds else ''}")
        restarted = time.monotonic()
        if whole:
            rig.kill_server(share)
        else:
            rig.kill_session(a)
        fell = a.saw_line("listen", "not standing", 20)
        if whole:
            rig.start_server(share)
        if fell:
            a.saw_line("listen", "listening again", 60)
        rig.figure(share, "push", "seconds from the kill to listening again",
                   round(time.monotonic() - restarted, 1))
        idle, kinds = quiet_requests(rig, share)
        rig.check(share, "push", "standing again, no SMB request for 1.8 s", idle == 0,
                  f"{idle} requests{': ' + kinds if kinds else ''}")
    b.run(f"share_probe post {share.dir_on(b, 'push')} '{text}'", 60)
    status, out = a.finish("listen", 150)
    lines = out.strip().splitlines()
    last = lines[-1] if lines else ""
    rig.check(share, "push", "the post shows in the listening guest",
              status == 0 and last.startswith("shown"), last)
    if share.kind != "cifs":
        gave_up = re.search(r"gave up: (.*)", out)
        rig.check(share, "push", "the watch gives up and says why", gave_up,
                  gave_up.group(1)[:70] if gave_up else out[:70])
        return
    rig.check(share, "push", "the watch stands", "gave up" not in out and
              re.search(r"^standing", out, re.M), lines[0] if lines else "")
    heard = out[out.find("listening"):]
    fell = counts_at(heard, "not standing")
    # The first "standing" after the fall is the watch's return.
    stood = counts_at(heard[heard.find("not standing"):], "standing") if fell else None
    rig.check(share, "push", "the watch falls at the kill and stands again",
              fell and stood, f"fell at tick {fell and fell[0]}, stood at {stood and stood[0]}")
    if fell and stood:
        ticks, reads, held, skipped = (after - before for after, before in zip(stood, fell))
        # With the whole server gone, the read that the fall itself brought may be the one that
        # waits until the client connects again (a read relative to the held folder does): then
        # every tick after the fall waited for it.
        rig.check(share, "push", "while it is down, every tick reads or waits for the read out",
                  skipped == 0 and (reads >= 5 or (whole and (reads >= 1 or held == ticks))),
                  f"{ticks} ticks: {reads} read, {held} waited, {skipped} asked nothing")
    rig.check(share, "push", "the post after that comes through a notice",
              " by notice " in last, last)
    if rig.short:
        return
    # What an idle desktop with push costs the server, and how soon a post shows with it.
    seconds = 20
    case = "push-idle"
    rig.fresh_case(share, case)
    a.start("idle", f"share_probe --push idle {share.dir_on(a, case)} {seconds}")
    a.wait_line("idle", "polling", 300)
    taps, counts, since = rig.tap_bytes(a), rig.smb_counts(share), time.monotonic()
    status, out = a.finish("idle", seconds + 60)
    elapsed = time.monotonic() - since
    taps = rig.tap_bytes(a) - taps - rig.quiet_rate * elapsed
    grown = {name[5:]: count - counts.get(name, 0) for name, count in
             rig.smb_counts(share).items() if count != counts.get(name, 0)}
    requests = sum(grown.values())
    rig.check(share, case, "the idle polls ran", status == 0,
              out.strip().splitlines()[-1] if out.strip() else "")
    rig.figure(share, case, "SMB requests per idle second, push", round(requests / elapsed, 2))
    rig.figure(share, case, "SMB requests while idle, by kind",
               ", ".join(f"{name} {count}" for name, count in sorted(grown.items())))
    rig.figure(share, case, "bytes per idle second, push", round(taps / elapsed))
    trips, answers, _ = ping_pong(rig, share, "push-visible", a, b, "post", 10, 10, push=True)
    one_way = [(r - p - answers[k]) / 2 for k, (r, p) in trips.items() if k in answers]
    rig.check(share, "push-visible", "guest to guest with push, every round seen",
              len(one_way) == 10, f"{len(one_way)} of 10")
    rig.figure(share, "push-visible", "guest to guest ms with push, median", ms(one_way))
    rig.figure(share, "push-visible", "guest to guest ms with push, worst",
               max(one_way, default=None))


def case_folder(rig, share):
    """The program's folder renamed away on the server and another put in its place: a guest
    whose reads open the file relative to the folder they hold (SMB) shows the new folder's
    file, as a read by the path does; the client sends each open by the whole path, so the
    held folder never leads into the one renamed away, where a line is added meanwhile."""
    if share.kind != "cifs":
        return
    a = rig.guest_a
    path = rig.fresh_case(share, "folder")
    folder = os.path.dirname(path)
    text = "in the new folder"
    a.start("listen", f"share_probe --push listen {share.dir_on(a, 'folder')} 60 '{text}'")
    a.wait_line("listen", "listening", 60)
    os.rename(folder, folder + ".old")
    with open(os.path.join(folder + ".old", "Message.txt"), "ab") as old:
        old.write(b"in the old folder\r\n")
    time.sleep(1.5)  # a notice of the old folder's change, and its read, come meanwhile
    os.mkdir(folder)
    with open(path, "wb") as new:
        new.write(f"{text}\r\n".encode())
    status, out = a.finish("listen", 120)
    last = out.strip().splitlines()[-1] if out.strip() else ""
    rig.check(share, "folder", "the new folder's file shows, read through the held folder",
              status == 0 and "shown" in last, last)


def measure_quiet(rig):
    """The guest's traffic with no poll at all (the clients' own keep-alives), taken off the
    poll's figures."""
    before = rig.tap_bytes(rig.guest_a)
    time.sleep(5)
    rig.quiet_rate = (rig.tap_bytes(rig.guest_a) - before) / 5


def outcomes_of(out):
    """What each post was told, from share_probe faults: {N: posted|failed|never}, and the
    line with the longest calls."""
    told = {}
    for number, later, outcome in re.findall(r"^post (\d+) (later )?(posted|failed|unknown)",
                                              out, re.M):
        if outcome != "unknown":
            told[int(number)] = outcome
        else:
            told.setdefault(int(number), "never")
    longest = re.search(r"poll_ms ([\d.]+) post_ms ([\d.]+) check_ms ([\d.]+) lock_ms ([\d.]+)",
                        out)
    return told, longest


def hold_outcomes_to_file(rig, share, case, path, history, outputs, torn_allowed=False):
    """Every post's reported outcome against the file: one told as posted is in it once and
    whole, one told as failed is not in it at all. Figures: the longest PollFile and
    PostMessageText each poster met, and how many outcomes came late."""
    with open(path, "rb") as message_file:
        posts, torn = parse_blocks(message_file.read(), history)
    counts = {}
    for text in posts:
        counts[text] = counts.get(text, 0) + 1
    lost, doubled, ghosts, never, late, total = [], [], [], 0, 0, 0
    for tag, out in outputs.items():
        told, longest = outcomes_of(out)
        # A block that its copy appended again after a late write came over it lands after
        # its later ones.
        numbers = [int(text.split()[1]) for text in posts if text.split()[0] == tag]
        rig.figure(share, case, f"{tag}: posts found out of order",
                   sum(1 for a, b in zip(numbers, numbers[1:]) if b < a))
        late += len(re.findall(r"^post \d+ unknown", out, re.M))
        for number, outcome in told.items():
            total += 1
            seen = counts.get(f"{tag} {number}", 0)
            if outcome == "posted" and seen != 1:
                (lost if seen == 0 else doubled).append(f"{tag} {number}")
            elif outcome == "failed" and seen != 0:
                ghosts.append(f"{tag} {number}")
            elif outcome == "never":
                never += 1
        if longest:
            rig.figure(share, case, f"{tag}: longest PollFile ms", round(float(longest[1])))
            rig.figure(share, case, f"{tag}: longest PostMessageText ms",
                       round(float(longest[2])))
            rig.figure(share, case, f"{tag}: longest CheckPendingPost ms",
                       round(float(longest[3])))
            rig.figure(share, case, f"{tag}: longest lock held ms", round(float(longest[4])))
            busy = len(re.findall(r"^post \d+ failed .*" + BUSY, out, re.M))
            rig.figure(share, case, f"{tag}: posts told busy", busy)
            rig.figure(share, case, f"{tag}: posts told failed",
                       sum(1 for outcome in told.values() if outcome == "failed"))
        else:
            rig.check(share, case, f"{tag} ran to its end", False, out[-300:])
    rig.check(share, case, "every post told as posted is in the file once, whole",
              not lost and not doubled,
              f"{total} posts; lost {lost[:6]}, doubled {doubled[:6]}")
    rig.check(share, case, "every post told as failed is not in the file", not ghosts,
              f"in the file though told failed: {ghosts[:6]}")
    if torn_allowed:
        rig.figure(share, case, "torn blocks", torn)
    else:
        rig.check(share, case, "no torn block", torn == 0, f"{torn} torn blocks")
    rig.figure(share, case, "outcomes: posts, told later, never known",
               f"{total}, {late}, {never}")


def held_post(rig, share, case, where, tag, pad):
    """Guest A takes the lock and is held for 3 s (`where`: once it learned the file's end, or
    in the write call itself) while the server is killed; the server's own copy posts
    meanwhile, into the end A asked for; the server comes back and A goes on. A's texts are
    `tag` N and `pad` letters, the server's "server N". Gives each copy's output."""
    path = rig.fresh_case(share, case)
    history = os.path.getsize(path)
    a, server = rig.guest_a, rig.server
    a.start(case, f"share_probe faults {share.dir_on(a, case)} {tag} 20 1000 3000 {where} {pad}")
    a.wait_line(case, "holding", 60)
    rig.kill_server(share)
    # Long enough after A's write for the server's copy to look again, with room for a slow
    # machine's reconnect.
    server.start(case, f"share_probe faults {share.dir_on(server, case)} server 28 300")
    # Back only after A's hold: its call waits in the client for the server.
    time.sleep(6)
    rig.start_server(share)
    outputs = {}
    for machine, name in ((a, tag), (server, "server")):
        status, outputs[name] = machine.finish(case, 120)
        rig.check(share, case, f"{name}'s probe ran", status == 0, outputs[name][-200:])
    return path, history, outputs


def case_forced(rig, share):
    """A post that learned the end under a lock the server has since forgotten, with a text
    longer than the server's posts it would cover: it asks the end again before its write and
    posts under a fresh lock, so that nothing is written late. Every post's reported outcome
    must be the file's, nothing torn, and nothing put back (found out of order)."""
    if not share.server_locks_seen:
        return  # where the server's own locks are not seen, its posts have no rule to keep
    case = "forced"
    path, history, outputs = held_post(rig, share, case, "end", "guesta", 24)
    hold_outcomes_to_file(rig, share, case, path, history, outputs)
    for tag in outputs:
        disorder = [entry["value"] for entry in rig.results
                    if entry.get("share") == share.name and entry.get("case") == case
                    and entry.get("figure") == f"{tag}: posts found out of order"]
        rig.check(share, case, f"{tag}: nothing written late, nothing put back",
                  disorder == [0], f"posts found out of order: {disorder}")


def case_late(rig, share):
    """A write on its way when the server went: the client sends it, once the server is back,
    to the end it knew, over the server's posts. With A's text shorter than, as long as and
    longer than the posts it covers, every post told as saved is in the file once afterwards
    (the server's copy appends those covered again); a late write of another length leaves
    the bytes it tore, counted."""
    if not share.server_locks_seen:
        return
    for case, tag, pad in (("late-shorter", "g", 0), ("late-same", "guesta", 0),
                           ("late-longer", "guesta", 24)):
        path, history, outputs = held_post(rig, share, case, "write", tag, pad)
        hold_outcomes_to_file(rig, share, case, path, history, outputs, torn_allowed=True)


def case_restart(rig, share):
    """The server killed while both guests and its own copy post and poll, back after 5 s."""
    case = "restart"
    path = rig.fresh_case(share, case)
    history = os.path.getsize(path)
    posters = [(rig.guest_a, "guesta"), (rig.guest_b, "guestb")]
    if share.server_locks_seen:
        posters.append((rig.server, "server"))
    for machine, tag in posters:
        machine.start(case, f"share_probe faults {share.dir_on(machine, case)} {tag} 30 300")
    time.sleep(6)
    rig.kill_server(share)
    time.sleep(5)
    rig.start_server(share)
    outputs = {}
    for machine, tag in posters:
        status, outputs[tag] = machine.finish(case, 240)
        rig.check(share, case, f"{tag}'s probe ran", status == 0, outputs[tag][-200:])
    hold_outcomes_to_file(rig, share, case, path, history, outputs)


def case_linkdown(rig, share):
    """Guest A's link down for 5 s while both guests post and poll: how long A's calls were
    blocked, and every outcome against the file."""
    case = "linkdown"
    path = rig.fresh_case(share, case)
    history = os.path.getsize(path)
    posters = [(rig.guest_a, "guesta"), (rig.guest_b, "guestb")]
    for machine, tag in posters:
        machine.start(case, f"share_probe faults {share.dir_on(machine, case)} {tag} 30 300")
    time.sleep(6)
    rig.host("ip", "-n", rig.namespace, "link", "set", rig.guest_a.tap, "down")
    time.sleep(5)
    rig.host("ip", "-n", rig.namespace, "link", "set", rig.guest_a.tap, "up")
    outputs = {}
    for machine, tag in posters:
        status, outputs[tag] = machine.finish(case, 240)
        rig.check(share, case, f"{tag}'s probe ran", status == 0, outputs[tag][-200:])
    hold_outcomes_to_file(rig, share, case, path, history, outputs)


def slow_link(rig, guest, delay_ms):
    """Puts `delay_ms` (and a tenth of it as jitter) on each direction of `guest`'s link: its
    tap on a bridge of its own with a vde hub, whose wirefilter passes on to a tap on the rig's
    bridge. Gives what undoes it."""
    ns = ["ip", "-n", rig.namespace]
    near, far, bridge = f"sn{guest.name}", f"sf{guest.name}", f"sb{guest.name}"
    folder = os.path.join(rig.run_dir, f"vde-{guest.name}")
    rig.host(*ns, "link", "add", bridge, "type", "bridge")
    rig.host(*ns, "link", "set", bridge, "up")
    for tap, master in ((near, bridge), (far, "rigbr")):
        rig.host(*ns, "tuntap", "add", "dev", tap, "mode", "tap")
        rig.host(*ns, "link", "set", tap, "master", master)
        rig.host(*ns, "link", "set", tap, "up")
    rig.host(*ns, "link", "set", guest.tap, "master", bridge)
    pidfile = os.path.join(rig.run_dir, f"vde-{guest.name}.pid")
    rig.host(*rig.in_namespace("vde_switch", "--daemon", "--hub", "--tap", near, "--sock",
                               folder, "--pidfile", pidfile))
    # wirefilter reads commands from its input, and ends at its end: a sleep keeps it open.
    rig.spawn(rig.in_namespace("sh", "-c", f"sleep infinity | wirefilter -v"
                               f" {shlex.quote(folder)}:tap://{far}"
                               f" -d {delay_ms}+{delay_ms // 10}"), f"wirefilter-{guest.name}")

    def undo():
        rig.host(*ns, "link", "set", guest.tap, "master", "rigbr")
        with open(pidfile) as pid:
            try:
                os.kill(int(pid.read()), signal.SIGTERM)
            except (ProcessLookupError, ValueError):
                pass
        name = f"wirefilter-{guest.name}"
        for each, process in [p for p in rig.processes if p[0] == name]:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(timeout=10)
        rig.processes = [p for p in rig.processes if p[0] != name]
        for device in (near, far, bridge):
            rig.host(*ns, "link", "delete", device)
    return undo


def case_slow(rig, share):
    """Guest A's link at 200 ms each way while both guests post and poll: how long A holds the
    lock, how long its calls take, and whether B's posts are told busy."""
    case = "slow"
    path = rig.fresh_case(share, case)
    history = os.path.getsize(path)
    undo = slow_link(rig, rig.guest_a, 200)
    try:
        posters = [(rig.guest_a, "guesta"), (rig.guest_b, "guestb")]
        for machine, tag in posters:
            machine.start(case, f"share_probe faults {share.dir_on(machine, case)} {tag} 30 500")
        outputs = {}
        for machine, tag in posters:
            status, outputs[tag] = machine.finish(case, 300)
            rig.check(share, case, f"{tag}'s probe ran", status == 0, outputs[tag][-200:])
    finally:
        undo()
    hold_outcomes_to_file(rig, share, case, path, history, outputs)


def post_until_through(directory, text, scratch, name, limit):
    """A shell line that posts `text` again and again, as a user does after each "busy", until
    a post goes through or `limit` seconds pass; it prints every try's outcome, then "through"
    or "never through", and "ms T", the time it took in the machine's own clock."""
    tries = f"{scratch}/{name}.tries"
    return (f"start=$(share_probe clock); : >{tries}; result='never through'; while :; do"
            f" if share_probe post {directory} {shlex.quote(text)} >>{tries} 2>&1; then"
            f" result=through; break; fi;"
            f" [ $(( ($(share_probe clock) - start) / 1000000000 )) -ge {limit} ] && break;"
            f" done; cat {tries}; echo \"$result\";"
            f" echo \"ms $(( ($(share_probe clock) - start) / 1000000 ))\"")


def case_vanish(rig, share):
    """Guest A takes the post's lock on every share and vanishes for good: its link goes down
    and stays down, as a laptop's does when its lid closes in the middle of a post. Guest B, and
    the server's own copy where its locks are seen, post again and again as a user does after
    each "busy": how long from the vanishing until a post goes through, against the bound the
    README gives with the servers' settings (SAMBA_SOCKET_OPTIONS, NFS_LEASE_SECONDS), and what
    each busy post said meanwhile. One vanishing serves every share, as A's one link carries all
    its mounts; A's link comes back only once every share's posts went through or gave up, and
    the mounts are then made to answer again for the cases after this one."""
    if share is not rig.shares[0]:
        return
    case = "vanish"
    a, b = rig.guest_a, rig.guest_b
    paths = {each.name: rig.fresh_case(each, case) for each in rig.shares}
    limit = VANISHED_HOLDER_BOUND + 60
    # B's window polls all along, as the office's do: with the file open elsewhere, A's client
    # gets no lease or oplock that caches writes, and sends its lock to the server. Alone with
    # the file, it would keep the lock to itself, and the server would hand the file on a few
    # seconds after its break to A went unanswered.
    for each in rig.shares:
        # exec: each job's id is its probe's own, for the kill at the end.
        b.start(f"poll-{each.name}", f"exec share_probe idle {each.dir_on(b, case)} {limit * 3}")
    for each in rig.shares:
        b.wait_line(f"poll-{each.name}", "polling", 60)
        a.start(f"hold-{each.name}", f"exec share_probe hold {each.dir_on(a, case)} 3600")
    for each in rig.shares:
        a.wait_line(f"hold-{each.name}", "held", 30)
        # A line added without the lock, by B, as an office's writes come all the time: it
        # breaks any lease of A's that caches reads. Where A still held one at the vanishing, the
        # first post's lock would break it, and smbd would end A's connection within about a
        # second of the break going unacknowledged (seen in this rig): the case is the worst one,
        # where the server has nothing to tell the vanished desktop.
        b.run(f"printf 'written by hand\\r\\n' >>{each.dir_on(b, case)}/Message.txt", 30)
    time.sleep(1)
    rig.host("ip", "-n", rig.namespace, "link", "set", a.tap, "down")
    vanished = time.monotonic()
    posters = []
    for each in rig.shares:
        for machine in [b] + ([rig.server] if each.server_locks_seen else []):
            name = f"vanish-{each.name}"
            text = f"{machine.name} {len(posters) + 1}"
            machine.start(name, post_until_through(each.dir_on(machine, case), text,
                                                   machine.scratch, name, limit))
            # The tries began at most this long after the vanishing.
            posters.append((each, machine, name, text, time.monotonic() - vanished))
    outputs = [(each, machine, text, late, machine.finish(name, limit + 60))
               for each, machine, name, text, late in posters]
    rig.host("ip", "-n", rig.namespace, "link", "set", a.tap, "up")
    for each in rig.shares:
        for machine, job in ((a, f"hold-{each.name}"), (b, f"poll-{each.name}")):
            machine.run(f"kill $(cat {machine.scratch}/{job}.pid); rm -f {machine.scratch}/{job}.*",
                        10, check=False)
    for each, machine, text, late, (status, out) in outputs:
        found = re.search(r"^ms (\d+)", out, re.M)
        seconds = round(late + int(found.group(1)) / 1000, 1) if found else None
        through = status == 0 and re.search(r"^through$", out, re.M)
        busy = re.findall(r"^failed .*", out, re.M)
        told_lost = [line for line in busy if HOLDER_LOST in line]
        with open(paths[each.name], "rb") as message_file:
            landed = message_file.read().count(f"\r\n{text}\r\n".encode())
        who = "guest b" if machine is b else "the server"
        rig.figure(each, case, f"{who}: seconds told busy after the holder vanished", seconds)
        rig.figure(each, case, f"{who}: posts told busy", len(busy))
        rig.check(each, case, f"{who}'s post goes through within {VANISHED_HOLDER_BOUND} s",
                  through and seconds is not None and seconds <= VANISHED_HOLDER_BOUND
                  and landed == 1,
                  f"after {seconds} s, {len(busy)} busy, in the file {landed} times")
        rig.check(each, case, f"{who}: every busy post says the holder may have lost its link",
                  len(told_lost) == len(busy),
                  f"{len(told_lost)} of {len(busy)}; {(busy or [''])[0][-90:]}")
    # The cases after this one need A's mounts: a read on each makes its client connect again
    # (SMB) or take up its lapsed lease (NFS).
    for each in rig.shares:
        out = a.run(f"timeout 100 cat {each.dir_on(a, case)}/Message.txt >/dev/null && echo back",
                    120, check=False)
        if "back" not in out:
            log(f"  guest a's {each.name} mount did not answer after the vanishing: {out[-200:]}")


SHORT_CASES = [case_loss, case_lock, case_rotation, case_forced, case_push]
FULL_CASES = SHORT_CASES + [case_late, case_visibility, case_edits, case_cost, case_restart, case_linkdown,
                            case_slow, case_folder, case_vanish]


FAULTS = {"forced": "server killed, a guest held between the end and the write",
          "late-shorter": "server killed, a shorter write on its way",
          "late-same": "server killed, a write as long on its way",
          "late-longer": "server killed, a longer write on its way",
          "restart": "server killed, back after 5 s", "linkdown": "guest A's link down 5 s",
          "slow": "guest A's link 200 ms each way"}


def fault_table(rig):
    """Fault x longest blocked call x outcomes, one row a share and fault, from the figures."""
    rows = {}
    for entry in rig.results:
        if "figure" in entry and entry["case"] in FAULTS:
            rows.setdefault((entry["case"], entry["share"]), {})[entry["figure"]] = entry["value"]
    if not rows:
        return
    log("\n== faults: the longest call that blocked, and every post's outcome against the file")
    log(f"{'fault':52} {'share':9} {'PollFile ms':>11} {'PostMessageText ms':>18}"
        f" {'lock held ms':>12} {'told busy':>9}  posts, told later, never known; checks")
    for (case, share), figures in sorted(rows.items()):
        def most(suffix):
            values = [v for k, v in figures.items() if k.endswith(suffix)]
            return max(values) if values else ""
        checks = [e for e in rig.results if "check" in e and e["case"] == case and
                  e["share"] == share]
        passed = sum(1 for e in checks if e["ok"])
        log(f"{FAULTS[case]:52} {share:9} {most('longest PollFile ms'):>11}"
            f" {most('longest PostMessageText ms'):>18} {most('longest lock held ms'):>12}"
            f" {most('posts told busy'):>9}  {figures.get('outcomes: posts, told later, never known', '')};"
            f" {passed} of {len(checks)} ok")


def run_facts():
    """What a reader of the figures needs to check them: the tree they are of, when, and on what
    machine; the cores are those this run may use (taskset), not all the machine has."""
    tree = os.path.dirname(os.path.abspath(__file__))

    def git(*arguments):
        done = subprocess.run(["git", "-C", tree, *arguments], capture_output=True, text=True)
        return done.stdout.strip() if done.returncode == 0 else ""

    commit = git("rev-parse", "--short=12", "HEAD") or "unknown"
    if git("status", "--porcelain", "--untracked-files=no"):
        commit += " with changes not committed"
    model = ""
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {"commit": commit, "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            "cores": len(os.sched_getaffinity(0)), "processor": model}


def summary(rig, started, facts, figures_path):
    log("\n== share-test summary")
    log(f"{'share':10} {'case':16} {'result':8} what")
    for entry in rig.results:
        if "check" in entry:
            mark = "ok" if entry["ok"] else ("FAIL" if entry["expected"] else "seen")
            log(f"{entry['share']:10} {entry['case']:16} {mark:8} {entry['check']}:"
                f" {entry['detail']}")
    for entry in rig.results:
        if "figure" in entry:
            log(f"{entry['share']:10} {entry['case']:16} {'figure':8} {entry['figure']}:"
                f" {entry['value']}")
    fault_table(rig)
    elapsed = round(time.monotonic() - started, 1)
    failed = [e for e in rig.results if "check" in e and e["expected"] and not e["ok"]]
    log(f"accelerator {rig.accel}, {elapsed} s; {len(failed)} checks failed")
    with open(figures_path + ".part", "w") as out:
        json.dump({"round": "short" if rig.short else "full", **facts,
                   "accelerator": rig.accel, "seconds": elapsed, "results": rig.results}, out,
                  indent=1, ensure_ascii=False)
    os.replace(figures_path + ".part", figures_path)
    log(f"figures: {figures_path}")
    return 1 if failed else 0


def stop_on_signals(name):
    """A signal that ends the run goes through the teardown, as any other way out."""
    def stop(signum, _frame):
        raise SystemExit(f"{name} stopped by signal {signum}")

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, stop)


@contextlib.contextmanager
def torn_down(rig, name):
    """Tears the rig down however the run ends; a RigError ends it with the servers' logs."""
    try:
        yield
    except RigError as failure:
        log(f"{name} failed: {failure}")
        rig.show_logs()
    finally:
        rig.teardown()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--only", help="a comma-separated list of cases")
    parser.add_argument("--posts", type=int, help="posts per poster in the loss case")
    for name in ("--kernel", "--initramfs", "--probe", "--make-file", "--figures"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    known = [name[5:] for name in globals() if name.startswith("case_")]
    for name in (options.only or "").split(",") if options.only else []:
        if name not in known:
            parser.error(f"no case {name}; the cases: {', '.join(known)}")
    started = time.monotonic()
    # Taken now: the tree may change while the run goes on.
    facts = run_facts()
    stop_on_signals("share-test")
    rig = Rig(options)
    rig.accel = "none"
    shares_dir = os.path.join(rig.run_dir, "shares")
    cifs = f"-o username=root,password={PASSWORD},vers=3.0"
    rig.shares = [
        Share("leases", "cifs", f"{shares_dir}/leases", f"{cifs} //{SERVER}/leases",
              "SMB, leases (the default)"),
        # A connection of its own, as a second server's share has: the fate of the other
        # share's connection (smbd ends one whose client no longer acknowledges what it sends)
        # is then never this one's.
        Share("koplocks", "cifs", f"{shares_dir}/koplocks",
              f"{cifs},nosharesock //{SERVER}/koplocks",
              "SMB, kernel oplocks = yes"),
        Share("nfs4", "nfs4", f"{shares_dir}/nfs4",
              f"-o vers=4.1,addr={SERVER} {SERVER}:/nfs4", "NFSv4.1"),
    ]
    for share in rig.shares:
        os.makedirs(share.served)
        share.extra = "  kernel oplocks = yes\n" if share.name == "koplocks" else ""
        # A lease lets a client keep what the server's own disk does from it.
        share.server_locks_seen = share.name != "leases"
        share.post_visibility = None
    status = 1
    with torn_down(rig, "share-test"):
        rig.server = Server(rig)
        rig.guest_a = Guest(rig, "a", f"{NETWORK}.11", "52:54:00:17:00:11")
        rig.guest_b = Guest(rig, "b", f"{NETWORK}.12", "52:54:00:17:00:12")
        rig.guests = [rig.guest_a, rig.guest_b]
        # The probe runs on the server as it runs in the guests.
        os.environ["PATH"] = os.path.dirname(os.path.abspath(options.probe)) + ":" + \
            os.environ["PATH"]
        rig.make_network()
        rig.start_samba()
        rig.start_ganesha()
        rig.wait_for_port(445, 20)
        rig.wait_for_port(2049, 30)
        log(f"servers up after {time.monotonic() - started:.1f} s")
        rig.boot_guests()
        log(f"guests up ({rig.accel}), every share mounted, after"
            f" {time.monotonic() - started:.1f} s")
        cases = SHORT_CASES if rig.short else FULL_CASES
        if options.only:
            cases = [globals()["case_" + name] for name in options.only.split(",")]
        if case_cost in cases or (case_push in cases and not rig.short):
            measure_quiet(rig)
        for case in cases:
            for share in rig.shares:
                log(f"-- {case.__name__[5:]} on {share.name}")
                case(rig, share)
        status = summary(rig, started, facts, options.figures)
    return status


if __name__ == "__main__":
    sys.exit(main())
