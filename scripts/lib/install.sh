# Installs the Debian packages that the named presets need, when their commands or files are missing.
# Sourced by the scripts; answers non-zero, with the reason, when something cannot be installed.

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else
        echo "cannot install packages: neither root nor sudo" >&2
        return 1
    fi
}

# Each entry: a command or file that proves the package is there, then the package.
package_checks() {
    echo "cmake cmake"
    echo "ninja ninja-build"
    echo "clang++ clang"
    echo "clang-format clang-format"
    echo "clang-tidy clang-tidy"
    echo "git git"
    echo "/usr/src/googletest/CMakeLists.txt googletest"
    for preset in "$@"; do
        case $preset in
            native | fuzz)
                echo "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev"
                ;;
            win32 | win64 | wine)
                echo "i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix"
                echo "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix"
                echo "/usr/lib/wine/wine64 wine64"
                echo "/usr/lib/wine/wine wine32:i386"
                echo "/usr/share/doc/wine wine"
                echo "qemu-i386 qemu-user"
                echo "xvfb-run xvfb"
                echo "xauth xauth"
                echo "/usr/share/fonts/truetype/liberation fonts-liberation"
                echo "objdump binutils"
                ;;
        esac
    done
}

need_packages() {
    local missing=() check package
    while read -r check package; do
        if [[ $check == /* ]]; then [[ -e $check ]] && continue; else command -v "$check" >/dev/null && continue; fi
        [[ " ${missing[*]} " == *" $package "* ]] || missing+=("$package")
    done < <(package_checks "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "installing: ${missing[*]}"
    if [[ " ${missing[*]} " == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386 || return 1
    fi
    as_root apt-get update -qq || { echo "apt-get update failed" >&2; return 1; }
    if ! as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
        echo "could not install: ${missing[*]}" >&2
        return 1
    fi
}
