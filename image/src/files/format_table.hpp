// The one table of picture file formats. Every place that chooses or names
// a format (image_format_of, file_read, file_write, image_info_of, imagetool,
// the fuzz dictionaries and seeds) goes through it.
//
// Adding a format
// ---------------
// 1. Write files/<name>.cpp with its reader on the read driver
//    (files/read_driver.hpp), its probe (probe_picture there), and its
//    writer on the write driver (files/write_driver.hpp) if it has one.
// 2. Add the value to verdanta::image_format (verdanta/image_format.hpp) and
//    a struct here that meets `file_format`: its id, name, title,
//    extensions and signatures, and static read / probe (and write)
//    functions that call the free functions of its source. The compiler
//    checks the struct against the concept.
// 3. Add its row to the table in files/format_table.cpp, behind its build
//    option if it needs a library (cmake/VerdantaFormats.cmake lists those,
//    and the package files take their dependencies from there).
// Nothing else names the format: the dispatch, imagetool's choice by
// extension and signature, and the fuzz dictionaries and seeds follow.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "files/output.hpp"
#include "files/read_target.hpp"
#include "files/write_driver.hpp"
#include "files/source.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace verdanta::detail {

// The shapes of a format's functions. `name` stands for the source or the
// destination in their messages.
//   read:  0 or -1, as the readers; the image changes only on success.
//   write: 0 or -1, as the writers; `out` is opened only once the picture is accepted.
//   probe: the header's description, or nothing after one error line.
using read_function = int (*)(read_target&, byte_source&, const std::string& name, const read_options&);
using write_function = int (*)(const written_picture&, file_output& out, const std::string& name, const write_options&);
using probe_function = std::optional<image_info> (*)(byte_source&, const std::string& name);

// What names a format and tells its files, checked by the compiler.
template <class F>
concept known_format = requires {
    { F::id } -> std::convertible_to<image_format>;
    { F::name } -> std::convertible_to<std::string_view>;   // lower case, also its --format name
    { F::title } -> std::convertible_to<std::string_view>;  // as messages and imagetool's info print it
    { F::extensions } -> std::convertible_to<std::span<const std::string_view>>;  // lower case, without the dot
    { F::signatures } -> std::convertible_to<std::span<const std::string_view>>;  // a file begins with one of these
};

// A format that is read, and probed.
template <class F>
concept file_format =
    known_format<F> && requires(read_target& to, byte_source& in, const std::string& name, const read_options& ro) {
        { F::read(to, in, name, ro) } -> std::same_as<int>;
        { F::probe(in, name) } -> std::same_as<std::optional<image_info>>;
    };

// A format that is written, too: its writer, and the colour modes it takes
// (bit m set for mode m).
template <class F>
concept writable_file_format =
    file_format<F> && requires(const written_picture& im, file_output& out, const std::string& name, const write_options& wo) {
        { F::write(im, out, name, wo) } -> std::same_as<int>;
        { F::write_modes } -> std::convertible_to<unsigned>;
    };

// One row of the table. The functions are null where the format has none or
// the build leaves its codec out.
struct format_row {
    image_format id;
    std::string_view name;
    std::string_view title;
    std::span<const std::string_view> extensions;
    std::span<const std::string_view> signatures;
    read_function read;
    write_function write;
    probe_function probe;
    unsigned write_modes;  // bit m: the writer takes colour mode m

    // Whether the `size` bytes at `head` begin with one of the signatures.
    bool begins(const unsigned char* head, std::size_t size) const;
};

// A format's row, with its codec.
template <file_format F>
constexpr format_row row_of() {
    write_function write = nullptr;
    unsigned modes = 0;
    if constexpr (requires { &F::write; })
        static_assert(writable_file_format<F>, "a format's writer comes with the colour modes it takes (write_modes)");
    if constexpr (writable_file_format<F>) {
        write = &F::write;
        modes = F::write_modes;
    }
    return {F::id, F::name, F::title, F::extensions, F::signatures, &F::read, write, &F::probe, modes};
}

// The row of a format whose codec the build leaves out: known by name and
// signature, neither read nor written.
template <known_format F>
constexpr format_row absent_row_of() {
    return {F::id, F::name, F::title, F::extensions, F::signatures, nullptr, nullptr, nullptr, 0};
}

// Every row, in the order that the signatures are tried.
std::span<const format_row> format_table();
// The row of a format; null for unknown.
const format_row* format_row_of(image_format id);
// The most bytes that a signature needs.
std::size_t longest_signature();

// ---------------------------------------------------------------- the formats

