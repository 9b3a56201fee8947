# shellcheck shell=bash
# The fixed Debian 12 that scripts/package builds the release archives in, whatever this
# machine runs: a minimal bookworm made with debootstrap from the Debian mirror, kept for
# every later run and never upgraded, so that a Debian 12, a Debian 13 and WSL make the same
# bytes, and the Linux program asks for no newer C library or Qt than Debian 12's.
# One root serves every checkout on the machine; the runs take turns at it.
#   source scripts/lib/package_root.sh    after scripts/lib/packages.sh
#   package_in_root REPO BUILD OUT        builds the archives of the sources in REPO in the
#                                         root, its build trees in BUILD, into OUT
#
# VARNO_PACKAGE_ROOT   where the root lives (/var/cache/varno/debian12-root unless set)
# VARNO_DEBIAN_MIRROR  the Debian mirror it comes from (unless set, the one this machine's apt
#                      takes Debian's own packages from)

package_root=${VARNO_PACKAGE_ROOT:-/var/cache/varno/debian12-root}
# The machine's own mirror, which an office behind a mirror of its own can reach where no other
# may be; any Debian mirror serves every release.
# shellcheck disable=SC2016 # apt's own format, not the shell's
package_root_mirror=${VARNO_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI)' \
    'Origin: Debian' 'Label: Debian' 'Identifier: Packages' 2>/dev/null | head -n 1)}
# What the root is made of; a root made by another recipe is made again.
package_root_recipe="debootstrap --variant=minbase bookworm"

# make_package_root: the root, made once; a half-made one (a run stopped) is made again.
make_package_root() {
    [ "$(cat "$package_root/.varno-recipe" 2>/dev/null)" = "$package_root_recipe" ] && return 0
    if [ -z "$package_root_mirror" ]; then
        echo "package: apt names no Debian mirror here to make the Debian 12 root from; set" \
            "VARNO_DEBIAN_MIRROR to one" >&2
        return 1
    fi
    echo "package: making the Debian 12 root the archives are built in, at $package_root" \
        "(once; from $package_root_mirror)"
    # Only a folder this made is ever removed: VARNO_PACKAGE_ROOT may name anything.
    local folder
    for folder in "$package_root" "$package_root.part"; do
        [ ! -e "$folder" ] || [ -f "$folder/.varno-recipe" ] || [ -f "$folder/.varno-making" ] ||
            { echo "package: $folder is there and is no root that scripts/package made;" \
                "move it away or set VARNO_PACKAGE_ROOT" >&2; return 1; }
        rm -rf -- "$folder"
    done
    mkdir -p -- "$package_root.part"
    touch "$package_root.part/.varno-making"
    local log="$package_root.log"
    # shellcheck disable=SC2086 # the recipe's words are debootstrap's arguments
    if ! debootstrap ${package_root_recipe#debootstrap } "$package_root.part" \
        "$package_root_mirror" >"$log" 2>&1; then
        echo "package: debootstrap could not make the root; its log ($log) ends:" >&2
        tail -n 20 "$log" >&2
        return 1
    fi
    echo "$package_root_recipe" >"$package_root.part/.varno-recipe"
    rm -f "$package_root.part/.varno-making"
    mv -- "$package_root.part" "$package_root"
}

# The versions in the root that make the programs' bytes, for the run's last lines: archives
# built by another point release of Debian 12 may differ.
package_root_toolchain() {
    dpkg-query --admindir="$package_root/var/lib/dpkg" -W -f='${Package} ${Version}\n' \
        g++-12 g++-mingw-w64-x86-64-posix qt6-base-dev cmake ninja-build 2>/dev/null |
        paste -sd ',' | sed 's/,/, /g'
}

package_in_root() {
    local repo=$1 build=$2 out=$3 lock sources
    if [ "$(id -u)" -ne 0 ]; then
        echo "package: the archives are built in a Debian 12 root of their own, which takes" \
            "root to make and enter (debootstrap, chroot): run 'sudo scripts/package', or" \
            "'scripts/package --host' for archives built by this machine's compilers, whose" \
            "bytes are this machine's" >&2
        exit 1
    fi
    need_packages --for "the Debian 12 root the archives are built in" debootstrap \
        debian-archive-keyring
    mkdir -p -- "$(dirname -- "$package_root")" "$build"
    exec {lock}>"$package_root.lock"
    flock "$lock"
    make_package_root || exit 1
    sources=$(git -C "$repo" describe --always --dirty 2>/dev/null) ||
        sources="sources git cannot name here"
    # apt in the root finds the mirror by this machine's resolver.
    cp -L /etc/resolv.conf "$package_root/etc/resolv.conf" 2>/dev/null || true
    mkdir -p "$package_root/varno" "$package_root/build" "$package_root/out"
    # The sources, read-only, and the two folders the build writes, each at one path in the
    # root whichever they are here, in a mount namespace of the run's own: the mounts end
    # with it, however it ends.
    # shellcheck disable=SC2016 # the script of bash -c, which expands it
    unshare --mount --propagation private -- bash -c '
        root=$1 repo=$2 build=$3 out=$4
        shift 4
        mount -t proc proc "$root/proc" &&
            mount --rbind /dev "$root/dev" &&
            mount -t tmpfs tmpfs "$root/tmp" &&
            mount --bind "$repo" "$root/varno" &&
            mount -o remount,bind,ro "$root/varno" &&
            mount --bind "$build" "$root/build" &&
            mount --bind "$out" "$root/out" || exit 1
        exec chroot "$root" /usr/bin/env -i "$@" /varno/scripts/package --host --out /out
    ' package-root "$package_root" "$repo" "$build" "$out" \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" VARNO_PACKAGE_BUILD=/build \
        VARNO_PACKAGE_SOURCES="$sources" VARNO_PACKAGE_SHOWN_OUT="$out" \
        ${CMAKE_BUILD_PARALLEL_LEVEL:+CMAKE_BUILD_PARALLEL_LEVEL="$CMAKE_BUILD_PARALLEL_LEVEL"} ||
        exit 1
    echo "package: built in Debian $(cat "$package_root/etc/debian_version") at $package_root:" \
        "$(package_root_toolchain)"
    flock -u "$lock"
    exec {lock}>&-
}
