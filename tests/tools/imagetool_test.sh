#!/usr/bin/env bash
# End-to-end tests of imagetool: the built program runs on pictures made by
# netpbm, ImageMagick and itself; the files it writes are read back by the
# peers, its counts are checked against a plain flood fill and ImageMagick,
# and its lines on each stream and its exit status are checked. Results go to
# standard output, the library's lines to standard error.
#   imagetool_test.sh IMAGETOOL WORKDIR SECTION
# Pictures are written inline as plain netpbm text (top row first), so the
# expected pixels stand beside each case.
set -uo pipefail
tool=$1 work=$2 section=$3
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
umask 022
failures=0

fail() {
    echo "FAIL ($section): $*" >&2
    failures=$((failures + 1))
}

# ---------------------------------------------------------------- helpers

# One line per netpbm token: plain netpbm text compared without layout or comments.
tokens() { sed 's/#.*//' | tr -s ' \t\n' '\n' | sed '/^$/d'; }

# make FORMAT FILE TEXT: the picture in TEXT (plain netpbm) written by a peer.
make() {
    local format=$1 file=$2 text=$3
    case $format in
    pgm) printf '%s\n' "$text" | pnmtopnm >"$file" ;;  # raw P5 (netpbm)
    tiff) printf '%s\n' "$text" | pnmtopnm | pnmtotiff -none -truecolor >"$file" 2>/dev/null ;;  # netpbm, little-endian
    tiff-be) printf '%s\n' "$text" | convert - -define tiff:endian=msb -compress none "TIFF:$file" ;;
    # Peers' 8-bit BMPs have a palette of the colours used: bmp-pal below.
    bmp) printf '%s\n' "$text" | pnmtopnm | ppmtobmp -bpp 24 >"$file" 2>/dev/null ;;
    bmp-im) printf '%s\n' "$text" | convert - -compress none -type TrueColor "BMP3:$file" ;;
    bmp8) make pgm "$file.pgm" "$text" && "$tool" -q convert "$file.pgm" "$file.bmp" && mv "$file.bmp" "$file" ;;
    # 8-bit, with a palette of the colours used in netpbm's order.
    bmp-pal) printf '%s\n' "$text" | pnmtopnm | ppmtobmp -bpp 8 >"$file" 2>/dev/null ;;
    *) echo "unknown format $format" >&2; return 1 ;;
    esac
}

# The pixels of FILE as a peer reads them, as tokens.
pixels() {
    case $1 in
    *.[bB][mM][pP]) bmptopnm "$1" 2>/dev/null | pnmtoplainpnm | tokens ;;
    *) tifftopnm -byrow "$1" 2>/dev/null | pnmtoplainpnm | tokens ;;  # -byrow keeps 16-bit samples exact
    esac
}

# The value of the variable named $1, or $1 itself when it is no name.
text_of() { if [[ $1 =~ ^[a-z_]+$ ]]; then printf '%s' "${!1}"; else printf '%s' "$1"; fi; }

# same_pixels WHAT FILE TEXT
same_pixels() {
    if ! diff <(printf '%s\n' "$3" | tokens) <(pixels "$2") >/dev/null; then
        fail "$1: $2 holds $(pixels "$2" | tr '\n' ' '), expected $3"
    fi
}

# expect RC STDOUT STDERR ARGS...: runs imagetool with ARGS and checks its
# exit status and both streams exactly (printf %b escapes; "" for nothing).
expect() {
    local want_rc=$1 want_out=$2 want_err=$3
    shift 3
    "$tool" "$@" >stdout 2>stderr </dev/null
    local rc=$?
    [[ $rc == "$want_rc" ]] || fail "imagetool $*: exit status $rc, expected $want_rc"
    diff <(printf '%b' "$want_out") stdout >/dev/null || fail "imagetool $*: stdout was [$(cat stdout)], expected [$(printf '%b' "$want_out")]"
    diff <(printf '%b' "$want_err") stderr >/dev/null || fail "imagetool $*: stderr was [$(cat stderr)], expected [$(printf '%b' "$want_err")]"
}

# No temporary file may stay behind in DIR.
no_leftovers() {
    local left
    left=$(find "${1:-.}" -maxdepth 1 -name '.imagetool-*')
    [[ -z $left ]] || fail "temporary files left behind: $left"
}

# flood THRESHOLD < plain PGM: the oracle for regions, a plain flood fill.
# Regions are 8-connected pixels at or above THRESHOLD, holes the 4-connected
# dim parts that reach no edge. Prints the label picture (plain PGM, maxval
# 65535), regions numbered in the order that a scan from the bottom row up,
# each row left to right, meets them, and then a line "regions R holes H".
flood() {
    tokens | awk -v t="$1" '
        NR == 2 { w = $1 } NR == 3 { h = $1 } NR <= 4 { next }
        { i = NR - 5; v[i % w, h - 1 - int(i / w)] = $1 }  # y = 0 is the bottom row
        function fill(x, y, bright, eight, n,    sp, dx, dy, nx, ny) {
            sp = 0; sx[0] = x; sy[0] = y; sp = 1; part[x, y] = n; edge = 0
            while (sp > 0) {
                sp--; x = sx[sp]; y = sy[sp]
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) edge = 1
                for (dy = -1; dy <= 1; dy++) for (dx = -1; dx <= 1; dx++) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue
                    nx = x + dx; ny = y + dy
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || ((nx, ny) in part)) continue
                    if ((v[nx, ny] >= t) != bright) continue
                    part[nx, ny] = n; sx[sp] = nx; sy[sp] = ny; sp++
                }
            }
        }
        END {
            regions = 0; parts = 0; holes = 0
            for (y = 0; y < h; y++) for (x = 0; x < w; x++) {
                if ((x, y) in part) continue
                if (v[x, y] >= t) fill(x, y, 1, 1, ++regions)
                else { fill(x, y, 0, 0, -(++parts)); if (!edge) holes++ }
            }
            print "P2"; print w " " h; print 65535
            for (y = h - 1; y >= 0; y--) for (x = 0; x < w; x++) print (part[x, y] > 0 ? part[x, y] : 0)
            print "regions " regions " holes " holes
        }'
}

# The library's lines for reading and writing the files of these tests.
read_pgm() { printf '[image_basic::file_read_pgm] %s... %s 8bpp\\n' "$1" "$2"; }
read_tiff() { printf '[image_basic::file_read_tiff] %s(%s endian)...\\n%s\\n' "$1" "$2" "$3"; }
read_bmp() { printf '[image_basic::file_read_bitmap] %s...%s\\n' "$1" "$2"; }
wrote_tiff() { printf '[image_basic::file_write_tiff] %s\\n' "$1"; }
wrote_bmp() { printf '[image_basic::file_write_bitmap] %s\\n' "$1"; }

# ---------------------------------------------------------------- sections

