// Uncompressed BMP files: 8 bits per pixel with a grey palette, or 24 bits per
// pixel. The bottom row comes first in the file, as in the image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/limits.hpp"
#include "files/read_target.hpp"
#include "files/row_engine.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::byte_order;
using verdanta::detail::diag;
using verdanta::detail::sample_layout;

constexpr std::size_t file_header_size = 14;  // "BM", file size, reserved, pixel-data offset
constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = 256 * 4;
constexpr std::uint32_t grey_data_offset = file_header_size + info_header_size + palette_size;  // 1078
constexpr std::uint32_t colour_data_offset = file_header_size + info_header_size;               // 54

void encode(const bmp_info_header& h, unsigned char* p) {
    using namespace verdanta::detail;
    store_u32(p + 0, h.header_size);
    store_i32(p + 4, h.width);
    store_i32(p + 8, h.height);
    store_u16(p + 12, h.planes);
    store_u16(p + 14, h.bit_count);
    store_u32(p + 16, h.compression);
    store_u32(p + 20, h.image_size);
    store_i32(p + 24, h.x_pixels_per_meter);
    store_i32(p + 28, h.y_pixels_per_meter);
    store_u32(p + 32, h.colors_used);
    store_u32(p + 36, h.colors_important);
}

bmp_info_header decode(const unsigned char* p) {
    using namespace verdanta::detail;
    constexpr auto le = byte_order::little;
    bmp_info_header h;
    h.header_size = load_u32(p + 0, le);
    h.width = load_i32(p + 4, le);
    h.height = load_i32(p + 8, le);
    h.planes = load_u16(p + 12, le);
    h.bit_count = load_u16(p + 14, le);
    h.compression = load_u32(p + 16, le);
    h.image_size = load_u32(p + 20, le);
    h.x_pixels_per_meter = load_i32(p + 24, le);
    h.y_pixels_per_meter = load_i32(p + 28, le);
    h.colors_used = load_u32(p + 32, le);
    h.colors_important = load_u32(p + 36, le);
    return h;
}

// Bytes of one stored row: the pixel bytes rounded up to a multiple of 4.
constexpr std::uint64_t row_stride(std::uint64_t width, unsigned bytes_per_pixel) {
    return (width * bytes_per_pixel + 3) / 4 * 4;
}

}  // namespace

int image_basic::file_write_bitmap(const std::string& file_name) const {
    constexpr diag log("file_write_bitmap");
    if (color_mode != 1 && color_mode != 3) {
        log.error("Color mode ", color_mode, " is not supported");
        return -1;
    }
    const unsigned bytes_per_pixel = color_mode == 3 ? 3 : 1;
    const std::uint32_t data_offset = color_mode == 3 ? colour_data_offset : grey_data_offset;
    const std::uint64_t stride = row_stride(width, bytes_per_pixel);
    const std::uint64_t image_size = stride * height;
    // The header keeps the size in signed and the byte counts in unsigned 32-bit
    // fields; a picture beyond them would be written with a false header.
    if (width > INT32_MAX || height > INT32_MAX || image_size + data_offset > UINT32_MAX) {
        log.error("Image size ", width, "*", height, " is too large for a bitmap file");
        return -1;
    }
    // Readers refuse a bitmap without pixels: writing one would report success
    // for a file that cannot be read back.
    if (empty()) {
        log.error("Image size ", width, "*", height, " has no pixels");
        return -1;
    }

    bmp_info_header info;
    info.width = static_cast<std::int32_t>(width);
    info.height = static_cast<std::int32_t>(height);
    info.bit_count = static_cast<std::uint16_t>(bytes_per_pixel * 8);
    info.image_size = static_cast<std::uint32_t>(image_size);

    std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        log.error("Error opening ", file_name);
        return -1;
    }

    std::vector<unsigned char> head(data_offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    verdanta::detail::store_u32(&head[2], static_cast<std::uint32_t>(image_size + data_offset));
    verdanta::detail::store_u32(&head[10], data_offset);
    encode(info, &head[file_header_size]);
    if (color_mode == 1) {
        unsigned char* entry = &head[file_header_size + info_header_size];
        for (int i = 0; i < 256; ++i, entry += 4) entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    file.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));

    verdanta::detail::row_writer(file, bytes_per_pixel == 3 ? sample_layout::bgr : sample_layout::u8, width, stride)
        .write(pixels.data(), 0, height, true);
    // Closing flushes the last bytes; a failure there is a failed write too.
    file.close();
    if (file.fail()) {
        log.error("Error writing ", file_name);
        return -1;
    }
    log.note(file_name);
    return 0;
}

