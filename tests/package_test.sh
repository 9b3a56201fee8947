#!/usr/bin/env bash
# The release archives as an office gets them: what each holds (never a Message.txt, and no
# folder: both unpack into the one folder of the share), the same bytes packed from a copy of the
# same sources in another place, and both unpacked into one empty folder as a mixed office does,
# the zip's varno.exe run under wine and the tarball's program natively in a real X server, each
# posting into the one Message.txt; then archives of a newer version unpacked over that folder in
# use, which replace the program's files and keep the messages.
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

# check_common_files EXTRACT LABEL: the starter, the licence and the guide of an archive, as
# EXTRACT NAME prints an entry.
check_common_files() {
    local extract=$1 label=$2 ok=0 guide=$work/guide.txt
    check "$label: starter" "$("$extract" Message.txt.new | hex)" "$(hex <"$starter")" || ok=1
    check "$label: licence" "$("$extract" LICENSE.txt | hex)" \
        "$(sed 's/$/\r/' "$source_dir/LICENSE" | hex)" || ok=1
    "$extract" README.txt >"$guide"
    # For Notepad on any Windows: a byte-order mark, and every line ended by CR LF.
    check "$label: the guide's first bytes" "$(head -c 3 "$guide" | hex)" efbbbf || ok=1
    check "$label: the guide's lines ended by CR LF" "$(grep -c $'\r$' "$guide")" \
        "$(tr -cd '\n' <"$guide" | wc -c)" || ok=1
    grep -q "varno $version" "$guide" ||
        { echo "    $label: the guide does not name version $version"; ok=1; }
    return $ok
}

# --- the cases

each_archive_holds_its_program_the_common_files_and_no_folder_or_message_file() {
    local ok=0 listing common=(LICENSE.txt Message.txt.new README.txt) launcher name
    (cd "$archives" && sha256sum --quiet -c SHA256SUMS) || { echo "    SHA256SUMS"; ok=1; }

    listing=$(tar -tzf "$tarball")
    check_entries "$listing" "${common[@]}" varno varno.desktop varno.png || ok=1
    # Whoever packed it and whenever: owner 0, the modes of a program and of data, one time;
    # and no folder, whose mode and owner would land on the share's own.
    check "tarball's owners, modes and times" \
        "$(TZ=UTC tar --numeric-owner --full-time -tvzf "$tarball" |
            awk '{print $1, $2, $4, $5}' | LC_ALL=C sort -u | tr '\n' ' ')" \
        "$(TZ=UTC date -d "@$epoch" '+-rw-r--r-- 0/0 %F %T -rwxr-xr-x 0/0 %F %T ')" ||
        ok=1
    check_common_files tar_entry tarball || ok=1
    tar_entry varno.desktop >"$work/varno.desktop"
    # The validator's warnings count too.
    if ! desktop-file-validate "$work/varno.desktop" >"$work/validate.log" 2>&1 ||
        [ -s "$work/validate.log" ]; then
        echo "    the launcher:"
        sed 's/^/      /' "$work/validate.log"
        ok=1
    fi
    # The launcher names the files where the guide unpacks the tarball, and the guide's
    # shortcut names the zip's program where its share holds it.
    launcher=$(grep -E '^(Exec|Path|Icon)=' "$work/varno.desktop" | tr '\n' ' ')
    check "the launcher's paths" "$launcher" \
        "Exec=/mnt/chat/varno Path=/mnt/chat Icon=/mnt/chat/varno.png " || ok=1
    grep -qF -- "tar -xzf varno-$version-linux-x86_64.tar.gz -C /mnt/chat" "$work/guide.txt" ||
        { echo "    the guide unpacks the tarball elsewhere than /mnt/chat"; ok=1; }
    grep -qF -- '\\server\chat\varno.exe' "$work/guide.txt" ||
        { echo "    the guide's shortcut names no varno.exe in the share"; ok=1; }

    listing=$(unzip -Z1 "$zip_file")
    check_entries "$listing" "${common[@]}" varno.exe || ok=1
    # A zip keeps times to two seconds.
    check "zip's entry times" \
        "$(zipinfo -T -s "$zip_file" | awk '$7 ~ /^[0-9]+\.[0-9]+$/ {print $7}' | sort -u)" \
        "$(TZ=UTC date -d "@$(((epoch + 1) / 2 * 2))" +%Y%m%d.%H%M%S)" || ok=1
    check_common_files zip_entry zip || ok=1
    # Unpacked one over the other, neither archive changes a file the other put there.
    for name in "${common[@]}"; do
        cmp -s <(tar_entry "$name") <(zip_entry "$name") ||
            { echo "    $name differs between the archives"; ok=1; }
    done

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

# check_kept LABEL BEFORE: the message file in $dir is still the file that
# message_file_identity saw BEFORE, with the bytes kept in $work/kept.
message_file_identity() { stat -c '%i %s %Y' "$dir/Message.txt"; }
check_kept() {
    local ok=0
    check "$1: the message file (inode, size, time)" "$(message_file_identity)" "$2" || ok=1
    cmp -s "$dir/Message.txt" "$work/kept" || { echo "    $1: the message file changed"; ok=1; }
    return $ok
}

