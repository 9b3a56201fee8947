# shellcheck shell=bash
# The one version of clang-format and clang-tidy that this tree's .clang-format and .clang-tidy
# were written for: Debian 12's, 14. Later ones lay the same code out otherwise (19 moves lines
# in 17 files) and bring checks of their own (19 reports 695 findings), so none stands in for
# it: a release that has no 14 (Debian 13 has 17 to 19) skips the check and says so.
#   source scripts/lib/lint_version.sh    after scripts/lib/packages.sh
#   lint_tool NAME                        prints NAME-14 (the package and its program) where
#                                         it is installed or apt offers it; otherwise says
#                                         the check is skipped, and fails

lint_version=14

lint_tool() {
    local tool="$1-$lint_version" found
    if [ -n "$(missing_packages "$tool")" ] && [ -z "$(offered_packages "$tool")" ]; then
        found=$(command -v "$1" >/dev/null && "$1" --version | grep -o 'version [0-9]*' | head -n 1)
        echo "${0##*/}: skipped: Debian $(debian_release) has no $tool, the version this tree's" \
            "checks were written for${found:+ (the $1 here is $found, which judges otherwise)};" \
            "Debian 12 runs them" >&2
        return 1
    fi
    echo "$tool"
}
