#!/usr/bin/env bash
# The release archives as an office gets them: what each holds (never a Message.txt), the same
# bytes packed from a copy of the same sources in another place, and each unpacked into an
# empty folder and run from there in a real X server (the zip's varno.exe under wine, the
# tarball's program natively), posting once, then unpacked again over that folder in use,
# which keeps its messages.
# Usage: package_test.sh ARCHIVES [--host]   (the folder scripts/package made from this tree,
#                                             and --host if it was given)
set -uo pipefail

archives=$(realpath "$1")
where=()
[ "${2:-}" != --host ] || where=(--host)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
pids=()
source "$source_dir/scripts/lib/wine_prefix.sh" || exit 1
source "$source_dir/tests/lib/window_driving.sh"
trap 'end_started end_wine_prefix' EXIT

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
version=$(sed -n 's/^project(varno VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
zip_file="$archives/varno-$version-windows-x64.zip"
tarball="$archives/varno-$version-linux-x86_64.tar.gz"
starter="$source_dir/desktop/starter-Message.txt"
click_gap=0.6

# The bytes one post of TEXT appends.
block_of() { printf '\r\n\r\n___\r\n\r\n%s\r\n\r\n' "$1"; }

# One entry of an archive, to standard output; and the whole archive unpacked into a folder.
tar_entry() { tar -xzOf "$tarball" "$1"; }
zip_entry() { unzip -p "$zip_file" "$1"; }
tar_into() { tar -xzf "$tarball" -C "$1"; }
unzip_into() { unzip -q "$zip_file" -d "$1"; }

# check_entries LISTING NAMES...: the archive's entries, one a line, are exactly NAMES.
check_entries() {
    local listing=$1
    shift
    check "entries" "$(tr '\n' ' ' <<<"$listing")" "$* "
}

# check_common_files EXTRACT LABEL: the starter and the guide of an archive, as EXTRACT NAME
# prints an entry.
check_common_files() {
    local extract=$1 label=$2 folder=$3 ok=0 guide=$work/guide.txt
    check "$label: starter" "$("$extract" "$folder/Message.txt.new" | hex)" "$(hex <"$starter")" ||
        ok=1
    "$extract" "$folder/README.txt" >"$guide"
    # For Notepad on any Windows: a byte-order mark, and every line ended by CR LF.
    check "$label: the guide's first bytes" "$(head -c 3 "$guide" | hex)" efbbbf || ok=1
    check "$label: the guide's lines ended by CR LF" "$(grep -c $'\r$' "$guide")" \
        "$(tr -cd '\n' <"$guide" | wc -c)" || ok=1
    grep -q "varno $version" "$guide" ||
        { echo "    $label: the guide does not name version $version"; ok=1; }
    return $ok
}

# --- the cases

each_archive_holds_its_program_the_starter_and_the_guide_and_no_message_file() {
    local ok=0 linux=varno-$version-linux-x86_64 windows=varno-$version-windows-x64 listing
    (cd "$archives" && sha256sum --quiet -c SHA256SUMS) || { echo "    SHA256SUMS"; ok=1; }

    listing=$(tar -tzf "$tarball")
    check_entries "$listing" "$linux/" "$linux/Message.txt.new" "$linux/README.txt" \
        "$linux/varno" "$linux/varno.desktop" "$linux/varno.png" || ok=1
    # Whoever packed it and whenever: owner 0, the modes of a program and of data, one time.
    check "tarball's owners, modes and times" \
        "$(TZ=UTC tar --numeric-owner --full-time -tvzf "$tarball" |
            awk '{print $1, $2, $4, $5}' | LC_ALL=C sort -u | tr '\n' ' ')" \
        "$(TZ=UTC date -d "@$epoch" '+-rw-r--r-- 0/0 %F %T -rwxr-xr-x 0/0 %F %T drwxr-xr-x 0/0 %F %T ')" ||
        ok=1
    check_common_files tar_entry tarball "$linux" || ok=1
    tar_entry "$linux/varno.desktop" >"$work/varno.desktop"
    # The validator's warnings count too.
    if ! desktop-file-validate "$work/varno.desktop" >"$work/validate.log" 2>&1 ||
        [ -s "$work/validate.log" ]; then
        echo "    the launcher:"
        sed 's/^/      /' "$work/validate.log"
        ok=1
    fi

    listing=$(unzip -Z1 "$zip_file")
    check_entries "$listing" "$windows/" "$windows/Message.txt.new" "$windows/README.txt" \
        "$windows/varno.exe" || ok=1
    # A zip keeps times to two seconds.
    check "zip's entry times" \
        "$(zipinfo -T -s "$zip_file" | awk '$7 ~ /^[0-9]+\.[0-9]+$/ {print $7}' | sort -u)" \
        "$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)" || ok=1
    check_common_files zip_entry zip "$windows" || ok=1

    # Explorer and Windows shares ignore case: no entry of either may land on the file.
    if { unzip -Z1 "$zip_file"; tar -tzf "$tarball"; } | grep -qi '\(^\|/\)message\.txt$'; then
        echo "    an archive holds a Message.txt"
        ok=1
    fi
    return $ok
}