int image_basic::file_read_bitmap(const std::string& file_name) {
    constexpr diag log("file_read_bitmap");
    std::ifstream file(file_name, std::ios::binary);
    if (!file.is_open()) {
        log.error("Error opening ", file_name);
        return -1;
    }
    unsigned char signature[2];
    if (!file.read(reinterpret_cast<char*>(signature), 2)) {
        log.error("Error reading ", file_name);
        return -1;
    }
    if (signature[0] != 'B' || signature[1] != 'M') {
        log.error("File is not a bitmap file");
        return -1;
    }
    log.begin(file_name, "...");

    // The rest of the file header, then the info header over its defaults: a
    // short read leaves the unread fields at their defaults, and the failure
    // is reported once the rows have been tried.
    unsigned char head[12 + info_header_size] = {};
    encode(bmp_info_header(), head + 12);
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const std::uint32_t data_offset = verdanta::detail::load_u32(head + 8, byte_order::little);
    const bmp_info_header info = decode(head + 12);

    if (info.compression != 0) {
        log.error("Compressed bitmap is not supported");
        return -1;
    }
    if (info.bit_count != 8 && info.bit_count != 24) {
        log.error("Bit count ", info.bit_count, " is not supported");
        return -1;
    }
    if (info.width < 0 || info.height < 0) {
        log.error("Negative bitmap size ", info.width, "*", info.height, " (top-down rows) is not supported");
        return -1;
    }
    if (!verdanta::detail::pixel_count_allowed(static_cast<std::uint32_t>(info.width),
                                               static_cast<std::uint32_t>(info.height))) {
        log.error("Image size ", info.width, "*", info.height, " exceeds the limit of ", verdanta::detail::max_pixels,
                  " pixels");
        return -1;
    }

    const bool colour = info.bit_count == 24;
    const auto w = static_cast<std::uint32_t>(info.width), h = static_cast<std::uint32_t>(info.height);
    const unsigned bytes_per_pixel = colour ? 3 : 1;
    const std::uint64_t stride = row_stride(w, bytes_per_pixel);
    // Each row lies at data_offset + y * stride; the last row's padding is
    // never read, so the file need not hold it.
    const std::uint64_t needed = verdanta::detail::run_bytes(h, stride, std::uint64_t{w} * bytes_per_pixel);
    if (needed > 0 && file) {
        const std::optional<std::uint64_t> size = verdanta::detail::file_size(file);
        if (size && data_offset + needed > *size) file.setstate(std::ios::failbit);
    }
    diag::finish(w, "*", h, colour ? " 24bpp true color" : " 8bpp gray scale");
    if (!file) {
        diag("file_read_bmp").error("Error reading file.");
        return -1;
    }

    verdanta::detail::read_target target;
    if (!target.prepare(*this, w, h, true)) {
        log.error("Not enough memory for ", w, "*", h, " pixels");
        return -1;
    }
    if (needed > 0)
        verdanta::detail::row_reader(file, colour ? sample_layout::bgr : sample_layout::u8, w, target.data(*this))
            .read({data_offset, stride, h, 0, true});
    if (!file) {
        target.fail(*this, w, h, colour ? 3 : 1);
        diag("file_read_bmp").error("Error reading file.");
        return -1;
    }
    target.commit(*this, w, h, colour ? 3 : 1);
    return 0;
}
