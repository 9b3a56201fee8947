# shellcheck shell=bash
# The guest of scripts/share-test and scripts/share-scale: Debian's current cloud kernel,
# unpacked and never installed, and a busybox initramfs with its network and file-system
# modules and the probe. Both are kept under the build tree, keyed by the kernel's version, so
# that a second run fetches nothing. And the way both scripts run their driver.

# The modules a guest loads, by name; modules.dep adds what each of them needs. cifs asks the
# crypto API for its signing algorithms by name, and a guest without modprobe cannot load them
# on request.
guest_modules=(virtio_pci virtio_net virtio_console cifs nfsv4
    cmac ccm ctr gf128mul ghash-generic gcm sha512_generic ecb)

# guest_kernel_version: the version that Debian's cloud kernel package depends on today: 6.1
# on Debian 12, 6.12 on Debian 13.
guest_kernel_version() {
    local version pattern='linux-image-[0-9][^ ]*-cloud-amd64'
    version=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        grep -o "$pattern" | head -n 1 || true)
    if [ -z "$version" ]; then
        update_package_lists >/dev/null
        version=$(apt-cache search --names-only "^$pattern\$" | cut -d' ' -f1 | sort -V |
            tail -n 1)
    fi
    [ -n "$version" ] || { echo "no linux-image-*-cloud-amd64 in apt's lists" >&2; return 1; }
    echo "${version#linux-image-}"
}

# guest_kernel CACHE VERSION: unpacks the kernel package into CACHE/kernel-VERSION once, its
# modules in root/lib/modules/VERSION uncompressed (Debian 13's package keeps them under
# usr/lib, each in xz, which the guest's busybox insmod does not read).
guest_kernel() {
    local cache=$1 version=$2
    local folder="$cache/kernel-$version"
    [ -f "$folder/ready" ] && return 0
    rm -rf "$folder" "$folder.part"
    mkdir -p "$folder.part/deb"
    # The folder is root's alone, so apt's unprivileged user could not write there anyway.
    (cd "$folder.part/deb" && apt-get download -qq -o APT::Sandbox::User=root \
        "linux-image-$version") ||
        { echo "apt-get download linux-image-$version failed" >&2; return 1; }
    dpkg -x "$folder.part"/deb/*.deb "$folder.part/root"
    rm -rf "$folder.part/deb"
    if [ ! -d "$folder.part/root/lib/modules/$version" ]; then
        mkdir -p "$folder.part/root/lib/modules"
        mv "$folder.part/root/usr/lib/modules/$version" "$folder.part/root/lib/modules/"
    fi
    find "$folder.part/root/lib/modules/$version" -name '*.ko.xz' -exec xz -d {} +
    busybox depmod -b "$folder.part/root" "$version"
    touch "$folder.part/ready"
    mv "$folder.part" "$folder"
}

# guest_module_order MODULES_DIR: the files to load, each after the ones it needs; a module
# built into the kernel (Debian 13 builds in virtio_pci, say) is none.
guest_module_order() {
    local modules=$1
    python3 - "$modules" "${guest_modules[@]}" <<'PY'
import os, sys
folder, wanted = sys.argv[1], sys.argv[2:]
needs, by_name = {}, {}
def name_of(path):
    return os.path.basename(path).split(".ko")[0].replace("-", "_")
builtin = {name_of(line.strip()) for line in open(os.path.join(folder, "modules.builtin"))}
for line in open(os.path.join(folder, "modules.dep")):
    path, _, deps = line.strip().partition(":")
    needs[path] = deps.split()
    by_name[name_of(path)] = path
order = []
def load(path):
    if path in order:
        return
    for dep in needs[path]:
        load(dep)
    order.append(path)
for name in wanted:
    if name.replace("-", "_") not in builtin:
        load(by_name[name.replace("-", "_")])
print("\n".join(order))
PY
}

# guest_initramfs CACHE VERSION PROBE INIT: prints the initramfs's path, made anew whenever the
# probe or the init is newer than it.
guest_initramfs() {
    local cache=$1 version=$2 probe=$3 init=$4
    local image="$cache/initramfs-$version.cpio.gz"
    if [ -f "$image" ] && [ "$image" -nt "$probe" ] && [ "$image" -nt "$init" ]; then
        echo "$image"
        return 0
    fi
    local modules="$cache/kernel-$version/root/lib/modules/$version"
    local root
    root=$(mktemp -d)
    mkdir -p "$root/bin" "$root/lib/modules"
    cp /bin/busybox "$root/bin/busybox"
    cp "$probe" "$root/bin/share_probe"
    cp "$init" "$root/init"
    guest_module_order "$modules" >"$root/modules.load"
    while read -r module; do
        mkdir -p "$root/lib/modules/$(dirname "$module")"
        cp "$modules/$module" "$root/lib/modules/$module"
    done <"$root/modules.load"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$image.part"
    rm -rf "$root"
    mv "$image.part" "$image"
    echo "$image"
}

# prepare_share_rig BUILD: the probe and the file maker built in BUILD (the test preset's tree,
# configured here where nobody has), the guest's kernel fetched once and its initramfs made;
# sets rig_arguments, the options that every driver of the rig takes.
prepare_share_rig() {
    local build=$1
    # Configured once by whoever made the tree; ctest runs this from inside that tree's run.
    [ -f "$build/CMakeCache.txt" ] || configure_preset test -B "$build"
    cmake --build "$build" --target share_probe varno_make_message_file >/dev/null
    local cache="$build/share" version initramfs
    mkdir -p "$cache"
    version=$(guest_kernel_version)
    guest_kernel "$cache" "$version"
    initramfs=$(guest_initramfs "$cache" "$version" "$build/tests/share/share_probe" \
        tests/share/share_guest_init)
    rig_arguments=(--kernel "$cache/kernel-$version/root/boot/vmlinuz-$version"
        --initramfs "$initramfs" --probe "$build/tests/share/share_probe"
        --make-file "$build/bench/varno_make_message_file")
}

# run_share_rig DRIVER [ARG...]: runs the rig's driver with rig_arguments and ARGs, and exits
# with its status. The driver tears down what it made on every way out but SIGKILL; should it
# die that way, what is left is found by its process id: the namespace, what runs in it, the
# run's folder.
run_share_rig() {
    local driver=$1
    shift
    python3 "$driver" "${rig_arguments[@]}" "$@" &
    rig=$!
    trap share_rig_leftovers EXIT
    trap 'kill -TERM "$rig" 2>/dev/null || true' TERM INT HUP
    local status=0
    while kill -0 "$rig" 2>/dev/null; do
        wait "$rig" && status=0 || status=$?
    done
    exit "$status"
}

# shellcheck disable=SC2317 # shellcheck 0.9 takes a function that only a trap runs for unreachable
share_rig_leftovers() {
    local namespace="varno-share-$rig" pid
    if ip netns list | grep -qx "$namespace\( .*\)\?"; then
        for pid in $(ip netns pids "$namespace"); do kill -KILL "$pid" 2>/dev/null || true; done
        ip netns delete "$namespace"
    fi
    rm -rf "${TMPDIR:-/tmp}/varno-share-$rig-"*
}