# newer_archives INTO: archives as the next version's would be, in INTO: the same files under
# the same names, the guide naming another version, packed as scripts/package packs them.
newer_archives() {
    local into=$1 files=$1/files newer
    newer="${version%.*}.$((${version##*.} + 1))"
    mkdir -p "$files/zip" "$files/tar"
    unzip -q "$zip_file" -d "$files/zip" || return 1
    tar -xzf "$tarball" -C "$files/tar" || return 1
    sed -i "s/varno $version/varno $newer/" "$files/zip/README.txt" "$files/tar/README.txt"
    (cd "$files/zip" && find . -type f -printf '%P\n' | zip -X -D -q -@ "$into/newer.zip") &&
        (cd "$files/tar" && find . -type f -printf '%P\n' |
            tar --owner=0 --group=0 -czf "$into/newer.tar.gz" -T -)
}

# posted_by WINDOW TEXT: posts TEXT from WINDOW and waits for it in $dir's message file, which
# then holds what $work/expected held with the post's block after it.
posted_by() {
    post_from "$1" "$2"
    wait_for 30 grep -q "$2" "$dir/Message.txt" || echo "    \"$2\" was not posted"
    block_of "$2" >>"$work/expected"
    check "the file after \"$2\"" "$(hex <"$dir/Message.txt")" "$(hex <"$work/expected")"
}

# apart WINDOW "LEFT TOP": moves WINDOW there, each program's window on its own half of the
# screen, so that no click meant for one lands on the other.
apart() {
    xdotool windowmove "$1" "${2% *}" "${2#* }"
    wait_for 10 placed_at "$1" "$2" || { echo "    the window did not move to $2"; return 1; }
}

# A mixed office's first day and its first upgrade, as the guide has them: the zip unpacked into
# the share's empty folder and its starter renamed, varno.exe run there; the tarball unpacked into
# the same folder while that runs, its program run beside; a post from each into the one file.
# Then, every varno.exe closed (a running one cannot be replaced on Windows) but the Linux
# program left running, the next version's archives unpacked over the folder: the program's
# files replaced, the message file as it was, and both programs post on into it.
a_mixed_office_unpacks_both_into_one_folder_posts_from_each_and_upgrades_in_use() {
    local dir started linux windows linux_pid windows_pid before ok=0
    make_wine_prefix "$work/prefix" || return 1
    dir=$(mktemp -d "$work/office.XXXX")
    unzip_into "$dir" || { echo "    could not unpack the zip"; return 1; }
    mv -n "$dir/Message.txt.new" "$dir/Message.txt" || return 1
    cp "$starter" "$work/expected"
    start_in "$dir" "$wine64" ./varno.exe
    windows_pid=$started
    windows=$(shown_window 60 "$windows_pid" Form1) || { echo "    no window of varno.exe"; return 1; }
    apart "$windows" "0 0" || ok=1
    posted_by "$windows" "from Windows" || ok=1

    tar_into "$dir" || { echo "    could not unpack the tarball"; return 1; }
    check "the starter after the second archive" "$(hex <"$dir/Message.txt.new")" \
        "$(hex <"$starter")" || ok=1
    start_in "$dir" ./varno
    linux_pid=$started
    linux=$(shown_window 20 "$linux_pid" Form1) || { echo "    no window of varno"; return 1; }
    apart "$linux" "700 300" || ok=1
    posted_by "$linux" "from Linux" || ok=1

    # The Linux window had the last click: the other takes the focus first, as a user's click
    # would give it.
    xdotool windowactivate --sync "$windows" 2>/dev/null
    click_at "$windows" 508 24
    check_exit_status "varno.exe's exit status" 20 "$windows_pid" 0 || ok=1
    newer_archives "$work" || { echo "    could not make the newer archives"; return 1; }
    cp "$dir/Message.txt" "$work/kept"
    before=$(message_file_identity)
    if ! unzip -o -q "$work/newer.zip" -d "$dir" || ! tar -xzf "$work/newer.tar.gz" -C "$dir"; then
        echo "    could not unpack the newer archives over the folder"
        ok=1
    fi
    check_kept "upgrade" "$before" || ok=1
    grep -q "varno ${version%.*}.$((${version##*.} + 1))" "$dir/README.txt" ||
        { echo "    the newer guide did not replace the old one"; ok=1; }
    posted_by "$linux" "after the upgrade" || ok=1
    start_in "$dir" "$wine64" ./varno.exe
    windows_pid=$started
    windows=$(shown_window 60 "$windows_pid" Form1) ||
        { echo "    no window of the new varno.exe"; return 1; }
    apart "$windows" "0 0" || ok=1
    posted_by "$windows" "the new varno.exe" || ok=1
    click_at "$windows" 508 24
    check_exit_status "the new varno.exe's exit status" 20 "$windows_pid" 0 || ok=1
    click_at "$linux" 508 24
    check_exit_status "varno's exit status" 20 "$linux_pid" 0 || ok=1
    return $ok
}

for archive in "$zip_file" "$tarball" "$archives/SHA256SUMS"; do
    [ -f "$archive" ] || { echo "no $archive: make it with scripts/package"; exit 1; }
done
start_window_session 1280x1024x24 || exit 1
for name in \
    each_archive_holds_its_program_the_common_files_and_no_folder_or_message_file \
    a_copy_of_the_sources_elsewhere_packs_the_same_bytes \
    a_mixed_office_unpacks_both_into_one_folder_posts_from_each_and_upgrades_in_use; do
    run_case "$name"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
