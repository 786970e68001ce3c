// TIFF writer: uncompressed, little-endian, one directory of twelve entries and
// one strip, always in the same layout so that files compare byte for byte.
#include <cstddef>
#include <cstdint>
#include <ostream>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/limits.hpp"
#include "files/format_table.hpp"
#include "files/output.hpp"
#include "files/row_engine.hpp"
#include "files/write_driver.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::written_picture;

using verdanta::diagnostic_code;
using verdanta::detail::sample_layout;
using verdanta::detail::store_u16;
using verdanta::detail::store_u32;
using verdanta::detail::system_reason;

constexpr verdanta::detail::diag log_write("file_write_tiff");

// A rational is two 32-bit numbers, eight bytes, so it can never sit in an entry's four-byte value
// field and is stored by offset.
enum : std::uint16_t { type_short = 3, type_long = 4, type_rational = 5 };

// Fixed offsets of the layout.
constexpr std::uint32_t ifd_offset = 8;
// The offsets below depend on this count: the entries start at 8 + 2 = 10 and end at 10 + 12 * 12
// = 154, and the four-byte offset of a next directory brings the first pointed-at value to 158.
// Adding an entry moves every one of them by 12.
constexpr std::uint16_t entry_count = 12;
constexpr std::uint32_t x_resolution_offset = 158;
constexpr std::uint32_t y_resolution_offset = 166;
constexpr std::uint32_t bits_triple_offset = 174;
// Grey has no triple of bit depths, so its pixels start where a colour file keeps that triple.
constexpr std::uint32_t grey_data_offset = 174;
// The triple ends at 174 + 6 = 180; the two bytes up to here stay zero.
constexpr std::uint32_t colour_data_offset = 182;
constexpr std::uint32_t dots_per_inch = 96;

}  // namespace

// Fills the twelve bytes at entry and reads nothing from the image. The caller decides whether
// value is the value itself or the offset of it.
void image_basic::ifd_preparation(unsigned char* entry, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                                  std::uint32_t value) const {
    store_u16(entry, tag);
    store_u16(entry + 2, type);
    store_u32(entry + 4, count);
    // Storing 32 bits also suits a SHORT: in little-endian order its low half comes first, where a
    // reader looks for it, so 8 becomes 08 00 00 00.
    store_u32(entry + 8, value);
}

namespace {

// The header, the directory and what it points at, up to the first pixel.
void tiff_head(const verdanta::detail::written_picture& im, unsigned char (&head)[colour_data_offset], std::uint64_t data_bytes) {
    const bool colour = im.color_mode == 3;
    // The mode number doubles as the bytes per pixel: 1, 2 or 3, hence 8 or 16 bits for grey
    // below.
    const std::uint32_t bytes_per_pixel = static_cast<std::uint32_t>(im.color_mode);
    head[0] = head[1] = 'I';
    store_u16(head + 2, 42);
    store_u32(head + 4, ifd_offset);
    store_u16(head + 8, entry_count);
    // TIFF wants the tags in ascending order. The value column holds an offset where the data
    // exceeds four bytes: three bit depths take six, a resolution eight. With a single strip of
    // all rows, entry 273 holds the pixel offset directly, not that of a list.
    const struct {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    } entries[entry_count] = {
        {256, type_long, 1, im.width},
        {257, type_long, 1, im.height},
        {258, type_short, colour ? 3u : 1u, colour ? bits_triple_offset : 8 * bytes_per_pixel},
        {259, type_short, 1, 1},
        {262, type_short, 1, colour ? 2u : 1u},
        {273, type_long, 1, colour ? colour_data_offset : grey_data_offset},
        {277, type_short, 1, colour ? 3u : 1u},
        {278, type_long, 1, im.height},
        {279, type_long, 1, static_cast<std::uint32_t>(data_bytes)},
        {282, type_rational, 1, x_resolution_offset},
        {283, type_rational, 1, y_resolution_offset},
        {296, type_short, 1, 2},
    };
    const image_basic entry_writer;  // its ifd_preparation lays out an entry
    for (std::size_t i = 0; i < entry_count; ++i)
        entry_writer.ifd_preparation(head + 10 + 12 * i, entries[i].tag, entries[i].type, entries[i].count, entries[i].value);
    store_u32(head + 154, 0);  // no next directory
    // Each resolution is a numerator followed by its denominator, here 96 / 1.
    store_u32(head + x_resolution_offset, dots_per_inch);
    store_u32(head + x_resolution_offset + 4, 1);
    store_u32(head + y_resolution_offset, dots_per_inch);
    store_u32(head + y_resolution_offset + 4, 1);
    // Only for colour: in a grey file these bytes already belong to the pixels.
    if (colour)
        for (int i = 0; i < 3; ++i) store_u16(head + bits_triple_offset + 2 * i, 8);
}

// The format as the write driver (files/write_driver.hpp) takes it.
struct tiff_writer {
    static constexpr const verdanta::detail::diag& log = log_write;

