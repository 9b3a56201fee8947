#!/usr/bin/env bash
# What the scripts set up before they build: the packages said to be each preset's build
# needs cover what its build really uses; need_packages names what it installs and why and
# waits for another apt's locks (against apt's own locks in a scratch apt state, with no
# network); and scripts/run by a user who cannot write the checkout builds where deploy would
# and starts the program there.
# Usage: setup_scripts_test.sh BUILD_DIR VERSION
set -uo pipefail
source "$(dirname "$0")/lib/deploy_checks.sh"
source "$repo/scripts/lib/packages.sh"

# --- each preset's packages, against the files its configured build uses: the compiler, Ninja,
# and every include folder and library under /usr in its compile and link lines, each owned by
# a package that the listed ones bring in (they or what they depend on). The release preset is
# taken as the scripts build it, the program without the benchmarks that it adds where Google
# Benchmark happens to be installed.
covers_its_build() {
    local preset=$1 tree="$work/preset-$1" listed
    (cd "$repo" && cmake --preset "$preset" -B "$tree") >"$work/configure-$preset.log" 2>&1 ||
        { tail -n 20 "$work/configure-$preset.log" | sed 's/^/    /'; return 1; }
    listed=$(preset_packages "$preset") || return 1
    # shellcheck disable=SC2086 # the package names, one word each
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances $listed 2>/dev/null | grep -v '^ ' |
        sort -u >"$work/brought-in-$preset"
    python3 - "$tree" "$preset" "$work/brought-in-$preset" <<'PYTHON'
import json, os, re, shlex, subprocess, sys

tree, preset, brought_path = sys.argv[1:]
brought = set(open(brought_path).read().split())
used = set()
left_out = os.path.join(tree, "bench") if preset == "release" else None

def words_of(command):
    words = shlex.split(command)
    used.add(words[0])
    for n, word in enumerate(words):
        for flag in ("-I", "-isystem"):
            if word == flag and n + 1 < len(words):
                used.add(words[n + 1])
            elif word.startswith(flag) and len(word) > len(flag):
                used.add(word[len(flag):])
        if word.startswith("/usr/") and re.search(r"\.(so|a)(\.[0-9.]+)?$", word):
            used.add(word)

for entry in json.load(open(os.path.join(tree, "compile_commands.json"))):
    if left_out is None or not entry["directory"].startswith(left_out):
        words_of(entry["command"])
# The other commands, the links among them, as Ninja would run them: each a chain of steps.
commands = subprocess.run(["ninja", "-C", tree, "-t", "commands"], capture_output=True,
                          text=True, check=True).stdout
for line in commands.splitlines():
    for step in line.split(" && "):
        words = shlex.split(step)
        if not words or words[0] in (":", "cd") or (left_out and " -o bench/" in step):
            continue
        # Not the archiver: where the compiler's own (llvm-ar) is not installed, CMake
        # takes binutils' ar, which the compiler needs anyway.
        if not re.search(r"(^|/)(llvm-)?(ar|ranlib)$", words[0]):
            words_of(step)
for line in open(os.path.join(tree, "CMakeCache.txt")):
    if line.startswith("CMAKE_MAKE_PROGRAM:"):
        used.add(line.split("=", 1)[1].strip())

faults = []
for path in sorted(p for p in used if p.startswith("/usr/")):
    owners = None
    for candidate in (path, os.path.realpath(path)):
        done = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            names = done.stdout.splitlines()[0].rsplit(": ", 1)[0]
            owners = {name.strip().split(":")[0] for name in names.split(",")}
            break
    if owners is None:
        continue  # made by the system, not by a package (an alternative, a cache)
    if not owners & brought:
        faults.append(f"    {preset}: {path} comes from {', '.join(sorted(owners))},"
                      " which its listed packages do not bring in")
print("\n".join(faults) or f"    {preset}: {len(used)} tools, folders and libraries, all brought in")
sys.exit(1 if faults else 0)
PYTHON
}
for preset in release test bench fuzz windows; do
    check "the $preset preset's packages bring in what its build uses" covers_its_build "$preset"
done

