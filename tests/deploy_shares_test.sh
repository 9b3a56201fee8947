#!/usr/bin/env bash
# scripts/deploy onto the shares offices have, imitated with bindfs over a local folder (NFS
# with root_squash; SMB mounted with one owner and fixed modes, the README's way and an open
# way) and onto a folder that its admin owns, deployed without root. On each, the deployed
# program must start from the share and a post by another user must land; where the share
# fixes a mode that the others need, deploy must say what to set.
# Usage: deploy_shares_test.sh BUILD_DIR VERSION
set -uo pipefail
source "$(dirname "$0")/lib/deploy_checks.sh"
post_tool="$build/tests/varno_post"

if [ "$(id -u)" -ne 0 ]; then
    echo "deploy shares test: skipped, as only root can mount the shares and be their users"
    exit 77
fi

mounts=()
unmount_all() {
    local mount
    for mount in "${mounts[@]}"; do
        mountpoint -q "$mount" && { umount "$mount" || umount -l "$mount"; }
    done
}
teardown+=(unmount_all)

# One share a row: its name; the bindfs options that imitate it (none: a plain folder); who
# deploys; who starts the program from it; who posts; whether deploy must say that the share
# keeps Message.txt from the others. Uid 1000 is the office's first desktop
# user, 1001 and 1002 two more; none needs an entry in /etc/passwd.
#  - NFS with root_squash: root is nobody there, and what it makes belongs to nobody.
#  - SMB as the README mounts it (uid=1000,gid=1000, default file_mode and dir_mode): every
#    file shows uid 1000 and fixed modes, and chmod changes nothing. Such a mount lets only
#    its uid write, and each desktop mounts it with its own user's uid: so "another user" is
#    uid 1000 here, and deploy must say that Message.txt is not everyone's to write.
#  - SMB mounted with file_mode=0777,dir_mode=0777: everyone may write.
#  - A folder of the admin's own, deployed by the admin without root.
shares=(
    "NFS with root_squash|--map=root/nobody:@root/@nogroup|0|1000|1001|no"
    "SMB with one owner and fixed modes|--force-user=1000 --force-group=1000 --perms=u=rwX:g=rX:o=rX|0|1000|1000|yes"
    "SMB with open modes|-o perms=a+rwX|0|1001|1002|no"
    "the admin's own folder, without root||1000|1001|1002|no"
)

post_as() {
    (as_user "$1" "$post_tool" "$2" post "$3") >"$work/post.log" 2>&1 || { cat "$work/post.log"; return 1; }
}

n=0
for share in "${shares[@]}"; do
    IFS='|' read -r name options deployer user poster note <<<"$share"
    n=$((n + 1))
    server="$work/server-$n"
    mkdir "$server"
    if [ -n "$options" ]; then
        # As an office's share is: everyone may make files in it.
        chmod 0777 "$server"
        dir="$work/share-$n"
        mkdir "$dir"
        # shellcheck disable=SC2086 # the options are words
        if ! bindfs $options "$server" "$dir"; then
            check "$name: bindfs mounts it" false
            continue
        fi
        mounts+=("$dir")
    else
        chown "$deployer:$deployer" "$server"
        dir=$server
    fi

    # The first deploy makes the starter; the second keeps it, and must say the same about it
    # for as long as the share keeps it from the others.
    for deployment in first again; do
        if ! check "$name, $deployment: deploy ends well" deploy_as "$deployer" "$dir"; then
            cat "$work/deploy.log"
            continue 2
        fi
        check "$name, $deployment: and says so" grep -q "^Deployed varno $version to $dir: " \
            "$work/deploy.log"
        if [ "$note" = yes ]; then
            check "$name, $deployment: and that Message.txt is not everyone's to write, and what to set" \
                grep -q "note: .*Message\.txt.*file_mode=.*force create mode" "$work/deploy.log"
        else
            # shellcheck disable=SC2016 # the script of bash -c, which expands it
            check "$name, $deployment: with nothing to note" bash -c '! grep -i note "$1"' _ \
                "$work/deploy.log"
        fi
    done
    check "$name: the program is the built one" cmp -s "$program" "$dir/varno"
    check "$name: the starter is there" holds "$server/Message.txt" "$greeting"

    watch_open "$dir/Message.txt"
    start_as "$user" "$dir"
    check "$name: the program, started from the share by uid $user, reads Message.txt" \
        opened_since
    check "$name: it runs the share's own copy, in the share" runs_in "$dir" "$started"
    text="posted by uid $poster"
    block=$'\r\n\r\n___\r\n\r\n'"$text"$'\r\n\r\n'
    if [ -n "$options" ]; then
        # The program posts on a FUSE layer only where it can see what the layer lies over,
        # which the kernel shows only to the layer program's own user (root here): the other
        # user is shown to be let write the file, and root posts with the program.
        # shellcheck disable=SC2016 # the script of sh -c, which expands it
        check "$name: uid $poster may write Message.txt" \
            as_user "$poster" sh -c 'printf "%s" "$1" >>"$2"' _ "$block" "$dir/Message.txt"
        check "$name: and root posts with the program" post_as 0 "$dir" "by root"
        block+=$'\r\n\r\n___\r\n\r\nby root\r\n\r\n'
    else
        check "$name: uid $poster posts" post_as "$poster" "$dir" "$text"
    fi
    check "$name: and the post is in the file, after the starter, in its block" \
        holds "$server/Message.txt" "$greeting$block"
    check "$name: the program still runs" kill -0 "$started"
    kill "$started"
    wait "$started" 2>/dev/null
done

# A FUSE layer the program cannot tell lies over this machine's disks (here bindfs under
# another name, which is no layer program the rule knows, though its source names a local
# folder): deploy puts the program there, and says that posts will be refused, as they are.
mkdir "$work/server-unnamed" "$work/share-unnamed"
cp "$(command -v bindfs)" "$work/layerfs"
if "$work/layerfs" -o perms=a+rwX "$work/server-unnamed" "$work/share-unnamed"; then
    mounts+=("$work/share-unnamed")
    check "a FUSE layer whose folders cannot be told: deploy ends well" deploy "$work/share-unnamed" ||
        cat "$work/deploy.log"
    check "and says that posts will be refused there, and what to do" grep -q \
        "note: $work/share-unnamed is on a FUSE mount .* refuses every post: mount the share .*(mount -t cifs" \
        "$work/deploy.log" || cat "$work/deploy.log"
    # shellcheck disable=SC2016 # the script of bash -c, which expands it
    check "as the program does" bash -c '! "$1" "$2" post "refused" >/dev/null 2>&1' _ \
        "$post_tool" "$work/share-unnamed"
else
    check "bindfs mounts a share over a folder" false
fi

# A share mounted read-only is refused before anything is built.
mkdir "$work/server-ro" "$work/share-ro"
if bindfs -r "$work/server-ro" "$work/share-ro"; then
    mounts+=("$work/share-ro")
    check "a read-only share: root is told at once that it cannot be deployed into" \
        refused_before_building 0 "$work/share-ro"
    check "because it is mounted read-only, not because root may not write" \
        grep -q "mounted read-only here; mount it read-write" "$work/unbuilt.log"
else
    check "bindfs mounts a read-only share" false
fi

report "deploy shares test"
