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
#   recipe  scripts/run, then the README's package recipe in the same folder;
#           the packages unpacked elsewhere and their meadow started in an
#           empty folder
#   deb     the recipe's packages (run after recipe): lintian finds nothing,
#           each holds what it should and together they hold item for item
#           what an install holds; installed with dpkg, the library and -dev
#           alone build and run a consumer, the programs run, and removed,
#           they leave nothing behind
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

# The packages that the README's recipe makes, in the order they install,
# with the Python module's when the recipe builds it.
recipe_text=$(sed -n '/^or as Debian packages/,/^```$/p' "$src/README.md" | sed -n '/^```sh$/,/^```$/{/^```/d;p}')
packages=("libverdanta-image${version%%.*}" libverdanta-dev verdanta)
! grep -q -- '-DVERDANTA_BUILD_PYTHON=ON' <<<"$recipe_text" || packages+=(python3-verdanta)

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
# once through the CMake package; <link> is static or shared. The pkg-config
# file names the prefix it was installed into, in clean paths; a tree moved
# since is found with --define-prefix.
use_library() {
    local prefix=$1 link=$2 moved=${3:-} pc=() rpath=()
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    [ -z "$moved" ] || pc=(--define-prefix)
    pkg-config --exists verdanta || fail "no pkg-config file"
    [ "$(pkg-config --modversion verdanta)" = "$version" ] || fail "pkg-config version"
    [ "$(pkg-config "${pc[@]}" --cflags --libs verdanta)" = "-I$prefix/include -L$prefix/lib -lverdanta_image " ] ||
        fail "pkg-config gives: $(pkg-config "${pc[@]}" --cflags --libs verdanta)"
    if [ "$link" = static ]; then
        pc+=(--static)
    else
        rpath=("-Wl,-rpath,$(pkg-config "${pc[@]}" --variable=libdir verdanta)")
    fi
    # shellcheck disable=SC2046
    g++ -o "$work/pc-consumer" "$src/tests/cmake/consumer/main.cpp" \
        -DVERDANTA_PACKAGE_VERSION="\"$(pkg-config --modversion verdanta)\"" \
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

# dpkg as root (or through sudo), waiting while another dpkg or apt holds
# its lock.
run_dpkg() {
    local tries=0 sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo -n)
    until "${sudo[@]}" dpkg "$@" >"$work/dpkg.log" 2>&1; do
        grep -q ' lock' "$work/dpkg.log" && ((++tries < 120)) || { cat "$work/dpkg.log" >&2; return 1; }
        sleep 5
    done
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
remove_packages() {  # the installed ones of ours, last first
    local name i
    for ((i = ${#packages[@]} - 1; i >= 0; i--)); do
        name=${packages[i]}
        ! installed "$name" || run_dpkg --purge "$name" || return 1
    done
}

# The recipe's packages: lintian, contents, dependencies, then installed,
# used and removed for real.
deb_section() {
    local dir arch ma lib name deb f loaded program others
    dir=$(dirname "$work")/recipe/build
    arch=$(dpkg --print-architecture)
    ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    lib=${packages[0]}
    [ "$(cd "$dir" 2>/dev/null && ls -- *.deb | sort | tr '\n' ' ')" = \
      "$(printf '%s\n' "${packages[@]/%/_${version}_$arch.deb}" | sort | tr '\n' ' ')" ] ||
        fail "the recipe made: $(ls "$dir"/*.deb 2>&1)"

    # What each package may hold, besides its documents in a folder of its name.
    declare -A holds=(
        [$lib]="lib/$ma/libverdanta_image\.so\.${version%%.*}(\.[0-9]+\.[0-9]+)?"
        [libverdanta-dev]="include/verdanta/[a-z0-9_]+\.hpp|lib/$ma/libverdanta_image\.so|lib/$ma/pkgconfig/verdanta\.pc|lib/$ma/cmake/Verdanta/[A-Za-z-]+\.cmake"
        [python3-verdanta]="lib/python3/dist-packages/verdanta/[A-Za-z0-9_.-]+"
        [verdanta]="bin/(verdanta|imagetool)|share/man/man1/imagetool\.1\.gz|share/man/man6/verdanta\.6\.gz|share/verdanta/letters/[a-zA-Z]\.tiff|share/applications/verdanta\.desktop|share/icons/hicolor/scalable/apps/verdanta\.svg"
    )
    for name in "${packages[@]}"; do
        deb=$dir/${name}_${version}_$arch.deb
        lintian --no-cfg --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
            { cat "$work/lintian"; fail "lintian found fault with $name"; }
        cat "$work/lintian"
        dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort >"$work/$name.files"
        others=$(grep -Ev "^(${holds[$name]}|share/doc/$name/(copyright|changelog\.gz))\$" "$work/$name.files" || true)
        [ -z "$others" ] || fail "$name holds $others"
        [ "$(grep -c "^share/doc/$name/" "$work/$name.files")" = 2 ] || fail "$name lacks its documents"
    done
    for f in "$lib|lib/$ma/libverdanta_image.so.${version%%.*}" "$lib|lib/$ma/libverdanta_image.so.$version" \
             "libverdanta-dev|include/verdanta/version.hpp" "libverdanta-dev|lib/$ma/libverdanta_image.so" \
             "libverdanta-dev|lib/$ma/pkgconfig/verdanta.pc" "libverdanta-dev|lib/$ma/cmake/Verdanta/VerdantaConfig.cmake" \
             "verdanta|bin/verdanta" "verdanta|bin/imagetool" "verdanta|share/verdanta/letters/A.tiff"; do
        grep -qx "${f#*|}" "$work/${f%%|*}.files" || fail "${f%%|*} lacks ${f#*|}"
    done
    # Together they hold what an install of the same build holds, each item once.
    fresh_install "$dir" "$work/prefix"
    diff <(cd "$work/prefix" && find . ! -type d | sed 's|^\./||' | sort) <(cat "$work"/*.files | sort) ||
        fail "the packages and an install hold different files"
    [ -z "$(cat "$work"/*.files | sort | uniq -d)" ] || fail "packages share files: $(cat "$work"/*.files | sort | uniq -d)"

    # Dependencies: on libraries from their shlibs, on each other exactly.
    depends() { dpkg-deb -f "$dir/${1}_${version}_$arch.deb" Depends; }
    for f in "$lib|libstdc++6 (>= " "libverdanta-dev|$lib (= $version)" "verdanta|$lib (= $version)" "verdanta|libglut"; do
        grep -qF "${f#*|}" <<<"$(depends "${f%%|*}")" || fail "${f%%|*} depends on: $(depends "${f%%|*}")"
    done
    deb=$dir/${lib}_${version}_$arch.deb
    [ "$(dpkg-deb -I "$deb" shlibs)" = "libverdanta_image ${version%%.*} $lib (>= $version)" ] ||
        fail "$lib's shlibs: $(dpkg-deb -I "$deb" shlibs)"
    [ "$(dpkg-deb -I "$deb" triggers)" = "activate-noawait ldconfig" ] || fail "$lib does not trigger ldconfig"

    # Installed: the library and -dev alone build a consumer, through
    # pkg-config and the CMake package, with nothing but the system's paths.
    if ! remove_packages; then fail "could not remove the packages an earlier run left"; fi
    trap 'remove_packages || true' EXIT
    run_dpkg -i "$dir/${lib}_${version}_$arch.deb" "$dir/libverdanta-dev_${version}_$arch.deb" || fail "dpkg -i failed"
    [ ! -e /usr/bin/imagetool ] || fail "imagetool came with -dev"
    unset PKG_CONFIG_PATH
    [ "$(pkg-config --modversion verdanta)" = "$version" ] || fail "pkg-config version: $(pkg-config --modversion verdanta)"
    [ "$(pkg-config --cflags --libs verdanta)" = "-lverdanta_image " ] ||
        fail "pkg-config gives: $(pkg-config --cflags --libs verdanta)"
    # shellcheck disable=SC2046
    g++ -o "$work/pc-consumer" "$src/tests/cmake/consumer/main.cpp" -DVERDANTA_PACKAGE_VERSION="\"$version\"" \
        $(pkg-config --cflags --libs verdanta) || fail "pkg-config build failed"
    cmake -S "$src/tests/cmake/consumer" -B "$work/cmake-consumer" -G Ninja >/dev/null || fail "no CMake package found"
    cmake --build "$work/cmake-consumer" >/dev/null || fail "CMake package build failed"
    for program in "$work/pc-consumer" "$work/cmake-consumer/consumer"; do
        (cd "$work" && "$program" "$work/consumer.tiff") || fail "$program failed"
        loaded=$(ldd "$program" | awk '$1 == "libverdanta_image.so.'"${version%%.*}"'" { print $3 }')
        [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "/usr/lib/$ma/libverdanta_image.so.$version" ] ||
            fail "$program loads: $(ldd "$program")"
    done

    # The programs on top: they start, and imagetool works.
    run_dpkg -i "$dir/verdanta_${version}_$arch.deb" || fail "dpkg -i verdanta failed"
    [ "$(/usr/bin/verdanta --version | head -n1)" = "verdanta $version" ] || fail "verdanta --version: $(/usr/bin/verdanta --version)"
    use_imagetool /usr
    desktop-file-validate /usr/share/applications/verdanta.desktop || fail "invalid installed desktop entry"

    # The Python module, when there is one, imports from anywhere.
    if [[ " ${packages[*]} " == *" python3-verdanta "* ]]; then
        run_dpkg -i "$dir/python3-verdanta_${version}_$arch.deb" || fail "dpkg -i python3-verdanta failed"
        [ "$(cd / && /usr/bin/python3 -c 'import verdanta, os; print(os.path.dirname(verdanta.__file__))')" = \
          /usr/lib/python3/dist-packages/verdanta ] || fail "the installed module does not import"
    fi

    # Removed, in the order apt would: nothing of theirs is left, not even in
    # the loader's cache.
    remove_packages || fail "dpkg --purge failed"
    trap - EXIT
    for name in "${packages[@]}"; do
        ! installed "$name" || fail "$name is still installed"
        while read -r f; do
            [ ! -e "/usr/$f" ] && [ ! -L "/usr/$f" ] || fail "/usr/$f is left after removing $name"
        done <"$work/$name.files"
    done
    ! ldconfig -p | grep -q libverdanta_image || fail "the loader still lists the library: $(ldconfig -p | grep verdanta)"
    [ ! -e /usr/share/doc/verdanta ] && [ ! -e /usr/include/verdanta ] && [ ! -e /usr/lib/$ma/cmake/Verdanta ] ||
        fail "folders of ours are left"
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
    # Both pages come from their program's --help: its usage line is the
    # synopsis alone, and imagetool's page has a section for each command that
    # its help lists.
    section_of() { MANWIDTH=200 man -l "$prefix/share/man/$1" 2>/dev/null | sed -n "/^$2\$/,/^[A-Z]/{/^[A-Z]/!p}"; }
    for pair in "man1/imagetool.1.gz|imagetool [--quiet] COMMAND [ARGS...]" \
                "man6/verdanta.6.gz|verdanta [--window WxH] [--letters DIR] [GLUT options]"; do
        [ "$(section_of "${pair%%|*}" SYNOPSIS | sed '/^$/d; s/^ *//')" = "${pair#*|}" ] ||
            fail "${pair%%|*} SYNOPSIS: $(section_of "${pair%%|*}" SYNOPSIS)"
        ! grep -qi usage <<<"$(section_of "${pair%%|*}" DESCRIPTION)" || fail "${pair%%|*}: a usage line in DESCRIPTION"
    done
    commands=$("$prefix/bin/imagetool" --help | sed -n 's/^  \([a-z]*\) .*/\1/p')
    [ "$(wc -w <<<"$commands")" -ge 9 ] || fail "imagetool --help lists: $commands"
    listed=$(section_of man1/imagetool.1.gz COMMANDS)
    for c in $commands; do
        grep -Eq "^   $c( |\$)" <<<"$listed" || fail "imagetool(1) has no section for $c"
    done
    grep -q -- '--letters DIR' <<<"$(section_of man6/verdanta.6.gz OPTIONS)" || fail "verdanta(6) lacks --letters"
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
    classes='image_basic|point_2d|rect_range|matrix_2d|verdanta::(pixel_array|scoped_diagnostic_sink|kept_diagnostic|scoped_image_limits|typed_image|region_table)'
    functions='(set_)?thread_limit|set_diagnostic_sink|send_diagnostic|diagnostic_line|diagnostic_code_name|discard_diagnostics|diagnostics_to_stderr|collect_diagnostics|last_failure|current_image_limits|image_formats?(_[a-z_]*)?|image_info_of|color_type_name|bmp_headers_of|version'
    # The typed door and the analyses on views (verdanta/typed_image.hpp, view_analysis.hpp).
    functions+='|operator==|file_read|file_write|typed_shape_of|typed_image_of|image_basic_of|grey_of|connected_components|border(_trace[48])?'
    # The region table's calls (verdanta/regions.hpp).
    functions+='|otsu_threshold'
    others=$(grep -Ev "^($classes)::|^verdanta::($functions)(\\[abi:cxx11\\])?\\(|^VERDANTA_0\$" "$work/exported" || true)
    [ -z "$others" ] || fail "the library exports more than its public interface: $(head -5 <<<"$others")"
    use_imagetool "$prefix"
    use_library "$prefix" shared moved
    ;;
recipe)
    # A user's first hour: scripts/run, then the README's package recipe in
    # the same build folder. The packages must still be whole: imagetool,
    # both manual pages, clean pkg-config paths, and no tests built. They are
    # then unpacked into a scratch root, a /usr moved elsewhere, whose meadow
    # started in an empty folder finds its own letters. The deb section
    # takes the packages from here.
    dir=$work/build
    VERDANTA_BUILD_DIR=$dir VERDANTA_RUN_SECONDS=1 VERDANTA_SCREENSHOT=$work/run.png "$src/scripts/run" >"$work/run.log" 2>&1 ||
        { cat "$work/run.log"; fail "scripts/run failed"; }
    recipe=$recipe_text
    grep -q 'cpack -G DEB' <<<"$recipe" && grep -q -- '-B build-deb ' <<<"$recipe" ||
        fail "no package recipe building in build-deb in the README: $recipe"
    recipe=$(grep -v '^sudo apt install' <<<"$recipe")
    (cd "$src" && bash -euo pipefail -c "${recipe//build-deb/$dir}") >"$work/recipe.log" 2>&1 ||
        { cat "$work/recipe.log"; fail "the recipe failed"; }
    ! cmake --build "$dir" --target help | grep -q meadow_tests || fail "the recipe configured the tests"
    [ ! -e "$dir/tests" ] || fail "the recipe built tests"
    arch=$(dpkg --print-architecture)
    root=$work/root
    for name in "${packages[@]}"; do
        deb=$dir/${name}_${version}_$arch.deb
        [ -f "$deb" ] || fail "no package $deb: $(ls "$dir"/*.deb)"
        dpkg-deb -x "$deb" "$root"
    done
    deb=$dir/verdanta_${version}_$arch.deb
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    for f in bin/verdanta bin/imagetool share/man/man1/imagetool.1.gz share/man/man6/verdanta.6.gz \
             "lib/$multiarch/pkgconfig/verdanta.pc" share/verdanta/letters/A.tiff; do
        [ -f "$root/usr/$f" ] || fail "the packages lack /usr/$f: $(find "$root")"
    done
    grep -q imagetool <<<"$(dpkg-deb -f "$deb" Description)" || fail "the description lost imagetool"
    # The library is the system's in a package's /usr: a root elsewhere names it.
    export LD_LIBRARY_PATH=$root/usr/lib/$multiarch
    # pkg-config leaves out the system's own folders, so the variables tell.
    pc_paths=$(for v in includedir libdir; do
        PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig pkg-config --variable=$v verdanta
    done | tr '\n' ' ')
    [ "$pc_paths" = "/usr/include /usr/lib/$multiarch " ] || fail "pkg-config gives: $pc_paths"
    "$root/usr/bin/imagetool" --version >/dev/null || fail "the packaged imagetool does not start"

    app=$root/usr/bin/verdanta
    letters=$root/usr/share/verdanta/letters
    source "$src/tests/e2e/x_session.sh"
    x_session_start
    xdotool mousemove 0 767
    mkdir "$work/empty"
    meadow_start "$work/empty"
    until_judged "a, b, c did not show" letters "$work/shot.ppm" "$letters/a.tiff" "$letters/b.tiff" "$letters/c.tiff"
    cat "$work/judged"
    [ "$(cat "$work/stdout" | head -n1)" = "[verdanta] No letter pictures in $work/empty: reading them from $letters" ] ||
        fail "the meadow said: $(head -n1 "$work/stdout")"
    ! grep -q . "$work/stderr" || fail "the meadow complained: $(cat "$work/stderr")"
    ;;
deb)
    deb_section
    ;;
*) fail "unknown section $section" ;;
esac
echo "install $section: ok"
