#!/usr/bin/env bash
# Installs Verdanta into scratch prefixes and uses what was installed, one
# section at a time:
#   tree    the built tree installed; imagetool --version and a conversion
#           checked against ImageMagick; a program built against the
#           pkg-config file and one against the CMake package (static library)
#   meadow  the installed meadow on a private Xvfb, started as its desktop
#           entry starts it, writing a, b, c
#   shared  the library and imagetool built shared and installed, the prefix
#           then moved: imagetool still starts, the library has a versioned
#           SONAME and exports only its public interface, and both consumers
#           build and run against it
#   deb     cpack -G DEB; lintian finds no errors, the package holds item for item what an install holds
#   install_test.sh <section> <source dir> <build dir> <work dir> <version> [<screen_judge>]
set -euo pipefail
section=$1 src=$2 build=$3 work=$4 version=$5
judge=${6:-}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

fresh_install() {  # fresh_install <build dir> <prefix>
    rm -rf "$2"
    cmake --install "$1" --prefix "$2" >/dev/null
}

# imagetool from <prefix>: its version, and a grey picture converted to TIFF
# that ImageMagick reads back sample for sample.
use_imagetool() {
    local tool=$1/bin/imagetool out
    out=$("$tool" --version) || fail "imagetool --version failed"
    [ "$(head -n1 <<<"$out")" = "imagetool $version" ] || fail "imagetool --version says: $out"
    printf 'P5\n3 2\n255\n\x00\x10\x20\x40\x80\xff' >"$work/in.pgm"
    "$tool" convert "$work/in.pgm" "$work/out.tif" >/dev/null || fail "imagetool convert failed"
    convert "$work/out.tif" -depth 8 gray:"$work/back.raw"
    printf '\x00\x10\x20\x40\x80\xff' | cmp - "$work/back.raw" || fail "the converted picture differs"
}

# The consumer program built against <prefix>, once through pkg-config and
# once through the CMake package; <link> is static or shared.
use_library() {
    local prefix=$1 link=$2 pc=() rpath=()
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    pkg-config --exists verdanta || fail "no pkg-config file"
    [ "$(pkg-config --modversion verdanta)" = "$version" ] || fail "pkg-config version"
    if [ "$link" = static ]; then
        pc=(--static)
    else
        rpath=("-Wl,-rpath,$(pkg-config --variable=libdir verdanta)")
    fi
    # shellcheck disable=SC2046
    g++ -o "$work/pc-consumer" "$src/tests/cmake/consumer/main.cpp" \
        $(pkg-config "${pc[@]}" --cflags --libs verdanta) "${rpath[@]}" || fail "pkg-config build failed"
    "$work/pc-consumer" "$work/pc.tiff" || fail "the pkg-config consumer failed"
    cmake -S "$src/tests/cmake/consumer" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work/cmake-consumer" >/dev/null || fail "CMake package build failed"
    "$work/cmake-consumer/consumer" "$work/cmake.tiff" || fail "the CMake package consumer failed"
    if [ "$link" = static ]; then
        ! ldd "$work/pc-consumer" "$work/cmake-consumer/consumer" | grep -q verdanta || fail "static consumers load a shared library"
    else
        local program loaded
        for program in "$work/pc-consumer" "$work/cmake-consumer/consumer"; do
            loaded=$(ldd "$program" | awk '$1 == "libverdanta_image.so.'"${version%%.*}"'" { print $3 }')
            [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$prefix/lib/libverdanta_image.so.${version%%.*}")" ] ||
                fail "$program loads: $(ldd "$program")"
        done
    fi
}