    // The mode is tested first because the size sum below uses it as the bytes per pixel. A
    // picture without pixels passes here and is refused by the driver.
    bool accepts(const written_picture& im, const verdanta::write_options&) {
        if (im.color_mode < 1 || im.color_mode > 3) {
            log_write.error(diagnostic_code::invalid_argument, "Color mode ", im.color_mode, " is not supported");
            return false;
        }
        if (im.deep) {
            log_write.error(diagnostic_code::invalid_argument, "Colour of 16 bits a sample is not written as TIFF: PNG writes it");
            return false;
        }
        // Offsets and StripByteCounts are 32-bit: a bigger picture cannot be
        // told truthfully in this format, so refuse it before any file is touched.
        if (data_offset(im) + data_bytes(im) > UINT32_MAX) {
            log_write.error(diagnostic_code::too_large, "Image size ", im.width, "*", im.height,
                            " is too large for a TIFF file");
            return false;
        }
        return true;
    }

    bool body(std::ostream& file, const written_picture& im, const verdanta::write_options&) {
        const int color_mode = im.color_mode;
        const sample_layout layout =
            color_mode == 3 ? sample_layout::rgb : color_mode == 2 ? sample_layout::u16_le : sample_layout::u8;
        // Zeroed so that the padding before colour pixels is the same in every file.
        unsigned char head[colour_data_offset] = {};
        tiff_head(im, head, data_bytes(im));
        // Writes 174 bytes of the array for grey and all 182 for colour.
        file.write(reinterpret_cast<const char*>(head), data_offset(im));
        // The top row of the picture (the last image row) comes first.
        const std::uint64_t row_bytes = std::uint64_t{im.width} * static_cast<std::uint32_t>(color_mode);
        // The driver has refused a height of 0 by now, so height - 1 does not wrap.
        verdanta::detail::row_writer(file, layout, im.rows, row_bytes).write(im.height - 1, im.height, false);
        // Failed writes are left to the stream's state, which the driver checks when it finishes
        // the output.
        return true;
    }

    static std::uint32_t data_offset(const written_picture& im) {
        return im.color_mode == 3 ? colour_data_offset : grey_data_offset;
    }
    // The product is taken in 64 bits, since 70000 * 70000 already exceeds 32.
    static std::uint64_t data_bytes(const written_picture& im) {
        return std::uint64_t{im.width} * im.height * static_cast<std::uint32_t>(im.color_mode);
    }
};

}  // namespace

int verdanta::detail::write_tiff(const written_picture& im, file_output& out, const std::string& name,
                                 const write_options& options) {
    tiff_writer format;
    return write_picture(im, out, name, format, options);
}

int image_basic::file_write_tiff(const std::string& file_name) const {
    verdanta::detail::file_output output(file_name);
    return verdanta::detail::write_tiff(verdanta::detail::written(*this), output, file_name, {});
}

// The name serves only for messages here; the bytes go to the caller's stream.
int image_basic::file_write_tiff(std::ostream& out, const std::string& name) const {
    verdanta::detail::file_output output(out);
    return verdanta::detail::write_tiff(verdanta::detail::written(*this), output, name, {});
}
