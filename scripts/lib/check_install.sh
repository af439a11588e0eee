# What a host gets from `cmake --install`: sourced by scripts/test after the win64 build.
#
# check_install BUILD_DIR — installs that build into a scratch prefix, builds examples/render against the prefix
# alone, and compiles and runs the host code that the README shows. Answers non-zero, with the reason, on the
# first step that fails.
check_install() {
    local build=$1 scratch toolchain
    scratch=$(mktemp -d)
    toolchain=$PWD/cmake/mingw-x86_64.cmake
    trap 'rm -rf "$scratch"' RETURN

    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null || { echo "cmake --install failed"; return 1; }
    local item
    for item in bin/kxtext.dll lib/libkxtext.dll.a include/kxtext/document.h lib/cmake/kxtext/kxtextConfig.cmake; do
        [[ -e $scratch/prefix/$item ]] || { echo "the install lacks $item"; return 1; }
    done

    if ! { cmake -S examples/render -B "$scratch/render" -G Ninja --toolchain "$toolchain" \
        -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null && cmake --build "$scratch/render" >/dev/null; }; then
        echo "examples/render does not build against the installed copy"
        return 1
    fi

    # The README's first C++ block is a whole program.
    awk '/^```cpp$/ { inside = 1; next } inside && /^```$/ { exit } inside { print }' README.md >"$scratch/hello.cpp"
    if ! x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -I"$scratch/prefix/include" \
        "$scratch/hello.cpp" "$scratch/prefix/lib/libkxtext.dll.a" -static -o "$scratch/hello.exe"; then
        echo "the README's host code does not compile"
        return 1
    fi
    cp "$scratch/prefix/bin/kxtext.dll" "$scratch/"
    local output
    output=$(scripts/run-windows "$scratch/hello.exe") || { echo "the README's host code failed: $output"; return 1; }
    [[ $output == *" lines, "* ]] || { echo "the README's host code printed: $output"; return 1; }
}
