# shellcheck shell=bash
# Installs the Debian packages a script needs: through apt-get when run as root, otherwise it
# prints the exact command to run and stops. Either way it first names each missing package
# and what the script needs it for, and as root it waits for another apt or dpkg (an upgrade
# running, another script) to let go of its locks rather than fail.
#   source scripts/lib/packages.sh
#   need_packages [--build PRESET] [--x-window] [--for WHY PACKAGE...]...
# --build PRESET stands for what the build of that preset of CMakePresets.json needs,
# --x-window for what the program needs to run in a virtual X server of a script's own
# (scripts/lib/x_session.sh) and be driven there; each --for starts a group of packages and
# says what they are for. All missing ones go to one
# apt-get call, so a user without root is told the whole list at once.

# How long to wait for another apt's lock before giving up, in seconds.
apt_lock_seconds=600

# preset_packages PRESET: what the build of that preset needs, its configure included: the
# compiler and Ninja, and every package the CMakeLists find. The test and sanitize builds find
# GoogleTest and Qt's test library (in qt6-base-dev); every build but the fuzzers' builds the
# window, with Qt and its X libraries; Google Benchmark is looked for by every build but the
# release and the fuzzers' (it is optional, but the bench preset is for it, and scripts/share-test
# needs its message file maker, which is built beside the benchmarks).
preset_packages() {
    local window=(qt6-base-dev libxcb1-dev libgl-dev)
    case $1 in
        release) echo cmake ninja-build g++ "${window[@]}" ;;
        bench) echo cmake ninja-build g++ "${window[@]}" libbenchmark-dev ;;
        test | sanitize) echo cmake ninja-build g++ "${window[@]}" libbenchmark-dev libgtest-dev ;;
        # Each release's default clang, with the run-time libraries of its own version.
        fuzz) echo cmake ninja-build clang libclang-rt-dev ;;
        # GoogleTest is built from its sources for Windows; Python sets a flag in varno.exe's
        # header after the link.
        windows) echo cmake ninja-build g++-mingw-w64-x86-64-posix googletest python3 ;;
        *)
            echo "preset_packages: no preset $1" >&2
            return 1
            ;;
    esac
}

# missing_packages PACKAGE...: prints those of the packages that are not installed, one a line.
missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            echo "$package"
        fi
    done
}

# debian_release: the major number of the Debian release this runs on (12, 13), or its
# name where /etc/os-release gives no number (testing, sid).
debian_release() {
    local VERSION_ID="" VERSION_CODENAME="" ID=""
    # shellcheck disable=SC1091 # the machine's own file, not the tree's
    [ -r /etc/os-release ] && . /etc/os-release
    if [ -n "$VERSION_ID" ]; then echo "${VERSION_ID%%.*}"; else echo "${VERSION_CODENAME:-${ID:-unknown}}"; fi
}

# offered_packages PACKAGE...: prints those of the packages that apt's lists on this machine
# offer, one a line. A version-bound tool (clang-format-14) is in some releases only.
offered_packages() {
    local package policy
    for package in "$@"; do
        # Read whole first: grep -q would stop apt-cache early, which pipefail counts as failed.
        policy=$(apt-cache policy "$package" 2>/dev/null) || continue
        if grep -q '^ *Candidate: [^(]' <<<"$policy"; then echo "$package"; fi
    done
}

# unoffered_packages PACKAGE...: the others, which apt here would refuse.
unoffered_packages() {
    local package offered
    offered=" $(offered_packages "$@" | paste -sd ' ') "
    for package in "$@"; do
        [[ $offered == *" $package "* ]] || echo "$package"
    done
}

# update_package_lists: apt-get update, waiting for another apt's lock on the lists: apt 2.6
# has no option to wait for that one (its DPkg::Lock::Timeout waits for dpkg's lock only, which
# the install below takes), so an update that finds it taken is tried again.
update_package_lists() {
    local deadline=$((SECONDS + apt_lock_seconds)) log told=""
    until log=$(apt-get update -q 2>&1); do
        if ! grep -q 'Could not get lock' <<<"$log" || [ "$SECONDS" -ge "$deadline" ]; then
            printf '%s\n' "$log" >&2
            return 1
        fi
        [ -n "$told" ] || echo "Another apt holds the package lists' lock; waiting for it (at" \
            "most $apt_lock_seconds s)."
        told=1
        sleep 2
    done
}

need_packages() {
    local script=${0##*/} why="" package listed missing=() lines=() asked=()
    while [ $# -gt 0 ]; do
        case $1 in
            --build)
                why="for the build of the $2 preset"
                listed=$(preset_packages "$2") || return 1
                read -ra asked <<<"$listed"
                shift 2
                ;;
            --x-window)
                why="for the window in a virtual X server"
                asked=(qt6-qpa-plugins fonts-dejavu-core fonts-liberation xvfb openbox xdotool
                    x11-utils)
                shift
                ;;
            --for)
                why="for $2"
                asked=()
                shift 2
                while [ $# -gt 0 ] && [[ $1 != --* ]]; do
                    asked+=("$1")
                    shift
                done
                ;;
            *)
                why="for scripts/$script"
                asked=()
                while [ $# -gt 0 ] && [[ $1 != --* ]]; do
                    asked+=("$1")
                    shift
                done
                ;;
        esac
        local group=()
        for package in $(missing_packages "${asked[@]}"); do
            # A package that two groups want is named, and installed, once.
            [[ " ${missing[*]} " == *" $package "* ]] || group+=("$package")
        done
        if [ ${#group[@]} -gt 0 ]; then
            missing+=("${group[@]}")
            lines+=("  $why: ${group[*]}")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local unknown=()
    if [ "$(id -u)" -ne 0 ]; then
        echo "$script needs these Debian packages, which are not installed:"
        printf '%s\n' "${lines[@]}"
        mapfile -t unknown < <(unoffered_packages "${missing[@]}")
        [ ${#unknown[@]} -eq 0 ] || echo "apt's lists here offer no ${unknown[*]}: run" \
            "'sudo apt-get update' first; if they still do not, Debian $(debian_release) has none."
        echo "Install them with:"
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}"
        exit 1
    fi
    echo "$script installs ${#missing[@]} Debian packages with apt-get:"
    printf '%s\n' "${lines[@]}"
    update_package_lists || {
        echo "$script: apt-get update failed, so nothing was installed" >&2
        exit 1
    }
    # apt refuses the whole list for one name it does not know, and says so of every one.
    mapfile -t unknown < <(unoffered_packages "${missing[@]}")
    if [ ${#unknown[@]} -gt 0 ]; then
        echo "$script: Debian $(debian_release) offers no package ${unknown[*]} (not in apt's" \
            "lists after apt-get update), so nothing was installed" >&2
        exit 1
    fi
    # apt lists what it brings in besides, as they depend on them; its progress is left out.
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_seconds" \
        install -y -q --no-install-recommends "${missing[@]}" 2>&1 |
        grep -vE '^(Reading|Building|Get:|Fetched|Selecting|Preparing|Unpacking|Setting up|Processing|\(Reading)' ||
        true
    mapfile -t missing < <(missing_packages "${missing[@]}")
    if [ ${#missing[@]} -gt 0 ]; then
        echo "$script: apt-get could not install ${missing[*]}" >&2
        exit 1
    fi
}