# A copy of the tree as it stands, committed or not, in another folder, with files of other
# times, built afresh there: the same archives, byte for byte. On the host, its programs are
# built first as scripts/run and scripts/test-windows build them, without SOURCE_DATE_EPOCH,
# and the packing builds on those trees; in the root, they are the copy's own trees there.
a_copy_of_the_sources_elsewhere_packs_the_same_bytes() {
    local copy="$work/elsewhere/varno" ok=0
    mkdir -p "$copy"
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$copy") || { echo "    the copy failed"; return 1; }
    if [ ${#where[@]} -gt 0 ] && ! (cd "$copy" && unset SOURCE_DATE_EPOCH &&
        cmake --preset release && cmake --build --preset release --target varno &&
        cmake --preset windows && cmake --build --preset windows --target varno_win32) \
        >"$work/elsewhere.log" 2>&1; then
        echo "    the copy's builds failed:"
        tail -n 20 "$work/elsewhere.log" | sed 's/^/      /'
        return 1
    fi
    if ! SOURCE_DATE_EPOCH=$epoch "$copy/scripts/package" "${where[@]}" --out "$work/elsewhere/out" \
        >"$work/elsewhere.log" 2>&1; then
        echo "    scripts/package failed in the copy:"
        tail -n 20 "$work/elsewhere.log" | sed 's/^/      /'
        return 1
    fi
    check "sums of the copy's archives" "$(cat "$work/elsewhere/out/SHA256SUMS")" \
        "$(cat "$archives/SHA256SUMS")" || ok=1
    rm -rf "$work/elsewhere"
    return $ok
}

# unpacked_and_posting UNPACK FOLDER WINDOW_SECONDS COMMAND...: unpacks an archive with UNPACK
# DIR into an empty folder, renames the starter as the guide says, starts COMMAND in the
# archive's FOLDER there and posts once from its window; sets dir, started and window.
unpacked_and_posting() {
    local unpack=$1 folder=$2 seconds=$3 ok=0
    shift 3
    local into
    into=$(mktemp -d "$work/office.XXXX")
    "$unpack" "$into" || { echo "    could not unpack"; return 1; }
    dir="$into/$folder"
    mv -n "$dir/Message.txt.new" "$dir/Message.txt" || return 1
    start_in "$dir" "$@"
    window=$(shown_window "$seconds" "$started" Form1) || { echo "    no window"; return 1; }
    post_from "$window" "first post"
    wait_for 30 grep -q "first post" "$dir/Message.txt" || echo "    nothing was posted"
    check "file after the post" "$(hex <"$dir/Message.txt")" \
        "$( (cat "$starter"; block_of "first post") | hex)" || ok=1
    return $ok
}

# check_kept LABEL BEFORE: the message file in $dir is still the file that
# message_file_identity saw BEFORE, with the bytes kept in $work/kept.
message_file_identity() { stat -c '%i %s %Y' "$dir/Message.txt"; }
check_kept() {
    local ok=0
    check "$1: the message file (inode, size, time)" "$(message_file_identity)" "$2" || ok=1
    cmp -s "$dir/Message.txt" "$work/kept" || { echo "    $1: the message file changed"; ok=1; }
    return $ok
}

the_zip_under_wine_runs_from_an_empty_folder_posts_and_survives_an_upgrade() {
    local dir started window before ok=0
    make_wine_prefix "$work/prefix" || return 1
    unpacked_and_posting unzip_into "varno-$version-windows-x64" 60 "$wine64" ./varno.exe || ok=1
    [ -n "${window:-}" ] || return 1
    click_at "$window" 508 24
    check_exit_status "exit status" 20 "$started" 0 || ok=1
    # The upgrade: every copy closed, as a running varno.exe cannot be replaced on Windows,
    # and the archive unpacked over the folder, everything replaced.
    cp "$dir/Message.txt" "$work/kept"
    before=$(message_file_identity)
    unzip -o -q "$zip_file" -d "$(dirname "$dir")" || { echo "    could not unpack again"; ok=1; }
    check_kept "upgrade" "$before" || ok=1
    return $ok
}

the_tarball_runs_from_an_empty_folder_posts_and_goes_on_over_an_upgrade() {
    local dir started window before ok=0
    unpacked_and_posting tar_into "varno-$version-linux-x86_64" 20 ./varno || ok=1
    [ -n "${window:-}" ] || return 1
    # Unpacked over the folder while the program runs there: a new program in place of the
    # old, the message file as it was, and the running copy posts on into it.
    cp "$dir/Message.txt" "$work/kept"
    before=$(message_file_identity)
    tar -xzf "$tarball" -C "$(dirname "$dir")" || { echo "    could not unpack again"; ok=1; }
    check_kept "upgrade" "$before" || ok=1
    post_from "$window" "after the upgrade"
    wait_for 30 grep -q "after the upgrade" "$dir/Message.txt" ||
        echo "    nothing was posted after the upgrade"
    check "file after the second post" "$(hex <"$dir/Message.txt")" \
        "$( (cat "$work/kept"; block_of "after the upgrade") | hex)" || ok=1
    click_at "$window" 508 24
    check_exit_status "exit status" 20 "$started" 0 || ok=1
    return $ok
}

for archive in "$zip_file" "$tarball" "$archives/SHA256SUMS"; do
    [ -f "$archive" ] || { echo "no $archive: make it with scripts/package"; exit 1; }
done
start_window_session 1024x768x24 || exit 1
for name in \
    each_archive_holds_its_program_the_starter_and_the_guide_and_no_message_file \
    a_copy_of_the_sources_elsewhere_packs_the_same_bytes \
    the_zip_under_wine_runs_from_an_empty_folder_posts_and_survives_an_upgrade \
    the_tarball_runs_from_an_empty_folder_posts_and_goes_on_over_an_upgrade; do
    run_case "$name"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
