#!/usr/bin/env bash
# Installs what the 64-bit Windows build needs: Debian's MinGW-w64 toolchain and Wine, and the
# libraries that Debian's JUCE takes from the system (zlib, libpng, libjpeg) plus FFTW, cross-built
# as static libraries from Debian's own source packages.
#
# The libraries are built once into a cache ($VELUNDA_WINDOWS_DEPS, by default
# ~/.cache/velunda/mingw64) and kept there; each one has a stamp naming the source version it came
# from. Prints nothing but progress; the prefix is what scripts/build-windows.sh passes to CMake.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
prefix="${VELUNDA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velunda/mingw64}"
jobs="${VELUNDA_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# wine64 is only the 64-bit loader, under /usr/lib/wine; `wine` puts the `wine` and `wineserver`
# commands that the tests run on the PATH, and wine64 merely recommends it.
packages=(g++-mingw-w64-x86-64-posix wine64 wine dpkg-dev cmake make xz-utils bzip2)
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# `apt-get source` needs source entries; Debian's images often carry only binary ones.
sources_file=/etc/apt/sources.list.d/velunda-debian-src.sources
need_update=0
if ! grep -rqs "^[[:space:]]*\(deb-src\|Types:.*deb-src\)" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding Debian's source packages to the package sources ($sources_file)"
    $SUDO tee "$sources_file" > /dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
    $SUDO apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cross_env=(CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib)

# fetch <source package> : unpacks Debian's source, its patches applied, and prints the folder.
fetch() {
    (cd "$work" && apt-get source -q "$1" > /dev/null 2>&1) || {
        echo "apt-get source $1 failed" >&2
        exit 1
    }
    find "$work" -mindepth 1 -maxdepth 1 -type d -name "$2-*" | head -n 1
}

# source_version <source package> : the version that `apt-get source` would fetch now.
source_version() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2; exit }'
}

# built <name> <version> : whether the cache already holds that library from that version.
built() {
    [ -f "$prefix/.built-$1" ] && [ "$(cat "$prefix/.built-$1")" = "$2" ]
}

stamp() {
    echo "$2" > "$prefix/.built-$1"
}

# Each library the cache lacks is built by a job of its own, side by side with the others (libpng
# after zlib, which it links): a configure script keeps one core busy, and the other jobs' compilers
# take the rest. The sources are fetched first, one after the other.

# build_zlib_and_libpng <zlib version> <zlib source or ""> <libpng version> <libpng source or "">
build_zlib_and_libpng() {
    if [ -n "$2" ]; then
        echo "Cross-building zlib $1"
        (cd "$2" && env CHOST=$triple CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib \
            ./configure --static --prefix="$prefix" > /dev/null \
            && make -j "$jobs" libz.a > /dev/null && make install > /dev/null)
        stamp zlib "$1"
    fi
    if [ -n "$4" ]; then
        echo "Cross-building libpng $3"
        (cd "$4" && env "${cross_env[@]}" ./configure -q --host=$triple --prefix="$prefix" \
            --enable-static --disable-shared --disable-tests --disable-tools \
            CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" > /dev/null \
            && make -j "$jobs" > /dev/null && make install > /dev/null)
        stamp libpng "$3"
    fi
}

# build_libjpeg <version> <source>
build_libjpeg() {
    echo "Cross-building libjpeg-turbo $1"
    cmake -S "$2" -B "$2/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/MinGW64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > /dev/null
    # The generated header leaves `boolean` undeclared when the Windows headers came first, and
    # JUCE's image loader, which includes them first, uses the library's own. Both are unsigned char.
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$2/build/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$2/build/jconfig.h"
    cmake --build "$2/build" -j "$jobs" --target jpeg-static > /dev/null
    cp "$2/build/libjpeg.a" "$prefix/lib/"
    # JUCE's loader reads the library's internals too.
    cp "$2/jpeglib.h" "$2/jmorecfg.h" "$2/jerror.h" "$2/jpegint.h" "$2/build/jconfig.h" "$prefix/include/"
    cat > "$prefix/lib/pkgconfig/libjpeg.pc" <<EOF
prefix=$prefix
Name: libjpeg
Description: JPEG image codec
Version: $(v="${1#*:}"; echo "${v%%-*}")
Libs: -L\${prefix}/lib -ljpeg
Cflags: -I\${prefix}/include
EOF
    stamp libjpeg "$1"
}

# build_fftw <version> <source> <precision>: one source, built out of tree once for each precision
# that Velunda uses.
build_fftw() {
    local dir="$work/fftw-$3"
    local flags=()
    echo "Cross-building FFTW $1 ($3 precision)"
    mkdir -p "$dir"
    if [ "$3" = float ]; then flags+=(--enable-float); fi
    (cd "$dir" && env "${cross_env[@]}" "$2/configure" -q --host=$triple --prefix="$prefix" \
        --enable-static --disable-shared --disable-fortran --disable-doc --with-our-malloc \
        --enable-sse2 --enable-avx "${flags[@]}" > /dev/null \
        && make -j "$jobs" > /dev/null 2>&1 && make install > /dev/null)
    stamp "fftw-$3" "$1"
}

jobs_started=()
job_names=()

# start <name> <command>... : runs the command as a job of its own.
start() {
    job_names+=("$1")
    shift
    "$@" &
    jobs_started+=($!)
}

zlib_version="$(source_version zlib)"
png_version="$(source_version libpng1.6)"
zlib_src=""
png_src=""
if ! built zlib "$zlib_version"; then zlib_src="$(fetch zlib zlib)"; fi
if ! built libpng "$png_version"; then png_src="$(fetch libpng1.6 libpng1.6)"; fi
if [ -n "$zlib_src$png_src" ]; then
    start "zlib and libpng" build_zlib_and_libpng "$zlib_version" "$zlib_src" "$png_version" "$png_src"
fi

version="$(source_version libjpeg-turbo)"
if ! built libjpeg "$version"; then
    start libjpeg-turbo build_libjpeg "$version" "$(fetch libjpeg-turbo libjpeg-turbo)"
fi

version="$(source_version fftw3)"
src=""
for precision in double float; do
    if ! built "fftw-$precision" "$version"; then
        if [ -z "$src" ]; then src="$(fetch fftw3 fftw3)"; fi
        start "FFTW ($precision precision)" build_fftw "$version" "$src" "$precision"
    fi
done

failed=0
for i in "${!jobs_started[@]}"; do
    if ! wait "${jobs_started[$i]}"; then
        echo "Cross-building ${job_names[$i]} failed" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then exit 1; fi

echo "Windows libraries are in $prefix"
