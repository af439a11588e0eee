# The bug-finding checks of .clang-tidy over the library's sources: sourced by scripts/test after the native
# build, whose compile_commands.json it reads.
#
# run_tidy BUILD_DIR — answers non-zero, printing the findings, when any check finds something.
run_tidy() {
    local build=$1 log
    log=$(mktemp)
    git ls-files --cached --others --exclude-standard -- 'memory/*.cpp' 'document/*.cpp' 'layout/*.cpp' \
        'formats/*.cpp' 'platform/windows/*.cpp' |
        xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet >"$log" 2>&1
    local status=$?
    if [[ $status -ne 0 ]] || grep -q 'error:\|warning:' "$log"; then
        grep -E 'error:|warning:' "$log" | sort -u | head -n 40
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}
