// Uncompressed BMP files: 8 bits per pixel with a grey palette, or 24 bits per
// pixel. The bottom row comes first in the file, as in the image.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "diag.hpp"
#include "files/bmp_info.hpp"
#include "files/byte_order.hpp"
#include "files/output.hpp"
#include "files/read_driver.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::sample_layout;
using verdanta::detail::system_reason;

constexpr std::size_t file_header_size = 14;  // "BM", file size, reserved, pixel-data offset
constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = 256 * 4;
constexpr std::uint32_t grey_data_offset = file_header_size + info_header_size + palette_size;  // 1078
constexpr std::uint32_t colour_data_offset = file_header_size + info_header_size;               // 54
static_assert(colour_data_offset == verdanta::bmp_headers_size);

constexpr diag log_read("file_read_bitmap");
constexpr diag log_write("file_write_bitmap");

// Bytes of one stored row: the pixel bytes rounded up to a multiple of 4.
constexpr std::uint64_t row_stride(std::uint64_t width, unsigned bytes_per_pixel) {
    return (width * bytes_per_pixel + 3) / 4 * 4;
}

// The headers, and in mode 1 the grey palette, up to the first pixel row.
std::vector<unsigned char> bitmap_head(const image_basic& im, std::uint64_t image_size, std::uint32_t data_offset) {
    bmp_info_header info;
    info.width = static_cast<std::int32_t>(im.width);
    info.height = static_cast<std::int32_t>(im.height);
    info.bit_count = im.color_mode == 3 ? 24 : 8;
    info.image_size = static_cast<std::uint32_t>(image_size);
    std::vector<unsigned char> head(data_offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    verdanta::detail::store_u32(&head[2], static_cast<std::uint32_t>(image_size + data_offset));
    verdanta::detail::store_u32(&head[10], data_offset);
    verdanta::detail::encode_bmp_info(info, &head[file_header_size]);
    if (im.color_mode == 1) {
        unsigned char* entry = &head[file_header_size + info_header_size];
        for (int i = 0; i < 256; ++i, entry += 4) entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    return head;
}

int write_bitmap(const image_basic& im, verdanta::detail::file_output& output, const std::string& name) {
    if (im.color_mode != 1 && im.color_mode != 3) {
        log_write.error(diagnostic_code::invalid_argument, "Color mode ", im.color_mode, " is not supported");
        return -1;
    }
    const unsigned bytes_per_pixel = im.color_mode == 3 ? 3 : 1;
    const std::uint32_t data_offset = im.color_mode == 3 ? colour_data_offset : grey_data_offset;
    const std::uint64_t stride = row_stride(im.width, bytes_per_pixel);
    const std::uint64_t image_size = stride * im.height;
    // The header keeps the size in signed and the byte counts in unsigned 32-bit
    // fields; a picture beyond them would be written with a false header.
    if (im.width > INT32_MAX || im.height > INT32_MAX || image_size + data_offset > UINT32_MAX) {
        log_write.error(diagnostic_code::too_large, "Image size ", im.width, "*", im.height, " is too large for a bitmap file");
        return -1;
    }
    // Readers refuse a bitmap without pixels: writing one would report success
    // for a file that cannot be read back.
    if (im.empty()) {
        log_write.error(diagnostic_code::invalid_argument, "Image size ", im.width, "*", im.height, " has no pixels");
        return -1;
    }
    std::ostream* out = output.open();
    if (!out) {
        log_write.error(diagnostic_code::open_failed, system_reason{output.error_number()}, "Error opening ", name);
        return -1;
    }
    const std::vector<unsigned char> head = bitmap_head(im, image_size, data_offset);
    out->write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    verdanta::detail::row_writer(*out, bytes_per_pixel == 3 ? sample_layout::bgr : sample_layout::u8, im.width, stride)
        .write(im.pixels.data(), 0, im.height, true);
    if (!output.finish()) {
        log_write.error(diagnostic_code::write_failed, system_reason{output.error_number()}, "Error writing ", name);
        return -1;
    }
    log_write.note(name);
    return 0;
}

// The format as the read driver (files/read_driver.hpp) takes it.
class bmp_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, diag("file_read_bmp"), false};

    std::optional<picture> header(byte_source& in, const std::string& name) {
        unsigned char head[verdanta::bmp_headers_size] = {};
        if (!in.read_at(0, head, 2)) {
            log_read.error(in.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                           system_reason{in.error_number()}, "Error reading ", name);
            return std::nullopt;
        }
        if (verdanta::image_format_of(head) != verdanta::image_format::bmp) {
            log_read.error(diagnostic_code::unsupported, "File is not a bitmap file");
            return std::nullopt;
        }
        log_read.begin(name, "...");
        // A short read leaves the unread fields at their defaults, and the
        // failure is reported once the size is known.
        const std::size_t got = 2 + in.read_some(2, head + 2, sizeof head - 2);
        if (got < sizeof head) in.fail();
        const verdanta::bmp_headers h = *verdanta::bmp_headers_of(std::span(head, got));
        if (!acceptable(h.info)) return std::nullopt;
        const bool colour = h.info.bit_count == 24;
        picture p{static_cast<std::uint32_t>(h.info.width), static_cast<std::uint32_t>(h.info.height),
                  colour ? 3 : 1, colour ? sample_layout::bgr : sample_layout::u8};
        // Each row lies at data_offset + y * stride; the last row's padding is
        // never read, so the source need not hold it.
        run_ = {h.data_offset, row_stride(p.width, colour ? 3 : 1), p.height, 0, true};
        needed_ = verdanta::detail::run_bytes(p.height, run_.stride, std::uint64_t{p.width} * (colour ? 3 : 1));
        return p;
    }

    bool holds(byte_source& in, picture&) { return needed_ == 0 || in.reaches(run_.offset + needed_); }
    void sized(const picture& p) {
        log_read.finish(p.width, "*", p.height, p.color_mode == 3 ? " 24bpp true color" : " 8bpp gray scale");
    }
    void rows(byte_source&, const picture&, verdanta::detail::row_reader& rows) {
        if (needed_ > 0) rows.read(run_);
    }
    void done(const image_basic&) {}

private:
    static bool acceptable(const bmp_info_header& info) {
        if (info.compression != 0) {
            log_read.error(diagnostic_code::unsupported, "Compressed bitmap is not supported");
            return false;
        }
        if (info.bit_count != 8 && info.bit_count != 24) {
            log_read.error(diagnostic_code::unsupported, "Bit count ", info.bit_count, " is not supported");
            return false;
        }
        if (info.width < 0 || info.height < 0) {
            log_read.error(diagnostic_code::unsupported, "Negative bitmap size ", info.width, "*", info.height, " (top-down rows) is not supported");
            return false;
        }
        return true;
    }

    verdanta::detail::row_run run_;
    std::uint64_t needed_ = 0;
};

}  // namespace

int verdanta::detail::read_bitmap(image_basic& im, byte_source& source, const std::string& name) {
    bmp_format format;
    return read_picture(im, source, name, format);
}

int image_basic::file_read_bitmap(const std::string& file_name) {
    return verdanta::detail::read_bitmap(*this, *verdanta::detail::file_source(file_name), file_name);
}

int image_basic::file_read_bitmap(const unsigned char* bytes, std::size_t size, const std::string& name) {
    return verdanta::detail::read_bitmap(*this, *verdanta::detail::memory_source({bytes, size}), name);
}

int image_basic::file_read_bitmap(std::istream& in, const std::string& name) {
    return verdanta::detail::read_bitmap(*this, *verdanta::detail::stream_source(in), name);
}

int image_basic::file_write_bitmap(const std::string& file_name) const {
    verdanta::detail::file_output output(file_name);
    return write_bitmap(*this, output, file_name);
}

int image_basic::file_write_bitmap(std::ostream& out, const std::string& name) const {
    verdanta::detail::file_output output(out);
    return write_bitmap(*this, output, name);
}