// The free functions of each format's source.
int read_tiff(read_target& target, byte_source& source, const std::string& name);
int read_bitmap(read_target& target, byte_source& source, const std::string& name, const read_options& options);
int read_pgm(read_target& target, byte_source& source, const std::string& name);
std::optional<image_info> probe_tiff(byte_source& source, const std::string& name);
std::optional<image_info> probe_bitmap(byte_source& source, const std::string& name);
std::optional<image_info> probe_pgm(byte_source& source, const std::string& name);
int write_tiff(const written_picture& im, file_output& out, const std::string& name, const write_options& options);
int write_bitmap(const written_picture& im, file_output& out, const std::string& name, const write_options& options);
// PNG (files/png.cpp, libdeflate) and JPEG (files/jpeg.cpp, libjpeg-turbo),
// defined when the build has their codec (VERDANTA_WITH_PNG, VERDANTA_WITH_JPEG).
int read_png(read_target& target, byte_source& source, const std::string& name);
int read_jpeg(read_target& target, byte_source& source, const std::string& name);
// The same into an image_basic.
inline int read_png(image_basic& im, byte_source& source, const std::string& name) {
    read_target target(im);
    return read_png(target, source, name);
}
inline int read_jpeg(image_basic& im, byte_source& source, const std::string& name) {
    read_target target(im);
    return read_jpeg(target, source, name);
}
std::optional<image_info> probe_png(byte_source& source, const std::string& name);
std::optional<image_info> probe_jpeg(byte_source& source, const std::string& name);
int write_png(const written_picture& im, file_output& out, const std::string& name, const write_options& options);
int write_jpeg(const written_picture& im, file_output& out, const std::string& name, const write_options& options);
inline int write_png(const image_basic& im, file_output& out, const std::string& name, const write_options& options) {
    return write_png(written(im), out, name, options);
}
inline int write_jpeg(const image_basic& im, file_output& out, const std::string& name, const write_options& options) {
    return write_jpeg(written(im), out, name, options);
}

struct tiff_codec {
    static constexpr image_format id = image_format::tiff;
    static constexpr std::string_view name = "tiff", title = "TIFF";
    static constexpr std::array<std::string_view, 2> extensions{"tif", "tiff"};
    static constexpr std::array<std::string_view, 2> signatures{"II", "MM"};
    static constexpr unsigned write_modes = 1u << 1 | 1u << 2 | 1u << 3;
    static int read(read_target& to, byte_source& in, const std::string& name, const read_options&) {
        return read_tiff(to, in, name);
    }
    static int write(const written_picture& im, file_output& out, const std::string& name, const write_options& o) {
        return write_tiff(im, out, name, o);
    }
    static std::optional<image_info> probe(byte_source& in, const std::string& name) { return probe_tiff(in, name); }
};

struct bmp_codec {
    static constexpr image_format id = image_format::bmp;
    static constexpr std::string_view name = "bmp", title = "BMP";
    static constexpr std::array<std::string_view, 1> extensions{"bmp"};
    static constexpr std::array<std::string_view, 1> signatures{"BM"};
    static constexpr unsigned write_modes = 1u << 1 | 1u << 3;
    static int read(read_target& to, byte_source& in, const std::string& name, const read_options& o) {
        return read_bitmap(to, in, name, o);
    }
    static int write(const written_picture& im, file_output& out, const std::string& name, const write_options& o) {
        return write_bitmap(im, out, name, o);
    }
    static std::optional<image_info> probe(byte_source& in, const std::string& name) { return probe_bitmap(in, name); }
};

struct pgm_codec {
    static constexpr image_format id = image_format::pgm;
    static constexpr std::string_view name = "pgm", title = "PGM";
    static constexpr std::array<std::string_view, 1> extensions{"pgm"};
    static constexpr std::array<std::string_view, 1> signatures{"P5"};
    static int read(read_target& to, byte_source& in, const std::string& name, const read_options&) {
        return read_pgm(to, in, name);
    }
    static std::optional<image_info> probe(byte_source& in, const std::string& name) { return probe_pgm(in, name); }
};

struct png_codec {
    static constexpr image_format id = image_format::png;
    static constexpr std::string_view name = "png", title = "PNG";
    static constexpr std::array<std::string_view, 1> extensions{"png"};
    static constexpr unsigned write_modes = 1u << 1 | 1u << 2 | 1u << 3;  // 8- and 16-bit grey, 8-bit RGB
    static constexpr std::array<std::string_view, 1> signatures{std::string_view("\x89PNG\r\n\x1a\n", 8)};
    static int read(read_target& to, byte_source& in, const std::string& name, const read_options&) {
        return read_png(to, in, name);
    }
    static int write(const written_picture& im, file_output& out, const std::string& name, const write_options& o) {
        return write_png(im, out, name, o);
    }
    static std::optional<image_info> probe(byte_source& in, const std::string& name) { return probe_png(in, name); }
};

struct jpeg_codec {
    static constexpr image_format id = image_format::jpeg;
    static constexpr std::string_view name = "jpeg", title = "JPEG";
    static constexpr std::array<std::string_view, 2> extensions{"jpg", "jpeg"};
    static constexpr unsigned write_modes = 1u << 1 | 1u << 3;  // grey and RGB of 8 bits
    static constexpr std::array<std::string_view, 1> signatures{std::string_view("\xff\xd8\xff", 3)};
    static int read(read_target& to, byte_source& in, const std::string& name, const read_options&) {
        return read_jpeg(to, in, name);
    }
    static int write(const written_picture& im, file_output& out, const std::string& name, const write_options& o) {
        return write_jpeg(im, out, name, o);
    }
    static std::optional<image_info> probe(byte_source& in, const std::string& name) { return probe_jpeg(in, name); }
};

}  // namespace verdanta::detail