rm -rf "$work" && mkdir -p "$work"
case $section in
tree)
    prefix=$work/prefix
    fresh_install "$build" "$prefix"
    for f in bin/verdanta share/icons/hicolor/scalable/apps/verdanta.svg share/man/man1/imagetool.1.gz \
             share/man/man6/verdanta.6.gz share/doc/verdanta/copyright include/verdanta/image_basic.hpp \
             lib/cmake/Verdanta/VerdantaConfig.cmake lib/libverdanta_image.a; do
        [ -f "$prefix/$f" ] || fail "$f is not installed"
    done
    [ "$(ls "$prefix/share/verdanta/letters" | tr '\n' ' ')" = "A.tiff a.tiff b.tiff c.tiff d.tiff e.tiff f.tiff g.tiff h.tiff i.tiff j.tiff k.tiff l.tiff m.tiff n.tiff o.tiff p.tiff q.tiff r.tiff s.tiff t.tiff u.tiff v.tiff w.tiff x.tiff y.tiff z.tiff " ] ||
        fail "the letter pictures are not all installed: $(ls "$prefix/share/verdanta/letters")"
    desktop-file-validate "$prefix/share/applications/verdanta.desktop" || fail "invalid desktop entry"
    for page in man1/imagetool.1.gz man6/verdanta.6.gz; do
        [ -n "$(MANWIDTH=80 man -l "$prefix/share/man/$page" 2>"$work/man.err" | grep -E '^(NAME|SYNOPSIS|DESCRIPTION)')" ] ||
            fail "$page does not render"
        [ ! -s "$work/man.err" ] || fail "$page: $(cat "$work/man.err")"
    done
    use_imagetool "$prefix"
    use_library "$prefix" static
    ;;
meadow)
    prefix=$work/prefix
    fresh_install "$build" "$prefix"
    entry=$prefix/share/applications/verdanta.desktop
    app=$(sed -n 's/^Exec="\(.*\)"$/\1/p' "$entry")
    folder=$(sed -n 's/^Path=//p' "$entry")
    [ "$app" = "$prefix/bin/verdanta" ] || fail "the desktop entry starts '$app'"
    [ "$folder" = "$prefix/share/verdanta/letters" ] || fail "the desktop entry starts in '$folder'"
    source "$src/tests/e2e/x_session.sh"
    x_session_start
    xdotool mousemove 0 767
    meadow_start "$folder"
    until_judged "a, b, c did not show" letters "$work/shot.ppm" "$folder/a.tiff" "$folder/b.tiff" "$folder/c.tiff"
    cat "$work/judged"
    ! grep -q . "$work/stderr" || fail "the meadow complained: $(cat "$work/stderr")"
    ;;
shared)
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_SHARED_LIBS=ON \
        -DVERDANTA_BUILD_APP=OFF -DVERDANTA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/build" >/dev/null
    fresh_install "$work/build" "$work/first"
    prefix=$work/moved
    mv "$work/first" "$prefix"  # the run path is relative: the tree works wherever it lands
    lib=$prefix/lib/libverdanta_image.so
    [ "$(readlink "$lib")" = "libverdanta_image.so.${version%%.*}" ] || fail "the development link is $(readlink "$lib")"
    readelf -d "$lib" | grep -q "SONAME.*\[libverdanta_image.so.${version%%.*}\]" || fail "SONAME: $(readelf -d "$lib" | grep SONAME)"
    nm -D --defined-only --demangle "$lib" | awk '{ $1 = $2 = ""; print substr($0, 3) }' >"$work/exported"
    grep -q '^image_basic::file_read_tiff' "$work/exported" || fail "file_read_tiff is not exported"
    others=$(grep -Ev '^(image_basic|point_2d|rect_range|matrix_2d|verdanta::pixel_array|verdanta::scoped_diagnostic_sink)::|^verdanta::((set_)?thread_limit|set_diagnostic_sink|send_diagnostic|diagnostic_line)(\[abi:cxx11\])?\(|^VERDANTA_0$' "$work/exported" || true)
    [ -z "$others" ] || fail "the library exports more than its public interface: $(head -5 <<<"$others")"
    use_imagetool "$prefix"
    use_library "$prefix" shared
    ;;
deb)
    (cd "$build" && cpack -G DEB -B "$work" >/dev/null)
    deb=$work/verdanta_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no package $deb"
    lintian --no-cfg --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian found errors"; }
    cat "$work/lintian"
    fresh_install "$build" "$work/prefix"
    diff <(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort) \
         <(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $6 }' | sed 's|^\./usr/||' | sort) ||
        fail "the package and an install hold different files"
    ;;
*) fail "unknown section $section" ;;
esac
echo "install $section: ok"
