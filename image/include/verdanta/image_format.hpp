// The picture file formats that the library knows, what kind of file a few
// bytes begin, a look at a file's header without reading its pixels, and the
// headers of a BMP file. Every answer here comes from the library's one
// table of formats, the same that its readers and writers are chosen by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if __cplusplus >= 202002L
#include <span>
#endif

#include "verdanta/bmp_info_header.hpp"

namespace verdanta {

// png and jpeg exist whatever the build: a build without their codec knows
// them by name and signature and refuses to read or write them.
enum class image_format { unknown, tiff, bmp, pgm, png, jpeg };

// Takes the first `size` bytes of a file. Returns the format whose signature
// they begin with: "II" or "MM" TIFF, "BM" BMP, "P5" raw PGM, the 8 bytes
// 89 "PNG" 0D 0A 1A 0A PNG, FF D8 FF JPEG; `unknown` for anything else,
// including a signature cut short. (file_read also wants four bytes in all.)
// Writes nothing.
image_format image_format_of(const unsigned char* head, std::size_t size);

// Takes a format. Returns its lower-case name ("tiff", "bmp", "pgm", "png",
// "jpeg"; "unknown"). Writes nothing.
std::string_view image_format_name(image_format format);

// Takes a name or an extension, in any case, with or without a leading dot
// ("png", ".TIF", "jpg"). Returns the format that it names; `unknown` when
// none does. Writes nothing.
image_format image_format_named(std::string_view name);

// Takes a path. Returns the format that its extension names (".tif" and
// ".tiff" TIFF, ".bmp", ".pgm", ".png", ".jpg" and ".jpeg" JPEG, in any
// case); `unknown` without one. Writes nothing.
image_format image_format_of_path(std::string_view path);

// Takes a format. Returns whether this build reads it (png and jpeg only
// when built with their codec), whether it writes it, and whether its
// writer takes pictures of `color_mode` (TIFF and PNG 1, 2 and 3; BMP and
// JPEG 1 and 3). Writes nothing.
bool image_format_readable(image_format format);
bool image_format_writable(image_format format);
bool image_format_writes(image_format format, int color_mode);

// Returns every format the library knows, in the order that signatures are
// tried (unknown not among them). Writes nothing.
std::vector<image_format> image_formats();

// Takes a format. Returns its file extensions, lower case, without the dot,
// the usual one first ("tif", "tiff"). Writes nothing.
std::vector<std::string_view> image_format_extensions(image_format format);

// How a file stores its colours, whatever the reader makes of them.
enum class color_type {
    grey,     // one grey sample a pixel (PGM, grey TIFF, PNG and JPEG)
    rgb,      // red, green and blue samples (TIFF, 24-bit BMP, PNG, a JPEG stored as RGB)
    palette,  // indices into a palette (8-bit BMP, PNG colour type 3)
    ycbcr,    // luma and two colour differences (most colour JPEGs)
    cmyk,     // cyan, magenta, yellow and black (Adobe's JPEG)
    ycck,     // YCbCr and black (Adobe's JPEG)
};

// Takes a colour type. Returns its name as imagetool prints it ("grey",
// "RGB", "palette", "YCbCr", "CMYK", "YCCK"; "unknown" for a value outside
// the enumeration). Writes nothing.
std::string_view color_type_name(color_type type);

// What a file's header declares, looked at without decoding the picture and
// without allocating its pixels.
struct image_info {
    image_format format = image_format::unknown;
    std::uint32_t width = 0, height = 0;
    int color_mode = 1;       // as the reader would give it: 1 8-bit grey, 2 16-bit grey, 3 colour
    // Bits of one stored sample (of a palette index, for a palette): 1, 2, 4,
    // 8 or 16 for PNG (1, 2, 4 and 8 for grey and palettes, 8 and 16 for the
    // others), 8 or 16 for TIFF, 8 for BMP (24-bit: 8 a channel), PGM and JPEG.
    int bits_per_sample = 8;
    // TIFF only, -1 elsewhere or when the file does not say:
    // PhotometricInterpretation (0 white is zero, 1 black is zero, 2 RGB).
    // The readers keep samples as stored, so a 0 means the picture shows
    // inverted values.
    int photometric = -1;
    // Orientation, as TIFF numbers it (1 top-left, as the readers take every
    // file; 2-8 the other corners and the transposed layouts), from a TIFF's
    // Orientation tag or a JPEG's EXIF block (the tag of its first image
    // directory, in the first APP1 segment that begins "Exif"); the value as
    // stored, even outside 1-8. -1 when the file does not say, and for the
    // other formats.
    int orientation = -1;
    // The fields below come last, so that brace lists of the fields above keep
    // their meaning.
    color_type color = color_type::grey;  // as stored
    // Entries of the palette that the file holds (8-bit BMP, PNG colour type
    // 3): as many as it declares, as far as they lie in the file; 0 without
    // one. For a BMP, as its reader takes the palette: the entries the header
    // declares (256 for 0, and at most 256), as far as they lie before the
    // pixels and in the file. PNG's suggested palettes (sPLT) do not count.
    int palette_size = 0;
    // Whether every palette entry is a grey (red, green and blue equal);
    // false without a palette.
    bool grey_palette = false;
    // Whether the file holds transparency: an alpha channel, or PNG's tRNS
    // chunk. The readers drop it and keep the colours as stored.
    bool alpha = false;
    // Whether the samples are stored in passes: an interlaced (Adam7) PNG or
    // a progressive JPEG. The readers give the whole picture either way.
    bool interlaced = false;
};

// Takes a file name, bytes in memory (pointer and size) or a stream and the
// name that stands for them in messages. Returns the header's description
// (for a PNG, from its chunks before the pixels; for a JPEG, from its
// segments before the first scan);
// nothing after one error line (under "[image_basic::image_info_of]" for a
// source that cannot be opened or has no known signature, else under the
// reader's own operation, with the reader's own words). Writes no progress
// line. A stream is read from where it stands; its position afterwards is
// unspecified (a stream that cannot seek has given up the header's bytes).
std::optional<image_info> image_info_of(const std::string& path);
std::optional<image_info> image_info_of(const unsigned char* bytes, std::size_t size,
                                        const std::string& name = "<memory>");
std::optional<image_info> image_info_of(std::istream& in, const std::string& name = "<stream>");

// The two headers at the start of a BMP file, as the BMP reader takes them.
struct bmp_headers {
    std::uint32_t file_size = 0;    // what the file says of its size; not checked
    std::uint32_t data_offset = 0;  // where the pixel rows begin
    bmp_info_header info;           // the 40 bytes after the file header
};

// Bytes that a BMP file's two headers take.
constexpr std::size_t bmp_headers_size = 54;

// The headers of a BMP file from its first `size` bytes: nothing when they do
// not begin with "BM". Fields beyond the end of fewer than 54 bytes keep their
// defaults (0, and bmp_info_header's own), as the reader of a file cut
// short inside its headers takes them.
std::optional<bmp_headers> bmp_headers_of(const unsigned char* head, std::size_t size);

#if __cplusplus >= 202002L
inline image_format image_format_of(std::span<const unsigned char> head) { return image_format_of(head.data(), head.size()); }
inline std::optional<bmp_headers> bmp_headers_of(std::span<const unsigned char> head) {
    return bmp_headers_of(head.data(), head.size());
}
inline std::optional<image_info> image_info_of(std::span<const unsigned char> bytes,
                                               const std::string& name = "<memory>") {
    return image_info_of(bytes.data(), bytes.size(), name);
}
#endif

// How a reader takes a picture, beyond what the file says.
struct read_options {
    // An 8-bit BMP: give its pixels the palette's colours instead of keeping
    // the indices. A palette whose entries used are all grey gives 8-bit grey
    // (the red value of each entry), any other 24-bit colour. A pixel beyond
    // the palette is refused ("pixel value N lies beyond its palette of M
    // colours"), and a 1- or 4-bit file is refused as a palette picture.
    // Other formats ignore it.
    bool bmp_palette = false;
};

// How a writer writes, for the formats that have a choice.
struct write_options {
    int quality = 90;       // JPEG, 1-100
    // PNG's level 0-9, trading time for size: 0 stores the rows as they are,
    // 1 is the fastest compression, 9 the smallest file (several times slower
    // than the rest); -1 the format's default, level 1.
    int compression = -1;
};

}  // namespace verdanta