# Usage errors: one line on stderr, nothing on stdout, status 2, no file read.
section_usage() {
    local t=imagetool
    while IFS='|' read -r args message; do
        eval "set -- $args"
        local command=$1
        local synopsis
        synopsis=$("$tool" "$command" --help 2>/dev/null | sed -n '1s/^usage: imagetool //p')
        [[ $command == nosuch ]] && synopsis='COMMAND [ARGS...] (imagetool --help lists the commands)'
        local who="$t $command"
        [[ $command == nosuch ]] && who=$t
        expect 2 "" "$who: $message; usage: imagetool $synopsis\n" "$@"
    done <<'EOF'
nosuch a b|unknown command 'nosuch'
threshold in.pgm|missing OUT
threshold in.pgm out.tif|missing --at N
threshold in.pgm out.tif --at 12x|--at: '12x' is not a whole number
threshold in.pgm out.tif --at ''|--at: '' is not a whole number
threshold in.pgm out.tif --at ' 5'|--at: ' 5' is not a whole number
threshold in.pgm out.tif --at +5|--at: '+5' is not a whole number
threshold in.pgm out.tif --at 2147483648|--at: '2147483648' is out of range
threshold in.pgm out.tif --at=-2147483649|--at: '-2147483649' is out of range
threshold in.pgm out.tif --at 5 --at 6|--at given twice
threshold in.pgm out.tif --at|--at needs a value
threshold in.pgm out.gif --at 5|cannot tell the format of 'out.gif': give it a known extension, a prefix such as png:, or --format NAME (imagetool --help lists them)
threshold in.pgm out --at 5|cannot tell the format of 'out': give it a known extension, a prefix such as png:, or --format NAME (imagetool --help lists them)
threshold in.pgm out.tif extra --at 5|unexpected argument 'extra'
convert in.pgm out.tif --grey=yes|--grey takes no value
convert in.pgm out.tif --gray|unknown option '--gray'
convert in.pgm out.tif -g|unknown option '-g'
convert|missing IN
info|missing FILE
info a.pgm --stats=1|--stats takes no value
convert in.pgm out.tif --compression 3|--compression applies to PNG output; OUT is TIFF, written uncompressed
convert in.pgm out.bmp --compression 3|--compression applies to PNG output; OUT is BMP
convert in.pgm out.png --quality 50|--quality applies to JPEG output; OUT is PNG
convert in.pgm out.jpg --quality 0|--quality must be 1-100
convert in.pgm out.jpg --quality=101|--quality must be 1-100
convert in.pgm out.jpg --quality x|--quality: 'x' is not a whole number
convert in.pgm out.png --compression 10|--compression must be 0-9
convert in.pgm out.png --compression=-1|--compression must be 0-9
convert in.pgm png:out --compression|--compression needs a value
stretch in.pgm out.tif --low 5|missing --high N
stretch in.pgm out.tif --low 5 --high 5|--high must be above --low
stretch in.pgm out.tif --low 9 --high=5|--high must be above --low
label in.pgm out.bmp|the label image is a 16-bit grey TIFF: give OUT the extension .tif or .tiff
label in.pgm out.tif --at 0|--at must be at least 1 (0 would make every pixel a region)
border in.pgm out.tif --at -3|--at must be at least 1 (0 would make every pixel a region)
match a.pgm b.pgm|missing --near X,Y
match a.pgm b.pgm --near 3|--near: '3' is not of the form X,Y
match a.pgm b.pgm --near 3,4,5|--near: '3,4,5' is not of the form X,Y
match a.pgm b.pgm --near ,4|--near: ',4' is not of the form X,Y
match a.pgm b.pgm --near 3,99999999999|--near: '3,99999999999' is out of range
match a.pgm b.pgm --near 3,4 --radius -1|--radius must not be negative
rotate in.pgm out.tif --degrees nan|--degrees: 'nan' is not a finite number
rotate in.pgm out.tif --degrees inf|--degrees: 'inf' is not a finite number
rotate in.pgm out.tif --degrees 1e999|--degrees: '1e999' is out of range
rotate in.pgm out.tif --degrees 0x10|--degrees: '0x10' is not a number
rotate in.pgm out.tif --degrees 90deg|--degrees: '90deg' is not a number
scale in.pgm out.tif --by 0|--by must be above 0
scale in.pgm out.tif --by -2|--by must be above 0
convert in.pgm out.bmp --depth 16|--depth: '16' is not a depth imagetool writes (8)
convert in.pgm out.bmp --depth|--depth needs a value
rotate in.pgm out.tif --degrees 90 --keep-size=yes|--keep-size takes no value
label in.pgm out.tif --as-traced=1|--as-traced takes no value
border in.pgm out.tif --quiet=no|--quiet takes no value
EOF
    expect 2 "" "imagetool: no command given; usage: imagetool COMMAND [ARGS...] (imagetool --help lists the commands)\n"
    [[ -z $(ls) || $(ls) == $'stderr\nstdout' ]] || fail "usage errors left files: $(ls)"

    # Help: the program's and every command's, on stdout with status 0, even
    # beside arguments that would be wrong; the first line is the usage line
    # that the command's usage errors end with.
    local commands="info convert threshold stretch label border match rotate scale"
    for form in --help -h help; do
        "$tool" $form >stdout 2>stderr
        [[ $? == 0 && ! -s stderr ]] || fail "imagetool $form: status or stderr"
        [[ $(head -1 stdout) == "Usage: imagetool [--quiet] COMMAND [ARGS...]" ]] || fail "imagetool $form: $(head -1 stdout)"
        for c in $commands; do
            grep -q "^  $c " stdout || fail "imagetool $form does not list $c"
        done
    done
    for c in $commands; do
        for args in "$c --help" "$c -h" "help $c" "$c --bogus 1 2 3 --help" "$c --at=x -h"; do
            "$tool" $args >stdout 2>stderr
            [[ $? == 0 && ! -s stderr ]] || fail "imagetool $args: status or stderr"
            [[ $(head -1 stdout) == "usage: imagetool $c "* ]] || fail "imagetool $args: $(head -1 stdout)"
        done
        "$tool" "$c" -- --help >/dev/null 2>stderr
        [[ $? != 0 ]] || fail "imagetool $c -- --help: '--help' after '--' is an operand"
    done

    # --version: the project's version, first line "imagetool VERSION" as
    # help2man reads it.
    local version
    local header="$source_dir/../../image/include/verdanta/version.hpp" part
    for part in MAJOR MINOR PATCH; do
        version+=${version:+.}$(sed -n "s/^#define VERDANTA_VERSION_${part} \\([0-9]*\\)$/\\1/p" "$header")
    done
    [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "no version in version.hpp: [$version]"
    "$tool" --version >stdout 2>stderr
    [[ $? == 0 && ! -s stderr && $(head -1 stdout) == "imagetool $version" ]] ||
        fail "imagetool --version: [$(head -1 stdout)], expected [imagetool $version]"
}

# convert: formats in and out, the library's lines, and how OUT is replaced.
section_convert() {
    local grey='P2 3 2 255 0 64 128 192 255 7'
    local colour='P3 2 2 255 255 0 0 0 255 0 0 0 255 32 64 128'
    local deep='P2 3 1 65535 0 258 65535'
    # format | picture | OUT | options | expected pixels
    while IFS='|' read -r format picture out options expected; do
        rm -f in.* out.*
        make "$format" "in.$format" "${!picture}"
        "$tool" convert "in.$format" "$out" $options --quiet >stdout 2>stderr
        [[ $? == 0 && ! -s stdout && ! -s stderr ]] || fail "convert $format to $out $options: $(cat stdout stderr)"
        same_pixels "convert $format to $out $options" "$out" "$(text_of "$expected")"
    done <<'EOF'
pgm|grey|out.tif||grey
pgm|grey|out.bmp||grey
tiff|grey|out.TIFF||grey
tiff-be|grey|out.bmp||grey
bmp|grey|out.tif|--grey|grey
bmp8|grey|out.tif||grey
bmp-im|grey|out.Bmp||P3 3 2 255 0 0 0 64 64 64 128 128 128 192 192 192 255 255 255 7 7 7
tiff|colour|out.bmp||colour
tiff-be|colour|out.tif||colour
bmp|colour|out.tif||colour
bmp-im|colour|out.bmp||colour
tiff|colour|out.bmp|--grey|P2 2 2 255 76 149 29 61
bmp-im|colour|out.tif|--grey|P2 2 2 255 76 149 29 61
tiff|deep|out.tif||deep
tiff-be|deep|out.tif|--grey|deep
bmp-pal|grey|out.tif||grey
bmp-pal|grey|out.bmp||grey
bmp-pal|colour|out.tif||colour
bmp-pal|colour|out.bmp|--grey|P2 2 2 255 76 149 29 61
tiff|deep|out.bmp||P2 3 1 255 0 1 255
tiff-be|deep|out.tif|--depth 8|P2 3 1 255 0 1 255
pgm|grey|out.tif|--depth=8|grey
tiff|colour|out.bmp|--depth 8|colour
EOF
    # 16 to 8 bits by the high byte of each value, against netpbm's shift
    # (maxval set to 255 without scaling).
    pgmnoise -maxval 65535 -randomseed=11 13 7 >deep16.pgm 2>/dev/null
    make tiff-be deep16.tif "$(pnmtoplainpnm deep16.pgm)"
    "$tool" -q convert deep16.tif high.bmp || fail "convert deep16.tif high.bmp"
    same_pixels "16-bit to BMP" high.bmp "$(pamfunc -shiftright=8 deep16.pgm | pnmtoplainpnm | sed '3s/^65535$/255/')"

    # The library's lines pass through unchanged on standard error, naming
    # OUT as given; --quiet, before or after the command, drops them.
    make pgm a.pgm "$grey"
    make tiff-be b.tif "$grey"
    make bmp c.bmp "$colour"
    expect 0 "" "$(read_pgm a.pgm 3*2)$(wrote_tiff x.tif)" convert a.pgm x.tif
    expect 0 "" "$(read_tiff b.tif big '3*2 grayscale 8bpp')$(wrote_bmp ./y.bmp)" convert b.tif ./y.bmp
    expect 0 "" "$(read_bmp c.bmp '2*2 24bpp true color')$(wrote_bmp "$PWD/z.bmp")" convert c.bmp "$PWD/z.bmp"
    same_pixels "absolute OUT" z.bmp "$colour"
    expect 0 "" "" --quiet convert a.pgm x.tif
    expect 0 "" "" convert a.pgm x.tif -q

    # Refused input or output: the library's own message as the tool's line
    # about the file the user named, status 1, OUT as it was. A progress line
    # cut short by an error is ended first; a palette that cannot be applied
    # is named.
    printf 'GIF89a....' >pic.gif
    printf 'old' >keep.bmp
    printf 'P2 3 1 255 0 100 200\n' | ppmtobmp -bpp 4 >four.bmp 2>/dev/null
    printf 'P1 3 1 0 1 0\n' | ppmtobmp -bpp 1 >one.bmp 2>/dev/null
    convert -size 20x1 gradient: -type Palette -compress RLE BMP3:rle.bmp
    # Names that the library's words hold, or that are words of its message:
    # each file is named once.
    printf 'P5 1 1 300\n\001\001' >deep.pgm
    make tiff file 'P2 3 1 255 1 2 3' && truncate -s 20 file
    cp rle.bmp is
    # netpbm gives grey 200 index 1 and 100 index 2 of 256 entries; the
    # header then says there are 2.
    make bmp-pal short.bmp 'P2 3 1 255 0 100 200'
    printf '\002' | dd of=short.bmp bs=1 seek=46 conv=notrunc 2>/dev/null
    while IFS='|' read -r options in out stderr; do
        cp keep.bmp "$out" 2>/dev/null
        expect 1 "" "$stderr" $options convert "$in" "$out"
        [[ $(cat keep.bmp) == old ]] || fail "convert $in $out changed OUT"
        no_leftovers
    done <<'EOF'
|missing.pgm|keep.bmp|imagetool convert: Error opening missing.pgm: No such file or directory\n
-q|pic.gif|keep.bmp|imagetool convert: pic.gif format is not supported\n
-q|deep.pgm|keep.bmp|imagetool convert: Maximum value of deep.pgmshould be 0-255\n
-q|file|keep.bmp|imagetool convert: file: Error reading file.\n
-q|is|keep.bmp|imagetool convert: is: Compressed bitmap is not supported\n
|a.pgm|no/such/dir/x.tif|[image_basic::file_read_pgm] a.pgm... 3*2 8bpp\nimagetool convert: cannot write no/such/dir/x.tif: No such file or directory\n
|rle.bmp|keep.bmp|[image_basic::file_read_bitmap] rle.bmp...\nimagetool convert: rle.bmp: Compressed bitmap is not supported\n
-q|rle.bmp|keep.bmp|imagetool convert: rle.bmp: Compressed bitmap is not supported\n
|four.bmp|keep.bmp|[image_basic::file_read_bitmap] four.bmp...\nimagetool convert: four.bmp: Bit count 4 is not supported: pictures of 4-bit palette indices (16 colours) are not read; 8-bit palettes and 24-bit BMP are\n
-q|one.bmp|keep.bmp|imagetool convert: one.bmp: Bit count 1 is not supported: pictures of 1-bit palette indices (2 colours) are not read; 8-bit palettes and 24-bit BMP are\n
|short.bmp|keep.bmp|[image_basic::file_read_bitmap] short.bmp...3*1 8bpp gray scale\nimagetool convert: short.bmp: pixel value 2 lies beyond its palette of 2 colours\n
EOF
    mkdir dir.tif
    expect 1 "" "$(read_pgm a.pgm 3*2)imagetool convert: cannot replace dir.tif: Is a directory\n" convert a.pgm dir.tif
    no_leftovers

    # IN may be OUT; OUT keeps the permissions of the file it replaces, a new
    # OUT gets those of any new file; a link to OUT stays a link.
    make tiff same.tif "$colour"
    chmod 640 same.tif
    expect 0 "" "$(read_tiff same.tif little '2*2 true color 24bpp')$(wrote_tiff same.tif)" convert same.tif same.tif --grey
    same_pixels "IN as OUT" same.tif 'P2 2 2 255 76 149 29 61'
    [[ $(stat -c %a same.tif) == 640 ]] || fail "replaced OUT has mode $(stat -c %a same.tif), expected 640"
    "$tool" convert a.pgm new.tif 2>/dev/null
    [[ $(stat -c %a new.tif) == 644 ]] || fail "new OUT has mode $(stat -c %a new.tif), expected 644"
    mkdir target && cp keep.bmp target/pic.bmp && ln -s target/pic.bmp link.bmp
    "$tool" convert a.pgm link.bmp 2>/dev/null
    [[ -L link.bmp ]] || fail "the link to OUT was replaced by a file"
    same_pixels "through a link" target/pic.bmp "$grey"
    # As cp writes through links: a dangling link gets the file it names, a
    # relative link counts from its own folder, a chain is followed to its
    # end, and the file is replaced from beside it. A loop is refused.
    ln -s target/new.tif dangling.tif
    expect 0 "" "" -q convert a.pgm dangling.tif
    [[ -L dangling.tif && -f target/new.tif && ! -L target/new.tif ]] || fail "the dangling link was not written through"
    same_pixels "through a dangling link" target/new.tif "$grey"
    mkdir sub && ln -s ../target/pic.bmp sub/up.bmp && ln -s sub/up.bmp chain.bmp
    chmod 600 target/pic.bmp
    expect 0 "" "" -q convert c.bmp chain.bmp
    [[ -L chain.bmp && -L sub/up.bmp ]] || fail "a link of the chain was replaced by a file"
    same_pixels "through a chain of links" target/pic.bmp "$colour"
    [[ $(stat -c %a target/pic.bmp) == 600 ]] || fail "the link's target has mode $(stat -c %a target/pic.bmp), expected 600"
    ln -s loop.tif loop.tif
    expect 1 "" "imagetool convert: cannot write loop.tif: Too many levels of symbolic links\n" -q convert a.pgm loop.tif
    [[ $(readlink loop.tif) == loop.tif ]] || fail "the looping link was changed"
    no_leftovers
    no_leftovers target
    no_leftovers sub
}

# Pixel operations: command | format made by a peer | picture | OUT | expected pixels.
section_pixels() {
    while IFS='|' read -r command format picture out expected; do
        [[ -z $command || $command == '#'* ]] && continue
        rm -f in.* out.*
        make "$format" "in.$format" "$picture"
        "$tool" ${command%% *} "in.$format" "$out" ${command#* } -q >stdout 2>stderr
        [[ $? == 0 && ! -s stdout && ! -s stderr ]] || fail "$command on $format: $(cat stdout stderr)"
        same_pixels "$command on $format [$picture]" "$out" "$expected"
    done <<'EOF'
threshold --at 100|pgm|P2 4 2 255 0 99 100 255 50 150 200 10|out.tif|P2 4 2 255 0 0 255 255 0 255 255 0
threshold --at 100|tiff|P2 4 2 255 0 99 100 255 50 150 200 10|out.bmp|P2 4 2 255 0 0 255 255 0 255 255 0
threshold --at=-5|bmp|P2 2 1 255 0 7|out.tif|P2 2 1 255 255 255
# colour is judged by its grey: red 76, green 149, blue 29
threshold --at 100|bmp|P3 3 1 255 255 0 0 0 255 0 0 0 255|out.tif|P2 3 1 255 0 255 0
# 16-bit in, 8-bit 0 and 255 out
threshold --at 1000|tiff-be|P2 3 1 65535 0 999 1000|out.bmp|P2 3 1 255 0 0 255
stretch --low 10 --high 20|tiff-be|P2 5 1 255 5 10 15 20 25|out.tif|P2 5 1 255 0 0 127 255 255
stretch --low -10 --high 245|pgm|P2 3 1 255 0 100 255|out.bmp|P2 3 1 255 10 110 255
stretch --low 0 --high 1000|tiff|P2 4 1 65535 0 500 1000 2000|out.tif|P2 4 1 65535 0 32767 65535 65535
# 16-bit results go to BMP at 8 bits, by the high byte
stretch --low 0 --high 1000|tiff|P2 4 1 65535 0 500 1000 2000|out.bmp|P2 4 1 255 0 127 255 255
stretch --low 0 --high 100|bmp-im|P3 3 1 255 255 0 0 0 255 0 0 0 255|out.bmp|P2 3 1 255 193 255 73
# quarter and half turns, clockwise as displayed, about the exact centre
rotate --degrees 90|pgm|P2 3 3 255 1 2 3 4 5 6 7 8 9|out.tif|P2 3 3 255 7 4 1 8 5 2 9 6 3
rotate --degrees -90|tiff|P2 2 2 255 1 2 3 4|out.tif|P2 2 2 255 2 4 1 3
rotate --degrees 180|bmp8|P2 3 2 255 1 2 3 4 5 6|out.bmp|P2 3 2 255 6 5 4 3 2 1
rotate --degrees 180|bmp|P3 3 1 255 1 2 3 4 5 6 7 8 9|out.bmp|P3 3 1 255 7 8 9 4 5 6 1 2 3
# quarter turns swap the sides; --keep-size keeps them and cuts
rotate --degrees 90|tiff-be|P2 4 2 255 1 2 3 4 5 6 7 8|out.tif|P2 2 4 255 5 1 6 2 7 3 8 4
rotate --degrees 90 --keep-size|tiff-be|P2 4 2 255 1 2 3 4 5 6 7 8|out.tif|P2 4 2 255 0 6 2 0 0 7 3 0
rotate --degrees 450|pgm|P2 4 2 255 1 2 3 4 5 6 7 8|out.tif|P2 2 4 255 5 1 6 2 7 3 8 4
rotate --degrees -270 --keep-size|pgm|P2 4 2 255 1 2 3 4 5 6 7 8|out.tif|P2 4 2 255 0 6 2 0 0 7 3 0
rotate --degrees 270|tiff|P2 3 1 65535 1 300 65535|out.tif|P2 1 3 65535 65535 300 1
# any other angle: a canvas with room around the turned picture, 0 outside it
rotate --degrees 45|pgm|P2 1 1 255 9|out.tif|P2 3 3 255 0 0 0 0 9 0 0 0 0
rotate --degrees 180|tiff|P3 2 1 255 1 2 3 4 5 6|out.bmp|P3 2 1 255 4 5 6 1 2 3
rotate --degrees 360|tiff|P2 3 1 65535 1 300 65535|out.tif|P2 3 1 65535 1 300 65535
scale --by 2|pgm|P2 2 2 255 1 2 3 4|out.tif|P2 4 4 255 1 1 2 2 1 1 2 2 3 3 4 4 3 3 4 4
scale --by 0.5|tiff-be|P2 4 2 255 1 2 3 4 5 6 7 8|out.bmp|P2 2 1 255 1 3
scale --by 1|tiff|P3 2 1 255 1 2 3 4 5 6|out.tif|P3 2 1 255 1 2 3 4 5 6
scale --by 0.4|tiff|P2 3 3 65535 1 2 3 4 5000 6 7 8 9|out.tif|P2 1 1 65535 5000
EOF

    # Pictures the operation cannot give: status 1, nothing written.
    rm -f out.tif
    make pgm small.pgm 'P2 3 2 255 0 1 2 3 4 5'
    expect 1 "" "$(read_pgm small.pgm 3*2)imagetool scale: scaling 3x2 by 0.2 leaves no pixels\n" scale small.pgm out.tif --by 0.2
    expect 1 "" "$(read_pgm small.pgm 3*2)imagetool scale: the result 30000000*20000000 exceeds the limit of 1073741824 pixels\n" \
        scale small.pgm out.tif --by 1e7
    [[ ! -e out.tif ]] || fail "a refused scale wrote OUT"
    # A picture without pixels is refused alike at every angle, never turned
    # into a black canvas.
    printf 'P5\n0 0\n255\n' >empty.pgm
    local angle
    for angle in 0 30 90 -45 180 270 333.3; do
        for size in "" --keep-size; do
            expect 1 "" "imagetool rotate: out.tif: Image size 0*0 has no pixels\n" \
                -q rotate empty.pgm out.tif --degrees "$angle" $size
        done
    done
    [[ ! -e out.tif ]] || fail "a refused rotate wrote OUT"
    no_leftovers
}

# Larger pictures against ImageMagick: quarter turns, -sample, and the canvas
# of other turns.
section_geometry() {
    pgmnoise -randomseed=7 7 7 >square.pgm 2>/dev/null
    pgmnoise -randomseed=8 7 5 >wide.pgm 2>/dev/null
    convert -seed 9 -size 6x5 xc:red +noise Random -depth 8 colour.ppm
    make tiff square.tif "$(pnmtoplainpnm square.pgm)"
    make bmp colour.bmp "$(pnmtoplainpnm colour.ppm)"
    # picture | imagetool command | ImageMagick options
    while IFS='|' read -r picture command options; do
        rm -f out.tif
        "$tool" ${command%% *} "$picture" out.tif ${command#* } >/dev/null 2>stderr || fail "$command on $picture: $(cat stderr)"
        local expected
        expected=$(convert "$picture" $options -compress none pnm:- | pnmtoplainpnm)
        same_pixels "$command on $picture as convert $options" out.tif "$expected"
    done <<'EOF'
square.pgm|rotate --degrees 90|-rotate 90
square.tif|rotate --degrees 270|-rotate 270
square.pgm|rotate --degrees -90|-rotate -90
square.pgm|rotate --degrees 180|-rotate 180
wide.pgm|rotate --degrees 180|-rotate 180
wide.pgm|rotate --degrees 90|-rotate 90
wide.pgm|rotate --degrees -90|-rotate -90
colour.bmp|rotate --degrees 180|-rotate 180
colour.bmp|rotate --degrees 270|-rotate 270
wide.pgm|rotate --degrees 0|-rotate 0
wide.pgm|scale --by 2|-sample 200%
wide.pgm|scale --by 3|-sample 300%
wide.pgm|scale --by 1.5|-sample 150%
wide.pgm|scale --by 0.5|-sample 50%
wide.pgm|scale --by 0.75|-sample 75%
wide.pgm|scale --by 1.25|-sample 125%
square.tif|scale --by 0.25|-sample 25%
colour.bmp|scale --by 1.5|-sample 150%
colour.bmp|scale --by 0.5|-sample 50%
EOF

    # Other angles: the canvas is sized as ImageMagick sizes it, and the whole
    # turned picture lies on it, so a bright picture leaves its edges dark.
    # Sides odd and even, angles in every quadrant and near a quarter turn.
    local size angle ours theirs
    while read -r size angle; do
        pgmmake 1 ${size/x/ } >bright.pgm
        "$tool" -q rotate bright.pgm turned.tif --degrees "$angle" || fail "rotate $size by $angle"
        ours=$(tifftopnm turned.tif 2>/dev/null | pamfile -size)
        theirs=$(convert -size "$size" xc:white -rotate "$angle" -format '%w %h' info:)
        [[ $ours == "$theirs" ]] || fail "rotate $size by $angle: canvas $ours, ImageMagick's $theirs"
        tifftopnm turned.tif 2>/dev/null | pnmtoplainpnm | tokens | awk '
            NR == 2 { w = $1 } NR == 3 { h = $1 } NR <= 4 { next }
            { i = NR - 5; x = i % w; y = int(i / w) }
            $1 && (x == 0 || y == 0 || x == w - 1 || y == h - 1) { exit 1 }' ||
            fail "rotate $size by $angle cut the picture"
    done <<'EOF'
7x5 45
7x5 -30
8x3 10.5
8x3 100
8x3 -135
1x1 45
40x17 200
40x17 315.25
40x17 89
17x40 271
EOF
}

# label and border: expected marks and label numbers.
section_regions() {
    # A block with a hole; the four pixels that touch the hole only at a
    # corner belong to the region but lie on no border.
    local block='P2 9 8 255
0 0 0 0 0 0 0 0 0
0 255 255 255 255 255 255 255 0
0 255 255 255 255 255 255 255 0
0 255 255 0 0 0 255 255 0
0 255 255 0 0 0 255 255 0
0 255 255 255 255 255 255 255 0
0 255 255 255 255 255 255 255 0
0 0 0 0 0 0 0 0 0'
    local block_borders='P2 9 8 255
0 0 0 0 0 0 0 0 0
0 255 255 255 255 255 255 255 0
0 255 0 128 128 128 0 255 0
0 255 128 0 0 0 128 255 0
0 255 128 0 0 0 128 255 0
0 255 0 128 128 128 0 255 0
0 255 255 255 255 255 255 255 0
0 0 0 0 0 0 0 0 0'
    local block_labels
    block_labels=$(printf '%s\n' "$block" | sed '1s/255/65535/; 2,$s/255/1/g')
    # Two blobs: numbered from the bottom of the picture up.
    local blobs='P2 6 4 255 9 9 0 0 0 0 9 9 0 0 0 0 0 0 0 0 9 9 0 0 0 0 9 9'
    # A ring around a blob, in 16-bit grey.
    local ring='P2 7 7 65535
40000 40000 40000 40000 40000 40000 40000
40000 0 0 0 0 0 40000
40000 0 40000 40000 40000 0 40000
40000 0 40000 40000 40000 0 40000
40000 0 0 0 0 0 40000
40000 40000 40000 40000 40000 40000 40000
0 0 0 0 0 0 0'
    local ring_labels
    ring_labels=$(printf '%s\n' "$ring" | sed '2,7s/40000/1/g; 4,5s/ 1 1 1 / 2 2 2 /')
    local none='P2 9 8 255 '
    none+=$(printf '0 %.0s' {1..72})
    # Three pixels that touch only at corners: one region, which the
    # library's tracing labels twice.
    local vee='P2 5 4 255 0 0 0 0 0 0 255 0 255 0 0 0 255 0 0 0 0 0 0 0'
    # A hole behind a wall one pixel thick: the library starts a second label
    # right of the hole.
    local wall='P2 9 6 255
0 0 0 0 0 0 0 0 0
0 1 1 1 1 1 1 1 0
0 1 0 0 0 1 1 1 0
0 1 0 0 0 1 1 1 0
0 1 1 1 1 1 1 1 0
0 0 0 0 0 0 0 0 0'
    # command | format | picture | OUT | stdout line | expected pixels
    while IFS='|' read -r command format picture out line expected; do
        rm -f in.* out.*
        make "$format" "in.$format" "${!picture}"
        "$tool" ${command%% *} "in.$format" "$out" ${command#* } --quiet >stdout 2>stderr
        [[ $? == 0 && ! -s stderr ]] || fail "$command on $picture: $(cat stderr)"
        [[ $(cat stdout) == "$line" ]] || fail "$command on $picture printed $(cat stdout), expected $line"
        same_pixels "$command on $picture" "$out" "$(text_of "$expected")"
    done <<'EOF'
border |pgm|block|out.tif|borders 2, regions 1, holes 1|block_borders
border --at 255|tiff-be|block|out.bmp|borders 2, regions 1, holes 1|block_borders
border --at 256|bmp|block|out.tif|borders 0, regions 0, holes 0|none
border --as-traced|pgm|block|out.tif|borders 2|block_borders
border |pgm|vee|out.tif|borders 1, regions 1, holes 0|vee
border --as-traced|pgm|vee|out.tif|borders 2|vee
label |pgm|block|out.tif|regions 1|block_labels
label --as-traced|pgm|block|out.tif|regions 1|block_labels
label |pgm|vee|out.tif|regions 1|P2 5 4 65535 0 0 0 0 0 0 1 0 1 0 0 0 1 0 0 0 0 0 0 0
label --as-traced|pgm|vee|out.tif|regions 2|P2 5 4 65535 0 0 0 0 0 0 2 0 1 0 0 0 1 0 0 0 0 0 0 0
label --at 1|pgm|wall|out.tif|regions 1|P2 9 6 65535 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 0 0 1 0 0 0 1 1 1 0 0 1 0 0 0 1 1 1 0 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0
label --at 1 --as-traced|pgm|wall|out.tif|regions 2|P2 9 6 65535 0 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 0 0 1 0 0 0 2 2 2 0 0 1 0 0 0 2 2 2 0 0 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0
label --at 9|tiff|blobs|out.tiff|regions 2|P2 6 4 65535 2 2 0 0 0 0 2 2 0 0 0 0 0 0 0 0 1 1 0 0 0 0 1 1
label --at 10|tiff|blobs|out.tif|regions 0|P2 6 4 65535 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
label |tiff-be|ring|out.tif|regions 2|ring_labels
EOF

    # Isolated dots on every other row and column: 255 x 257 of them fill a
    # 16-bit label image exactly; 256 x 256 are one too many.
    printf 'P2 2 2 255 255 0 0 0\n' | pnmtopnm >dot.pgm
    pnmtile 509 513 dot.pgm >full.pgm
    pnmtile 512 512 dot.pgm >over.pgm
    expect 0 "regions 65535\n" "$(read_pgm full.pgm 509*513)$(wrote_tiff full.tif)" label full.pgm full.tif
    [[ $(tifftopnm -byrow full.tif 2>/dev/null | pamsumm -max -brief 2>/dev/null) == 65535 ]] || fail "the last label is not 65535"
    printf 'old' >over.tif
    expect 1 "" \
        "$(read_pgm over.pgm 512*512)imagetool label: 65536 regions are more than a 16-bit label image can hold (65535); nothing written\n" \
        label over.pgm over.tif
    [[ $(cat over.tif) == old ]] || fail "a refused label image replaced OUT"
    no_leftovers

    # Random pictures against the flood fill: noise, and noise enlarged so
    # that regions get walls and holes of a few pixels. The label pictures
    # must be the same, number for number, and so must the counts.
    local size seed at by
    while read -r size seed at by; do
        pgmnoise -randomseed="$seed" ${size/x/ } 2>/dev/null | pamenlarge "$by" >noise.pgm
        local picture="noise $size seed $seed enlarged $by at $at"
        local oracle counts
        oracle=$(pnmtoplainpnm noise.pgm | flood "$at")
        counts=${oracle##*$'\n'}
        "$tool" -q label noise.pgm labels.tif --at "$at" >stdout || fail "label $picture"
        same_pixels "label $picture" labels.tif "${oracle%$'\n'*}"
        [[ $(cat stdout) == "${counts% holes*}" ]] ||
            fail "label $picture printed $(cat stdout), the flood fill finds $counts"
        "$tool" -q border noise.pgm marks.tif --at "$at" >stdout || fail "border $picture"
        local regions=${counts#regions } holes=${counts#* holes }
        regions=${regions%% *}
        [[ $(cat stdout) == "borders $((regions + holes)), regions $regions, holes $holes" ]] ||
            fail "border $picture printed $(cat stdout), the flood fill finds $counts"
    done <<'EOF'
1x9 1 128 1
9x1 2 100 1
17x13 3 128 1
40x30 4 200 1
40x30 5 60 1
23x31 6 170 1
16x12 7 128 3
20x15 8 90 2
15x20 9 150 2
EOF

    # A real picture: ImageMagick's wizard, grey, halved, at 128. The same
    # regions as the flood fill, and as many, of the same sizes, as
    # ImageMagick's connected components.
    convert wizard: -colorspace gray -resize 50% -depth 8 wizard.pgm
    pnmtoplainpnm wizard.pgm | tokens | awk 'NR <= 4 { print; next } { print ($1 >= 128 ? 255 : 0) }' | pnmtopnm >bilevel.pgm
    "$tool" -q label bilevel.pgm wizard.tif >stdout || fail "label of the wizard"
    local oracle
    oracle=$(pnmtoplainpnm bilevel.pgm | flood 128)
    same_pixels "label of the wizard" wizard.tif "${oracle%$'\n'*}"
    local theirs ours
    theirs=$(convert bilevel.pgm -define connected-components:verbose=true -connected-components 8 null: |
        awk '/gray\(255\)|srgb\(255,255,255\)/ { print $4 }' | sort -n | tr '\n' ' ')
    ours=$(pixels wizard.tif | awk 'NR > 4 && $1 > 0 { n[$1]++ } END { for (l in n) print n[l] }' | sort -n | tr '\n' ' ')
    [[ -n $theirs && $ours == "$theirs" ]] || fail "wizard: region sizes $ours; ImageMagick's $theirs"
    [[ $(cat stdout) == "regions $(wc -w <<<"$theirs")" ]] ||
        fail "wizard: $(cat stdout); ImageMagick finds $(wc -w <<<"$theirs") regions"

    # regions: the table of the same picture against ImageMagick's connected
    # components: area, box and centroid (which it prints to one decimal) of
    # every white region, as "area x y width height cx cy" lines.
    "$tool" -q regions bilevel.pgm --at 128 >table.csv 2>stderr || fail "regions of the wizard: $(cat stderr)"
    [[ $(head -1 table.csv) == "label,area,bbox-0,bbox-1,bbox-2,bbox-3,centroid-0,centroid-1,orientation,axis_major_length,axis_minor_length,eccentricity,intensity_mean,intensity_min,intensity_max,intensity_sum" ]] ||
        fail "regions: header $(head -1 table.csv)"
    [[ $(($(wc -l <table.csv) - 1)) == $(wc -w <<<"$theirs") ]] || fail "regions: $(wc -l <table.csv) lines"
    convert bilevel.pgm -define connected-components:verbose=true -connected-components 8 null: |
        awk '/gray\(255\)|srgb\(255,255,255\)/ { split($2, b, /[x+]/); split($3, c, ","); print $4, b[3], b[4], b[1], b[2], c[1], c[2] }' |
        sort >theirs.txt
    awk -F, 'NR > 1 { print $2, $4, $3, $6 - $4, $5 - $3, $8, $7 }' table.csv | sort >ours.txt
    paste -d' ' ours.txt theirs.txt | awk '{ d1 = $6 - $13; d2 = $7 - $14; if ($1 != $8 || $2 != $9 || $3 != $10 || $4 != $11 || $5 != $12 || d1 * d1 > 0.0026 || d2 * d2 > 0.0026) { print; bad = 1 } } END { exit bad }' >differ.txt ||
        fail "regions against ImageMagick: $(head -3 differ.txt)"
    # From standard input, with Otsu's threshold: the same table for a
    # two-valued picture, whose Otsu value is its lower value.
    "$tool" -q regions - --otsu <bilevel.pgm >otsu.csv || fail "regions --otsu from standard input"
    cmp -s table.csv otsu.csv || fail "regions --otsu differs from --at 128 on a picture of 0 and 255"
    local blobs_table='label,area,bbox-0,bbox-1,bbox-2,bbox-3,centroid-0,centroid-1,orientation,axis_major_length,axis_minor_length,eccentricity,intensity_mean,intensity_min,intensity_max,intensity_sum\n1,4,0,0,2,2,0.5,0.5,0.7853981633974483,2,2,0,9,9,9,36\n2,4,2,4,4,6,2.5,4.5,0.7853981633974483,2,2,0,9,9,9,36\n'
    make pgm blobs.pgm "$blobs"
    expect 0 "$blobs_table" "" -q regions blobs.pgm --at 9
    expect 0 "$(head -1 table.csv)\n" "" -q regions blobs.pgm --at 10
    expect 2 "" "imagetool regions: --at and --otsu both choose the threshold: give one; usage: imagetool regions IN [--at N | --otsu] [--connectivity 4|8]\n" regions blobs.pgm --at 9 --otsu
}

# match: a template cut out of a picture by netpbm is found where it was cut.
section_match() {
    pgmnoise -randomseed=3 40 30 >scene.pgm 2>/dev/null
    pamcut -left 23 -top 17 -width 10 -height 8 scene.pgm >part.pgm
    make tiff part.tif "$(pnmtoplainpnm part.pgm)"
    convert -seed 4 -size 30x20 xc:red +noise Random -depth 8 scene.ppm
    convert scene.ppm -crop 6x5+4+11 +repage -depth 8 part.ppm
    make bmp scene.bmp "$(pnmtoplainpnm scene.ppm)"
    make tiff-be colour_part.tif "$(pnmtoplainpnm part.ppm)"
    # Templates from the picture's corners: places at its very edge count.
    pamcut -left 30 -top 22 -width 10 -height 8 scene.pgm >corner.pgm
    pamcut -left 0 -top 0 -width 10 -height 8 scene.pgm >origin.pgm
    # A picture that repeats a 6x4 tile: the tile matches perfectly at every
    # multiple of 6,4, so the lowest, then leftmost, of them must win; near
    # the edges the places that hold the template form rectangles of uneven
    # and even sides.
    pgmnoise -randomseed=5 6 4 >tile.pgm 2>/dev/null
    pnmtile 40 30 tile.pgm >tiled.pgm
    local found='position 23,17, offset 3,-2, coefficient 1.000000'
    # arguments | imagetool's line, alone on standard output
    while IFS='|' read -r args line; do
        eval "set -- $args"
        "$tool" -q match "$@" >stdout 2>stderr
        [[ $? == 0 && ! -s stderr ]] || fail "match $args: $(cat stderr)"
        [[ $(cat stdout) == "$(text_of "$line")" ]] || fail "match $args printed [$(cat stdout)], expected [$(text_of "$line")]"
    done <<'EOF'
scene.pgm part.pgm --near 20,19 --radius 5|found
scene.pgm part.tif --near=20,19 --radius=3|found
scene.pgm part.pgm --near 23,17 --radius 0|position 23,17, offset 0,0, coefficient 1.000000
scene.pgm part.pgm --near 31,9|position 23,17, offset -8,8, coefficient 1.000000
scene.bmp colour_part.tif --near 6,9 --radius 3|position 4,11, offset -2,2, coefficient 1.000000
scene.pgm corner.pgm --near 39,29 --radius 9|position 30,22, offset -9,-7, coefficient 1.000000
scene.pgm corner.pgm --near 27,19 --radius 3|position 30,22, offset 3,3, coefficient 1.000000
scene.pgm origin.pgm --near 2,3 --radius 30|position 0,0, offset -2,-3, coefficient 1.000000
scene.pgm scene.pgm --near 5,5 --radius 5|position 0,0, offset -5,-5, coefficient 1.000000
tiled.pgm tile.pgm --near 30,23 --radius 7|position 24,24, offset -6,1, coefficient 1.000000
tiled.pgm tile.pgm --near 33,25 --radius 4|position 30,24, offset -3,-1, coefficient 1.000000
tiled.pgm tile.pgm --near 10,3 --radius 12|position 0,12, offset -10,9, coefficient 1.000000
tiled.pgm tile.pgm --near 2,20 --radius 9|position 0,24, offset -2,4, coefficient 1.000000
EOF
    expect 0 "position 23,17, offset 0,0, coefficient 1.000000\n" \
        "$(read_pgm scene.pgm 40*30)$(read_pgm part.pgm 10*8)" \
        match scene.pgm part.pgm --near 23,17 --radius 1
    expect 0 "position 23,17, offset 0,0, coefficient 1.000000\n" "" -q match scene.pgm part.pgm --near 23,17 --radius 1
    # A radius beyond any overlap is cut to the farthest offset that can
    # overlap (here 50), which changes nothing.
    "$tool" match scene.pgm part.pgm --near 30,20 --radius 50 >wide 2>&1
    "$tool" match scene.pgm part.pgm --near 30,20 --radius 2147483647 >widest 2>&1
    cmp -s wide widest || fail "match with the largest radius: $(cat widest); with 50: $(cat wide)"

    # Nothing to find, or a place outside the picture.
    printf 'P2 3 3 255 7 7 7 7 7 7 7 7 7\n' | pnmtopnm >flat.pgm
    expect 1 "" \
        "$(read_pgm scene.pgm 40*30)$(read_pgm flat.pgm 3*3)imagetool match: nothing within 4 pixels of 5,6 matches the template (no positive coefficient)\n" \
        match scene.pgm flat.pgm --near 5,6 --radius 4
    expect 2 "" \
        "$(read_pgm scene.pgm 40*30)$(read_pgm part.pgm 10*8)imagetool match: --near 40,0 lies outside the 40x30 image; usage: imagetool match IMAGE TEMPLATE --near X,Y [--radius N]\n" \
        match scene.pgm part.pgm --near 40,0
    expect 1 "" "imagetool match: Error opening nope.pgm: No such file or directory\n" match nope.pgm part.pgm --near 1,1

    # Only places that hold the whole template count. Near the corner a
    # template laid over the picture's edge overlaps it in a pixel or two,
    # which correlate perfectly; every radius that reaches the true place
    # finds it, however far beyond the corner it reaches.
    convert rose: -type Grayscale rose.pgm
    convert rose.pgm -crop 20x15+3+2 +repage -seed 1 -attenuate 0.3 +noise Gaussian noisy.pgm
    local radius
    for radius in 3 4 22 24 1000; do
        "$tool" -q match rose.pgm noisy.pgm --near 5,5 --radius "$radius" >stdout 2>stderr
        [[ $? == 0 && $(cat stdout) =~ ^position\ 3,2,\ offset\ -2,-3,\ coefficient\ 0\.9[0-9]{5}$ ]] ||
            fail "match of the noisy rose with radius $radius: [$(cat stdout stderr)], expected position 3,2 at about 0.986"
    done
    # Nowhere to lay the template wholly: refused with a line that says why.
    expect 1 "" "imagetool match: the 40x30 template does not fit in the 10x8 image\n" \
        -q match part.pgm scene.pgm --near 0,0 --radius 100
    pamcut -left 0 -top 0 -width 40 -height 5 scene.pgm >strip.pgm
    expect 1 "" "imagetool match: the 40x5 template does not fit in the 10x8 image\n" \
        -q match part.pgm strip.pgm --near 0,0
    expect 1 "" "imagetool match: no place within 2 pixels of 35,5 holds the 10x8 template wholly inside the 40x30 image\n" \
        -q match scene.pgm part.pgm --near 35,5 --radius 2
    expect 1 "" "imagetool match: no place within 0 pixels of 5,23 holds the 10x8 template wholly inside the 40x30 image\n" \
        -q match scene.pgm part.pgm --near 5,23 --radius 0
}

# info: one line per file from its header, checked by hand; with --stats
# the statistics too, checked by hand and against ImageMagick.
section_info() {
    make pgm a.pgm 'P2 3 2 255 0 1 2 3 4 5'
    make tiff-be deep.tif 'P2 2 1 65535 1000 40000'
    make bmp colour.bmp 'P3 2 1 255 255 0 0 0 0 255'
    make tiff dot.tif 'P2 1 1 255 77'
    make bmp-pal palette.bmp 'P3 2 1 255 255 0 0 0 0 255'
    local plain='alpha no, interlaced no'
    local a="a.pgm: format PGM, width 3, height 2, mode 8-bit grey, depth 8, type grey, palette none, $plain, orientation none"
    local deep="deep.tif: format TIFF, width 2, height 1, mode 16-bit grey, depth 16, type grey, palette none, $plain, orientation top-left"
    local colour="colour.bmp: format BMP, width 2, height 1, mode 24-bit colour, depth 8, type RGB, palette none, $plain, orientation none"
    local dot="dot.tif: format TIFF, width 1, height 1, mode 8-bit grey, depth 8, type grey, palette none, $plain, orientation none"
    local palette="palette.bmp: format BMP, width 2, height 1, mode 24-bit colour, depth 8, type palette, palette 256 colours, $plain, orientation none"
    local missing='imagetool info: Error opening missing.tif: No such file or directory\n'
    # The header alone: no reader runs, so no reader's lines.
    expect 1 "$a\n$deep\n$colour\n$dot\n$palette\n" "$missing" info a.pgm deep.tif missing.tif colour.bmp dot.tif palette.bmp
    expect 1 "$a, min 0, max 5, mean 2.500, deviation 1.708
$deep, min 1000, max 40000, mean 20500.000, deviation 19500.000
$colour, grey min 29, grey max 76, grey mean 52.500, grey deviation 23.500
$dot, min 77, max 77, mean 77.000, deviation 0.000
$palette, grey min 29, grey max 76, grey mean 52.500, grey deviation 23.500\n" \
        "$(read_pgm a.pgm 3*2)$(read_tiff deep.tif big '2*1 grayscale 16bpp')$missing$(
        read_bmp colour.bmp '2*1 24bpp true color')$(read_tiff dot.tif little '1*1 grayscale 8bpp')$(
        read_bmp palette.bmp '2*1 8bpp gray scale')" \
        info a.pgm deep.tif missing.tif --stats colour.bmp dot.tif palette.bmp

    # Pixels are not read without --stats: a file cut inside them is
    # described, and refused once they are read.
    printf 'P5 3 2 255\n\001\002' >cut.pgm
    expect 0 "cut.pgm: format PGM, width 3, height 2, mode 8-bit grey, depth 8, type grey, palette none, $plain, orientation none\n" "" info cut.pgm
    expect 1 "" "imagetool info: Error reading cut.pgm\n" -q info --stats cut.pgm
    # Standard input, header only.
    "$tool" info - <deep.tif >stdout 2>stderr
    [[ $? == 0 && ! -s stderr && $(cat stdout) == "-${deep#deep.tif}" ]] || fail "info - <deep.tif: $(cat stdout stderr)"

    # Every colour type, depth, palette, transparency, interlacing and
    # orientation, on pictures that the peers write: file @ how @ what info
    # says after the height.
    local f how want line
    while IFS='@' read -r f how want; do
        [[ -z $f || $f == '#'* ]] && continue
        rm -f "$f"
        eval "$how" >/dev/null 2>&1
        [[ -s $f ]] || { fail "info: the peer made no $f ($how)"; continue; }
        "$tool" info "$f" >stdout 2>stderr
        line=$(cat stdout stderr)
        [[ $line == "$f: format "*", width "*", height "*", mode $want" ]] || fail "info $f ($how): [$line], expected [... mode $want]"
    done <<'EOF'
g1.png@convert rose: -monochrome -define png:bit-depth=1 -define png:color-type=0 g1.png@8-bit grey, depth 1, type grey, palette none, alpha no, interlaced no, orientation none
g2.png@convert rose: -colorspace gray -depth 8 -define png:bit-depth=2 -define png:color-type=0 g2.png@8-bit grey, depth 2, type grey, palette none, alpha no, interlaced no, orientation none
g4i.png@convert rose: -colorspace gray -depth 8 -interlace PNG -define png:bit-depth=4 -define png:color-type=0 g4i.png@8-bit grey, depth 4, type grey, palette none, alpha no, interlaced yes, orientation none
g8.png@convert rose: -colorspace gray -depth 8 -define png:color-type=0 g8.png@8-bit grey, depth 8, type grey, palette none, alpha no, interlaced no, orientation none
g16.png@convert rose: -colorspace gray -depth 16 -define png:bit-depth=16 -define png:color-type=0 g16.png@16-bit grey, depth 16, type grey, palette none, alpha no, interlaced no, orientation none
ga.png@convert rose: -colorspace gray -depth 8 -alpha set -define png:color-type=4 ga.png@8-bit grey, depth 8, type grey, palette none, alpha yes, interlaced no, orientation none
gt.png@convert -size 70x46 gradient: -colorspace gray -depth 8 pgm:- | pnmtopng -transparent=black >gt.png@8-bit grey, depth 8, type grey, palette none, alpha yes, interlaced no, orientation none
rgb.png@convert rose: -define png:color-type=2 rgb.png@24-bit colour, depth 8, type RGB, palette none, alpha no, interlaced no, orientation none
rgb16.png@convert rose: -define png:bit-depth=16 -define png:color-type=2 rgb16.png@24-bit colour, depth 16, type RGB, palette none, alpha no, interlaced no, orientation none
rgbai.png@convert rose: -alpha set -interlace PNG -define png:color-type=6 rgbai.png@24-bit colour, depth 8, type RGB, palette none, alpha yes, interlaced yes, orientation none
p3.png@printf 'P3 3 1 255 255 0 0 0 255 0 0 0 255\n' | pnmtopng >p3.png@24-bit colour, depth 2, type palette, palette 3 colours, alpha no, interlaced no, orientation none
p3t.png@printf 'P3 3 1 255 255 0 0 0 255 0 0 0 255\n' | pnmtopng -transparent=red >p3t.png@24-bit colour, depth 2, type palette, palette 3 colours, alpha yes, interlaced no, orientation none
pg.png@convert rose: -colorspace gray -depth 8 -colors 4 -define png:color-type=3 pg.png@24-bit colour, depth 2, type palette, palette 4 greys, alpha no, interlaced no, orientation none
g.jpg@convert rose: -colorspace gray g.jpg@8-bit grey, depth 8, type grey, palette none, alpha no, interlaced no, orientation none
ycc.jpg@convert rose: ycc.jpg@24-bit colour, depth 8, type YCbCr, palette none, alpha no, interlaced no, orientation none
rgb.jpg@convert rose: ppm:- | cjpeg -rgb >rgb.jpg@24-bit colour, depth 8, type RGB, palette none, alpha no, interlaced no, orientation none
prog.jpg@convert rose: -interlace JPEG prog.jpg@24-bit colour, depth 8, type YCbCr, palette none, alpha no, interlaced yes, orientation none
ycck.jpg@convert rose: -colorspace cmyk ycck.jpg@24-bit colour, depth 8, type YCCK, palette none, alpha no, interlaced no, orientation none
exif.jpg@convert rose: ppm:- | cjpeg | exiftool -q -n -Orientation=6 -o - - >exif.jpg@24-bit colour, depth 8, type YCbCr, palette none, alpha no, interlaced no, orientation right-top
white.tif@convert rose: -colorspace gray -depth 8 -compress none -define quantum:polarity=min-is-white white.tif@8-bit grey, depth 8, type grey (min-is-white), palette none, alpha no, interlaced no, orientation top-left
turned.tif@convert rose: -depth 8 -compress none -orient left-bottom turned.tif@24-bit colour, depth 8, type RGB, palette none, alpha no, interlaced no, orientation left-bottom
grey.bmp@convert rose: -colorspace gray pgm:- | "$tool" -q convert - grey.bmp@8-bit grey, depth 8, type palette, palette 256 greys, alpha no, interlaced no, orientation none
EOF
    # Sides as stored, with and without --stats, though a transposed
    # orientation shows them swapped.
    [[ $("$tool" info turned.tif) == "turned.tif: format TIFF, width 70, height 46, "* ]] || fail "info turned.tif: sides not as stored"
    [[ $("$tool" -q info --stats turned.tif) == "turned.tif: format TIFF, width 70, height 46, "* ]] || fail "info --stats turned.tif: sides not as stored"

    # Statistics of a larger picture as ImageMagick computes them.
    pgmnoise -randomseed=5 31 17 >noise.pgm 2>/dev/null
    "$tool" info --stats noise.pgm >stdout 2>stderr || fail "info noise.pgm: $(cat stderr)"
    local ours theirs
    ours=$(sed 's/.*min \([0-9]*\), max \([0-9]*\), mean \([0-9.]*\), deviation \([0-9.]*\)/\1 \2 \3 \4/' stdout)
    theirs=$(identify -format '%[fx:minima*255] %[fx:maxima*255] %[fx:mean*255] %[fx:standard_deviation*255]' noise.pgm)
    # ImageMagick divides by the count less one, imagetool by the count.
    awk -v a="$ours" -v b="$theirs" -v n=$((31 * 17)) 'BEGIN { split(a, x); split(b, y)
        x[4] *= sqrt(n / (n - 1))
        for (i = 1; i <= 4; i++) if ((x[i] - y[i])^2 > 0.01^2) exit 1 }' ||
        fail "info noise.pgm gives $ours; ImageMagick gives $theirs"
}

# formats: every pair of formats both ways against ImageMagick, standard
# input and output, and TIFFs as viewers show them.
section_formats() {
    convert rose: -depth 8 rose.ppm
    convert rose: -colorspace gray -depth 8 grey.pgm
    # What this build reads and writes: a format it leaves out is refused by name.
    local f readable=() writable=()
    for f in tiff bmp pgm png jpeg; do
        convert rose.ppm -depth 8 "$f:src.$f" 2>/dev/null
        "$tool" -q info "src.$f" >/dev/null 2>stderr && readable+=("$f")
        grep -q "this build reads no" stderr && echo "formats: this build reads no $f" >&2
        [[ $f == pgm ]] && continue
        "$tool" -q convert grey.pgm "$f:probe.$f" 2>/dev/null && writable+=("$f")
    done
    [[ " ${readable[*]} " == *" tiff bmp pgm "* ]] || fail "reads only ${readable[*]}"
    [[ " ${writable[*]} " == *" tiff bmp "* ]] || fail "writes only ${writable[*]}"

    # Every readable IN to every writable OUT, colour and grey. The reference
    # is ImageMagick's decode of IN; a JPEG OUT is judged by its decode
    # against IN within the loss its quality allows (PSNR of at least 30 dB).
    local from to picture ae psnr
    for picture in rose grey; do
        for from in "${readable[@]}"; do
            [[ $picture == rose && $from == pgm ]] && continue  # PGM holds grey alone
            if [[ $picture == rose ]]; then convert rose.ppm "$from:in.$from"; else convert grey.pgm "$from:in.$from"; fi
            for to in "${writable[@]}"; do
                rm -f "out.$to"
                "$tool" -q convert "in.$from" "out.$to" 2>stderr || { fail "convert $picture $from to $to: $(cat stderr)"; continue; }
                if [[ $to == jpeg ]]; then
                    psnr=$(compare -metric PSNR "in.$from" "out.$to" null: 2>&1)
                    awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 30) }' ||
                        fail "convert $picture $from to $to: PSNR $psnr dB against IN"
                else
                    ae=$(compare -metric AE "in.$from" "out.$to" null: 2>&1)
                    [[ $ae == 0 ]] || fail "convert $picture $from to $to: AE $ae against ImageMagick's decode of IN"
                fi
            done
        done
    done

    # Standard input and output: the format of IN by its signature, of OUT by
    # a prefix or --format; the library's lines stay on standard error, and a
    # count goes there too when standard output carries the picture.
    convert rose.ppm -compress none rose.tif
    local line
    line=$(cat rose.tif | "$tool" -q convert - bmp:- | "$tool" -q info - 2>&1)
    [[ $line == "-: format BMP, width 70, height 46, mode 24-bit colour, "* ]] || fail "tif | bmp:- | info -: $line"
    cat rose.tif | "$tool" -q convert - - --format tiff >piped.tif 2>stderr || fail "convert - - --format tiff: $(cat stderr)"
    ae=$(compare -metric AE rose.tif piped.tif null: 2>&1)
    [[ $ae == 0 ]] || fail "convert - - --format tiff: AE $ae"
    "$tool" convert rose.tif tif:- >std.tif 2>stderr
    grep -q '^\[image_basic::file_write_tiff\] -$' stderr || fail "the writer's line names standard output '-': $(cat stderr)"
    cmp -s std.tif piped.tif || fail "tif:- and --format tiff wrote different files"
    if [[ " ${readable[*]} " == *" jpeg "* && " ${writable[*]} " == *" png "* ]]; then
        convert rose.ppm -quality 90 photo.jpg
        line=$(cat photo.jpg | "$tool" -q convert - png:- | "$tool" -q info - 2>&1)
        [[ $line == "-: format PNG, width 70, height 46, mode 24-bit colour, "* ]] || fail "jpg | png:- | info -: $line"
    fi
    make pgm mask.pgm 'P2 3 2 255 200 0 200 0 0 0'
    "$tool" -q label mask.pgm tif:- >labels.tif 2>stderr || fail "label to -: $(cat stderr)"
    [[ $(cat stderr) == "regions 2" ]] || fail "label to -: the count went [$(cat stderr)], expected on stderr"
    [[ $(tifftopnm -byrow labels.tif 2>/dev/null | pnmtoplainpnm | tokens | tail -6 | tr '\n' ' ') == "1 0 2 0 0 0 " ]] ||
        fail "label to -: the labels are not the picture on standard output"
    expect 2 "" "imagetool convert: cannot tell the format for standard output: give --format NAME or a prefix such as png:-; usage: imagetool $("$tool" convert --help | sed -n '1s/^usage: imagetool //p')\n" convert rose.tif -
    "$tool" convert rose.tif - --format gif >stdout 2>stderr
    [[ $? == 2 && ! -s stdout && $(cat stderr) == "imagetool convert: --format: 'gif' is not a format imagetool writes (.tif, .tiff"* ]] ||
        fail "convert --format gif: $(cat stderr)"
    # A prefix chooses whatever the extension says.
    "$tool" -q convert rose.tif bmp:odd.tif || fail "bmp:odd.tif"
    [[ $(head -c 2 odd.tif) == BM ]] || fail "bmp:odd.tif is not a BMP file"

    # Error lines name the file the user gave.
    head -c 300 rose.tif >trunc.tiff
    expect 1 "" "imagetool convert: trunc.tiff: Error reading file.\n" -q convert trunc.tiff out.tif
    printf 'P5 2 1 255\n\001' | "$tool" -q convert - out.tif 2>stderr
    [[ $(cat stderr) == "imagetool convert: Error reading -" ]] || fail "short standard input: $(cat stderr)"

    # Min-is-white: shown as ImageMagick shows it, or as stored on request.
    convert rose: -colorspace gray -depth 8 -compress none -define quantum:polarity=min-is-white m.tiff
    "$tool" -q convert m.tiff o.tiff || fail "convert m.tiff"
    ae=$(compare -metric AE m.tiff o.tiff null: 2>&1)
    [[ $ae == 0 ]] || fail "min-is-white: AE $ae against ImageMagick"
    "$tool" -q convert m.tiff stored.tiff --as-stored || fail "convert --as-stored"
    convert m.tiff -negate negated.pgm
    ae=$(compare -metric AE negated.pgm stored.tiff null: 2>&1)
    [[ $ae == 0 ]] || fail "min-is-white --as-stored: AE $ae against the stored samples"
    # Orientation: every corner comes out upright, as ImageMagick's
    # -auto-orient shows it, and as libtiff's tifftopnm does for the four
    # that keep rows as rows (it garbles the transposed ones).
    local orient
    for orient in top-left top-right bottom-right bottom-left left-top right-top right-bottom left-bottom; do
        convert rose: -depth 8 -compress none -orient "$orient" "o-$orient.tif"
        "$tool" -q convert "o-$orient.tif" upright.tif || { fail "convert $orient"; continue; }
        convert "o-$orient.tif" -auto-orient theirs.ppm
        ae=$(compare -metric AE theirs.ppm upright.tif null: 2>&1)
        [[ $ae == 0 ]] || fail "orientation $orient: AE $ae against ImageMagick's -auto-orient"
        [[ $orient == *-top || $orient == *-bottom ]] && continue
        tifftopnm "o-$orient.tif" >libtiff.ppm 2>/dev/null
        ae=$(compare -metric AE libtiff.ppm upright.tif null: 2>&1)
        [[ $ae == 0 ]] || fail "orientation $orient: AE $ae against tifftopnm"
    done
    "$tool" -q convert o-bottom-left.tif kept.tif --as-stored
    ae=$(compare -metric AE rose.ppm kept.tif null: 2>&1)
    [[ $ae == 0 ]] || fail "orientation --as-stored: AE $ae against the rows as stored"
    # A JPEG's EXIF orientation, written by exiftool in either byte order:
    # each comes out upright as ImageMagick's -auto-orient shows it, info
    # names it as ImageMagick does, and --as-stored keeps the samples as
    # ImageMagick decodes them unturned.
    if [[ " ${readable[*]} " == *" jpeg "* ]]; then
        convert rose.ppm -quality 90 plain.jpg
        local n order theirs_name ours_name
        for n in 1 2 3 4 5 6 7 8; do
            for order in II MM; do
                exiftool -q -n -Orientation="$n" -ExifByteOrder="$order" -o - plain.jpg >exif.jpg
                "$tool" -q convert exif.jpg upright.tif || { fail "convert EXIF $n $order"; continue; }
                convert exif.jpg -auto-orient theirs.ppm
                ae=$(compare -metric AE theirs.ppm upright.tif null: 2>&1)
                [[ $ae == 0 ]] || fail "EXIF orientation $n ($order): AE $ae against ImageMagick's -auto-orient"
                # ImageMagick says RightTop where imagetool says right-top.
                theirs_name=$(identify -format '%[orientation]' exif.jpg | sed 's/\([a-z]\)\([A-Z]\)/\1-\2/' | tr 'A-Z' 'a-z')
                ours_name=$("$tool" info exif.jpg | sed 's/.*, orientation //')
                [[ $ours_name == "$theirs_name" ]] || fail "EXIF orientation $n ($order): info says $ours_name, ImageMagick $theirs_name"
                "$tool" -q convert exif.jpg stored.tif --as-stored || fail "convert EXIF $n $order --as-stored"
                ae=$(compare -metric AE plain.jpg stored.tif null: 2>&1)
                [[ $ae == 0 ]] || fail "EXIF orientation $n ($order) --as-stored: AE $ae against the samples as stored"
            done
        done
        # From standard input too.
        exiftool -q -n -Orientation=6 -o - plain.jpg | "$tool" -q convert - piped.tif || fail "convert EXIF from -"
        convert plain.jpg -rotate 90 theirs.ppm
        ae=$(compare -metric AE theirs.ppm piped.tif null: 2>&1)
        [[ $ae == 0 ]] || fail "EXIF orientation 6 from standard input: AE $ae against a quarter turn"
    fi
}

# convert --quality (JPEG) and --compression (PNG): the writer's options
# reach the file, and the picture comes back.
section_options() {
    convert rose: -depth 8 -compress none rose.tif
    local q n size last=0 psnr last_psnr=0 ae
    if "$tool" -q convert rose.tif probe.jpg 2>/dev/null; then
        # ImageMagick estimates the quality from the quantisation tables that
        # libjpeg scales by it (below 25 baseline tables are clipped, and the
        # estimate no longer tells).
        for q in 25 50 75 90 100; do
            "$tool" -q convert rose.tif "q$q.jpg" --quality "$q" || { fail "convert --quality $q"; continue; }
            [[ $(identify -format %Q "q$q.jpg") == "$q" ]] || fail "--quality $q: ImageMagick estimates $(identify -format %Q "q$q.jpg")"
            size=$(stat -c %s "q$q.jpg")
            ((size > last)) || fail "--quality $q: $size bytes, no more than at the quality below ($last)"
            psnr=$(compare -metric PSNR rose.tif "q$q.jpg" null: 2>&1)
            awk -v p="$psnr" -v l="$last_psnr" 'BEGIN { exit !(p == "inf" || p + 0 > l + 0) }' ||
                fail "--quality $q: PSNR $psnr dB, no better than $last_psnr below"
            last=$size last_psnr=$psnr
        done
        # The default is 90; grey pictures take the option too.
        "$tool" -q convert rose.tif default.jpg
        cmp -s default.jpg q90.jpg || fail "the default JPEG is not the one of --quality 90"
        "$tool" -q convert rose.tif --grey grey.jpg --quality 40
        [[ $(identify -format '%Q %[colorspace]' grey.jpg) == "40 Gray" ]] || fail "grey --quality 40: $(identify -format '%Q %[colorspace]' grey.jpg)"
    fi
    if "$tool" -q convert rose.tif probe.png 2>/dev/null; then
        # Every level gives back the picture exactly, as libpng reads it.
        for n in 0 1 2 3 4 5 6 7 8 9; do
            "$tool" -q convert rose.tif "c$n.png" --compression "$n" || { fail "convert --compression $n"; continue; }
            ae=$(compare -metric AE rose.tif "c$n.png" null: 2>&1)
            [[ $ae == 0 ]] || fail "--compression $n: AE $ae against IN"
        done
        # 0 stores the rows (70 * 46 * 3 bytes and a filter byte each) and 9
        # is the smallest; the default is 1.
        (($(stat -c %s c0.png) > 70 * 46 * 3 + 46)) || fail "--compression 0: $(stat -c %s c0.png) bytes, less than the rows"
        (($(stat -c %s c9.png) <= $(stat -c %s c1.png))) || fail "--compression 9 is larger than 1"
        (($(stat -c %s c1.png) < $(stat -c %s c0.png))) || fail "--compression 1 is no smaller than 0"
        "$tool" -q convert rose.tif default.png
        cmp -s default.png c1.png || fail "the default PNG is not the one of --compression 1"
        # To standard output alike.
        "$tool" -q convert rose.tif png:- --compression 0 >piped.png
        cmp -s piped.png c0.png || fail "--compression 0 to standard output differs from the file"
    fi
}

# A signal during a long write: no unfinished file stays behind, OUT keeps
# its old content, and the status is the signal's. The write is caught in the
# act: the unfinished file is watched for without pause (bash builtins only),
# and once it has data the process is stopped, signalled and let go on, so
# the signal arrives mid-write. A write that ends between the look and the
# stop is tried again.
section_signals() {
    pgmnoise -randomseed=2 1500 1500 >big.pgm 2>/dev/null
    shopt -s nullglob
    local signal number attempt caught pid unfinished status
    for signal in INT TERM HUP; do
        number=$(kill -l "$signal")
        caught=
        for attempt in 1 2 3; do
            printf 'old' >out.tif
            # A background job of a script ignores SIGINT unless told otherwise.
            env --default-signal="$signal" "$tool" -q scale big.pgm out.tif --by 4 &
            pid=$!
            unfinished=()
            while kill -0 "$pid" 2>/dev/null; do
                unfinished=(.imagetool-*)
                [[ ${#unfinished[@]} == 1 && -s ${unfinished[0]} ]] && break
            done
            kill -STOP "$pid" 2>/dev/null
            if [[ ${#unfinished[@]} == 1 && -e ${unfinished[0]} && $(cat out.tif) == old ]]; then
                caught=yes
                kill -"$signal" "$pid"
            fi
            kill -CONT "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
            status=$?
            [[ $caught ]] && break
        done
        [[ $caught ]] || { fail "SIG$signal: three writes ended before they could be caught"; continue; }
        [[ $status == $((128 + number)) ]] || fail "SIG$signal: exit status $status, expected $((128 + number))"
        [[ $(cat out.tif) == old ]] || fail "SIG$signal: OUT changed"
        no_leftovers
    done
    shopt -u nullglob
}

"section_$section"
if ((failures)); then
    echo "$failures failure(s) in $section" >&2
    exit 1
fi
echo "$section: all passed"