# And each script that builds a preset asks for that preset's packages.
asks_for_its_builds() {
    local script preset faults=0
    for script in "$repo"/scripts/*; do
        [ -f "$script" ] || continue
        while read -r preset; do
            # scripts/test names its presets in one list.
            if ! grep -qE -- "--build $preset\b|^presets=\(.*\b$preset\b" "$script"; then
                echo "    ${script#"$repo"/} builds the $preset preset without asking for its packages"
                faults=1
            fi
        done < <(grep -oE '(cmake (--build )?--preset|configure_preset|build_in_root) [a-z]+' "$script" |
            awk '{ print $NF }' | sort -u)
    done
    return "$faults"
}
check "every script that builds a preset asks for its packages" asks_for_its_builds

# And each configures its presets through configure_preset, which mends a tree of make's.
configures_through_the_lib() {
    ! grep -nE 'cmake +--preset' "$repo"/scripts/* "$repo"/scripts/lib/* \
        "$repo"/tests/share/*.sh "$repo"/tests/share/*.py 2>/dev/null |
        grep -v '^[^:]*/configure_preset\.sh:' | sed 's/^/    /' | grep .
}
check "every script configures its presets through configure_preset" configures_through_the_lib

# --- a build tree that make configured, as the presets did before, with the objects of a
# build and something else living in it (the tests' wine prefix): configure_preset starts it
# afresh for Ninja and keeps the rest; a tree that Ninja configured keeps its cache.
source "$repo/scripts/lib/configure_preset.sh"
generator_of() { sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$1/CMakeCache.txt"; }
make_tree="$work/made-by-make"
(cd "$repo" && cmake --preset release -G "Unix Makefiles" -B "$make_tree" &&
    cmake --build "$make_tree" --target varno_core) >"$work/make-tree.log" 2>&1
mkdir -p "$make_tree/wine-prefix"
touch "$make_tree/wine-prefix/kept"
started_afresh() {
    (cd "$repo" && configure_preset release -B "$make_tree" -DVARNO_MARK=1 &&
        cmake --build "$make_tree" --target varno_core) >"$work/afresh.log" 2>&1 ||
        { sed 's/^/    /' "$work/make-tree.log" "$work/afresh.log"; return 1; }
    [ "$(generator_of "$make_tree")" = Ninja ] && [ -f "$make_tree/wine-prefix/kept" ] &&
        grep -q "configured for Unix Makefiles; configuring it afresh for Ninja" "$work/afresh.log"
}
check "a tree that make configured is configured afresh for Ninja, builds, and keeps the rest" \
    started_afresh
kept_its_cache() {
    (cd "$repo" && configure_preset release -B "$make_tree") >"$work/again.log" 2>&1 &&
        grep -q '^VARNO_MARK:UNINITIALIZED=1$' "$make_tree/CMakeCache.txt" && [ ! -s "$work/again.log" ]
}
check "a tree that Ninja configured is configured as it is" kept_its_cache

if [ "$(id -u)" -ne 0 ]; then
    echo "the rest is skipped: only root installs packages and runs a checkout as another user"
    report "setup scripts"
    exit
fi

# --- need_packages against another apt: a scratch apt state whose lists' lock and dpkg's
# lock another process holds, one after the other. Its one source is a folder that offers a
# package whose file is not there, so an install, once it has its lock, fails without
# touching the machine; a package no source offers is refused before any install.
apt_state="$work/apt"
mkdir -p "$apt_state"/{lists/partial,dpkg,cache/archives/partial,repo}
touch "$apt_state/dpkg/status"
cat >"$apt_state/repo/Packages" <<PACKAGES
Package: varno-test-unfetchable
Version: 1.0
Architecture: all
Filename: ./varno-test-unfetchable_1.0_all.deb
Size: 1
SHA256: $(printf '0%.0s' $(seq 64))
Description: a package whose file is nowhere

PACKAGES
echo "deb [trusted=yes] file:$apt_state/repo ./" >"$apt_state/sources.list"
cat >"$apt_state/apt.conf" <<APT
Dir::State "$apt_state";
Dir::State::Lists "$apt_state/lists";
Dir::State::status "$apt_state/dpkg/status";
Dir::Cache "$apt_state/cache";
Dir::Etc::SourceList "$apt_state/sources.list";
Dir::Etc::SourceParts "$apt_state/no-parts";
APT
# Holds the lists' lock for 3 s and dpkg's for 8 s from the start, apt's way (fcntl), and
# says when it holds both.
python3 - "$apt_state" >"$work/locks.log" 2>&1 <<'PYTHON' &
import fcntl, os, sys, time
state = sys.argv[1]
held = []
for path in (f"{state}/lists/lock", f"{state}/dpkg/lock-frontend"):
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    fcntl.lockf(fd, fcntl.LOCK_EX)
    held.append(fd)
print("held", flush=True)
time.sleep(3)
os.close(held[0])
time.sleep(5)
print("let go", flush=True)
PYTHON
pids+=($!)
wait_for_locks() {
    for _ in $(seq 1200); do grep -q held "$work/locks.log" && return 0; sleep 0.05; done
    return 1
}
check "another process holds apt's locks" wait_for_locks
(APT_CONFIG="$apt_state/apt.conf" need_packages --for "the test of the lock" \
    varno-test-unfetchable varno-test-absent-package) >"$work/need.log" 2>&1
status=$?
shows() {
    grep -qE -- "$1" "${2:-$work/need.log}" || { sed 's/^/    /' "${2:-$work/need.log}"; return 1; }
}
lacks() { ! grep -qE -- "$1" "${2:-$work/need.log}"; }
check "need_packages fails when a package is not offered" test "$status" -eq 1
check "it names the packages and what they are for" \
    shows "^  for the test of the lock: varno-test-unfetchable varno-test-absent-package$"
check "it waits for the lists' lock" shows "waiting for it"
check "it names the one package no list offers, alone" \
    shows "offers no package varno-test-absent-package \\(not in apt's lists"
check "and installs nothing" lacks "Failed to fetch"
(APT_CONFIG="$apt_state/apt.conf" need_packages --for "the test of the lock" \
    varno-test-unfetchable) >>"$work/need.log" 2>&1
status=$?
check "need_packages fails when the package cannot be installed" test "$status" -eq 1
check "no apt call failed on a lock" lacks "^E: Could not get lock"
installed_after_the_wait() {
    shows "let go" "$work/locks.log" && shows "Failed to fetch .*varno-test-unfetchable"
}
check "the install got dpkg's lock once the holder let go, and found no file for the package" \
    installed_after_the_wait

# --- scripts/run by a user who may not write the checkout: a copy of the tree that root
# owns, run by nobody with a home of its own; it builds the release preset into that home's
# cache, puts the starter beside the program, and starts it, here on Qt's offscreen platform.
checkout="$work/checkout"
mkdir "$checkout"
git -C "$repo" ls-files -z --cached --others --exclude-standard |
    (cd "$repo" && xargs -0 cp --parents -t "$checkout" 2>/dev/null)
chmod -R a+rX,go-w "$checkout"
home="$work/home-65534"
cache="$home/.cache/varno-deploy"
# It builds on all the cores it may use, which here are four at most: others build too.
cores=()
[ "$(nproc)" -gt 4 ] && cores=(taskset -c "$(python3 -c 'import os
print(",".join(map(str, sorted(os.sched_getaffinity(0))[-4:])))')")
# That user's tree there was configured by make, as the presets did before.
(cd "$checkout" && as_user 65534 cmake --preset release -G "Unix Makefiles" -B "$cache/release") \
    >"$work/make-configured.log" 2>&1
(
    cd "$checkout" &&
        as_user 65534 "${cores[@]}" env QT_QPA_PLATFORM=offscreen XDG_CACHE_HOME= scripts/run
) >"$work/run.log" 2>&1 &
run_pid=$!
pids+=("$run_pid")
program_started() {
    for _ in $(seq 6000); do
        kill -0 "$run_pid" 2>/dev/null || return 1
        [ "$(readlink "/proc/$run_pid/exe")" = "$cache/release/window/varno" ] && return 0
        sleep 0.1
    done
    return 1
}
check "run builds the program in the user's cache and starts it there" program_started ||
    tail -n 20 "$work/run.log" | sed 's/^/    /'
check "it says where the build went, and why" \
    grep -qF "run: $checkout/build cannot be written by user" "$work/run.log"
check "it configured make's tree there afresh for Ninja" \
    grep -qF "run: $cache/release was configured for Unix Makefiles; configuring it afresh" "$work/run.log"
check "the starter message file is beside the program" \
    cmp -s "$repo/desktop/starter-Message.txt" "$cache/release/window/Message.txt"
check "nothing was written into the checkout" test ! -e "$checkout/build"
check "no raw error of the build's on the way" lacks "CMake Error|Permission denied" "$work/run.log"

report "setup scripts"
