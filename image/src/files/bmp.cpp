// Uncompressed BMP files: 8 bits per pixel with a grey palette, or 24 bits per
// pixel. The bottom row comes first in the file, as in the image.
#include <algorithm>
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
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "files/write_driver.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::sample_layout;
using verdanta::detail::system_reason;

// Reads, probes and writes uncompressed BMP pictures through the shared read and write drivers. On
// reading, header() checks the headers and works out where the pixels lie; holds() and rows() use
// that to test for the rows and fetch them, and settle() can then replace palette indices by their
// values. On writing, accepts() refuses what the format cannot hold, and body() relies on that
// when it emits the headers and padded rows. The functions at the end wrap a file, memory block or
// stream and pass it to the common routines.
constexpr std::size_t file_header_size = 14;  // "BM", file size, reserved, pixel-data offset
constexpr std::size_t info_header_size = 40;
constexpr std::size_t palette_size = 256 * 4;
constexpr std::uint32_t grey_data_offset = file_header_size + info_header_size + palette_size;  // 1078
constexpr std::uint32_t colour_data_offset = file_header_size + info_header_size;               // 54
// The reader sizes its header buffer by the shared constant while the writer adds up the two sizes
// above; both must stay at 54 bytes.
static_assert(colour_data_offset == verdanta::bmp_headers_size);

constexpr diag log_read("file_read_bitmap");
constexpr diag log_write("file_write_bitmap");

// Bytes of one stored row: the pixel bytes rounded up to a multiple of 4.
constexpr std::uint64_t row_stride(std::uint64_t width, unsigned bytes_per_pixel) {
    // Five colour pixels take 15 bytes and are stored in (15 + 3) / 4 * 4 = 16. The 64-bit
    // arithmetic keeps a 32-bit width from wrapping.
    return (width * bytes_per_pixel + 3) / 4 * 4;
}

// The headers, and in mode 1 the grey palette, up to the first pixel row.
std::vector<unsigned char> bitmap_head(const verdanta::detail::written_picture& im, std::uint64_t image_size, std::uint32_t data_offset) {
    bmp_info_header info;
    // The narrowing casts in this function keep their values only because accepts() has already
    // refused larger sides and files.
    info.width = static_cast<std::int32_t>(im.width);
    info.height = static_cast<std::int32_t>(im.height);
    info.bit_count = im.color_mode == 3 ? 24 : 8;
    info.image_size = static_cast<std::uint32_t>(image_size);
    // The zero fill supplies the reserved fields and the fourth byte of each palette entry, which
    // are not set below.
    std::vector<unsigned char> head(data_offset, 0);
    head[0] = 'B';
    head[1] = 'M';
    // A grey picture of 5*2 has rows of 8 bytes, so the file size is 16 + 1078 = 1094.
    verdanta::detail::store_u32(&head[2], static_cast<std::uint32_t>(image_size + data_offset));
    verdanta::detail::store_u32(&head[10], data_offset);
    verdanta::detail::encode_bmp_info(info, &head[file_header_size]);
    if (im.color_mode == 1) {
        unsigned char* entry = &head[file_header_size + info_header_size];
        // Entry i is the grey level i, so pixel values can be stored unchanged as indices.
        for (int i = 0; i < 256; ++i, entry += 4) entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
    }
    return head;
}

// The format as the write driver (files/write_driver.hpp) takes it.
struct bmp_writer {
    static constexpr const diag& log = log_write;

    // Each refusal logs its reason. The mode test matters later: the helpers below treat every
    // mode other than 3 as one byte per pixel.
    bool accepts(const verdanta::detail::written_picture& im, const verdanta::write_options&) {
        if (im.deep) {
            log_write.error(diagnostic_code::invalid_argument, "Colour of 16 bits a sample is not written as BMP: PNG writes it");
            return false;
        }
        if (im.color_mode != 1 && im.color_mode != 3) {
            log_write.error(diagnostic_code::invalid_argument, "Color mode ", im.color_mode, " is not supported");
            return false;
        }
        // The header keeps the size in signed and the byte counts in unsigned
        // 32-bit fields; a picture beyond them would be written with a false header.
        if (im.width > INT32_MAX || im.height > INT32_MAX || image_size(im) + data_offset(im) > UINT32_MAX) {
            log_write.error(diagnostic_code::too_large, "Image size ", im.width, "*", im.height,
                            " is too large for a bitmap file");
            return false;
        }
        return true;
    }

    bool body(std::ostream& out, const verdanta::detail::written_picture& im, const verdanta::write_options&) {
        const std::vector<unsigned char> head = bitmap_head(im, image_size(im), data_offset(im));
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // The stride includes the padding and is the one behind the header's image size, so the
        // stored rows agree with what the header states.
        verdanta::detail::row_writer(out, bytes_per_pixel(im) == 3 ? sample_layout::bgr : sample_layout::u8, im.rows,
                                     stride(im))
            .write(0, im.height, true);
        return true;
    }

    static unsigned bytes_per_pixel(const verdanta::detail::written_picture& im) { return im.color_mode == 3 ? 3 : 1; }
    static std::uint32_t data_offset(const verdanta::detail::written_picture& im) {
        return im.color_mode == 3 ? colour_data_offset : grey_data_offset;
    }
    static std::uint64_t stride(const verdanta::detail::written_picture& im) { return row_stride(im.width, bytes_per_pixel(im)); }
    // With both sides at most INT32_MAX the product stays below 3 * 2^62 and fits 64 bits. That is
    // why accepts() tests the sides before it calls this.
    static std::uint64_t image_size(const verdanta::detail::written_picture& im) { return stride(im) * im.height; }
};

// The format as the read driver (files/read_driver.hpp) takes it.
class bmp_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, diag("file_read_bmp"), false};

    // `with_palette`: read an 8-bit file's palette whatever the options, for
    // the probe to describe.
    explicit bmp_format(const verdanta::read_options& options = {}, bool with_palette = false)
        : options_(options), with_palette_(with_palette) {}

    // Has to run before the other steps, since it sets run_, needed_, end_ and the palette that
    // they use. Every empty result follows an error line.
    std::optional<picture> header(byte_source& in, const std::string& name) {
        unsigned char head[verdanta::bmp_headers_size] = {};
        // The two signature bytes are read on their own, so that a file of another kind is refused
        // before the progress line is begun.
        if (!in.read_at(0, head, 2)) {
            log_read.error(in.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                           system_reason{in.error_number()}, "Error reading ", name);
            return std::nullopt;
        }
        if (verdanta::image_format_of(head, 2) != verdanta::image_format::bmp) {
            log_read.error(diagnostic_code::unsupported, "File is not a bitmap file");
            return std::nullopt;
        }
        log_read.begin(name, "...");
        // A short read leaves the unread fields at their defaults, and the
        // failure is reported once the size is known.
        const std::size_t got = 2 + in.read_some(2, head + 2, sizeof head - 2);
        if (got < sizeof head) in.fail();
        const verdanta::bmp_headers h = *verdanta::bmp_headers_of(head, got);
        // Past this check the sizes are not negative, so the casts to unsigned keep their values,
        // and the bit count is either 8 or 24, so one flag tells the cases apart.
        if (!acceptable(h.info)) return std::nullopt;
        const bool colour = h.info.bit_count == 24;
        picture p{static_cast<std::uint32_t>(h.info.width), static_cast<std::uint32_t>(h.info.height),
                  colour ? 3 : 1, colour ? sample_layout::bgr : sample_layout::u8};
        // Each row lies at data_offset + y * stride; the last row's padding is
        // never read, so the source need not hold it.
        run_ = {h.data_offset, row_stride(p.width, colour ? 3 : 1), p.height, 0, true};
        // Two rows of five colour pixels need 16 + 15 = 31 bytes: a full stride, then the last row
        // without its padding. end_ below counts the full 32.
        needed_ = verdanta::detail::run_bytes(p.height, run_.stride, std::uint64_t{p.width} * (colour ? 3 : 1));
        // A stream is left after the last row's padding, where the next
        // picture begins.
        end_ = std::max<std::uint64_t>(verdanta::bmp_headers_size, run_.offset + run_.stride * p.height);
        // The palette lies ahead of the pixels, so reading it now keeps the source moving forward.
        // settle() or the probe uses it later.
        if ((options_.bmp_palette || with_palette_) && !colour && in.ok()) read_palette(in, h);
        return p;
    }

    // A picture without pixels needs no bytes and counts as held, wherever its data offset points.
    bool holds(byte_source& in, picture&) { return needed_ == 0 || in.reaches(run_.offset + needed_); }
    // Completes the progress line that header() began with the name.
    void sized(const picture& p) {
        log_read.finish(p.width, "*", p.height, p.color_mode == 3 ? " 24bpp true color" : " 8bpp gray scale");
    }
    void rows(byte_source&, const picture&, verdanta::detail::row_reader& rows) {
        if (needed_ > 0) rows.read(run_);
    }
    // With the palette option: the indices of an 8-bit file become the
    // palette's grey values, or its colours when an entry used is not grey.
    bool settle(verdanta::detail::read_target& target, picture& p) {
        // Without the option the pixels stay palette indices, even if a palette was read for the
        // probe.
        if (!options_.bmp_palette || p.color_mode != 1) return true;
        // Only entries that some pixel uses count below: an unused coloured entry does not turn
        // the picture into colour, and an unused index beyond the palette is no error.
        bool used[256] = {};
        const verdanta::writable_image_view& rows = target.rows();
        for (std::uint32_t y = 0; y < rows.height(); ++y) {
            // A typed target holds each index as a byte, the other kind as an int. The mask on the
            // int keeps the subscript within the 256 flags.
            if (target.typed()) {
                const unsigned char* row = rows.row(y);
                for (std::uint32_t x = 0; x < rows.width(); ++x) used[row[x]] = true;
            } else {
                const int* row = rows.row_as<int>(y);
                for (std::uint32_t x = 0; x < rows.width(); ++x) used[row[x] & 0xff] = true;
            }
        }
        const std::size_t entries = palette_.size() / 4;
        // Stays -1 when there are no pixels, so an empty picture passes the palette check even
        // without a palette.
        int highest = -1;
        bool coloured = false;
        for (std::size_t i = 0; i < 256; ++i) {
            if (!used[i]) continue;
            highest = static_cast<int>(i);
            if (i < entries) {
                const unsigned char* e = &palette_[4 * i];
                // One used entry with unequal bytes makes the whole picture coloured; its grey
                // entries are then written as colours too.
                coloured = coloured || e[0] != e[1] || e[1] != e[2];
            }
        }
        // Testing the highest index covers all the others. With 16 entries, a highest index of 20
        // is refused and 15 is accepted.
        if (highest >= 0 && static_cast<std::size_t>(highest) >= entries) {
            if (entries == 0)
                log_read.error(diagnostic_code::malformed, "its 8-bit pixels have no palette to give them colours");
            else
                log_read.error(diagnostic_code::malformed, "pixel value ", highest, " lies beyond its palette of ", entries, " colours");
            return false;
        }
        // Values past the end of the palette stay 0, but no pixel selects them after the check
        // above.
        int value[256] = {};
        for (std::size_t i = 0; i < entries; ++i) {
            const unsigned char* e = &palette_[4 * i];  // blue, green, red, reserved
            // Blue 1, green 2, red 3 become 0x010203, with red in the low byte. In the grey case
            // the used entries have three equal bytes, so one of them is enough.
            value[i] = coloured ? e[2] | e[1] << 8 | e[0] << 16 : e[2];
        }
        return target.map_indices(value, coloured, p, log_read);
    }
    void done(const picture&) {}
    // An offset in the source: colour pixels of 5*2 that start at 54 end at 54 + 2 * 16 = 86. It
    // is 0 until header() has accepted a file.
    std::uint64_t end() const { return end_; }

    // The palette's entries (blue, green, red, reserved) as read.
    const std::vector<unsigned char>& palette() const { return palette_; }

private:
    // Logs one error for the first thing it cannot accept, which also cuts short the progress line
    // begun by header().
    bool acceptable(const bmp_info_header& info) const {
        if (info.compression != 0) {
            log_read.error(diagnostic_code::unsupported, "Compressed bitmap is not supported");
            return false;
        }
        if (info.bit_count != 8 && info.bit_count != 24) {
            if (options_.bmp_palette && (info.bit_count == 1 || info.bit_count == 4)) {
                const std::uint32_t most = 1u << info.bit_count;
                // The count shown is limited to what the bits can index: for 4 bits, a stored 0 or
                // 300 is shown as 16, and 5 as 5.
                log_read.error(diagnostic_code::unsupported, "Bit count ", info.bit_count, " is not supported: pictures of ", info.bit_count,
                               "-bit palette indices (", info.colors_used == 0 || info.colors_used > most ? most : info.colors_used,
                               " colours) are not read; 8-bit palettes and 24-bit BMP are");
            } else {
                log_read.error(diagnostic_code::unsupported, "Bit count ", info.bit_count, " is not supported");
            }
            return false;
        }
        // Zero sizes pass; they lead to a picture that needs no bytes and whose rows are not read.
        if (info.width < 0 || info.height < 0) {
            log_read.error(diagnostic_code::unsupported, "Negative bitmap size ", info.width, "*", info.height, " (top-down rows) is not supported");
            return false;
        }
        return true;
    }

    // The entries (blue, green, red, reserved) between the headers and the
    // pixels: as many as the header says are used (all 256 for 0), as far as
    // they lie before the pixels and in the source.
    void read_palette(byte_source& in, const verdanta::bmp_headers& h) {
        // The palette follows the info header, whose stored size may differ from 40. The sum is
        // made in 64 bits so that a huge stored size cannot wrap.
        const std::uint64_t start = 14 + std::uint64_t{h.info.header_size};
        const std::uint32_t used = h.info.colors_used;
        std::uint64_t count = used == 0 || used > 256 ? 256 : used;
        // With a start of 54, pixels at 118 leave room for 64 / 4 = 16 entries. An offset at or
        // before the start leaves none, and the test avoids an unsigned difference that would
        // wrap.
        count = std::min<std::uint64_t>(count, h.data_offset > start ? (h.data_offset - start) / 4 : 0);
        palette_.resize(static_cast<std::size_t>(count * 4));
        // Shrinks to the whole entries that arrived: 10 bytes read leave 8, or two entries.
        palette_.resize(in.read_some(start, palette_.data(), palette_.size()) / 4 * 4);
    }

    verdanta::read_options options_;
    bool with_palette_ = false;
    verdanta::detail::row_run run_;
    std::uint64_t needed_ = 0;
    std::uint64_t end_ = 0;
    std::vector<unsigned char> palette_;
};

}  // namespace

int verdanta::detail::read_bitmap(read_target& target, byte_source& source, const std::string& name,
                                  const read_options& options) {
    bmp_format format(options);
    return read_picture(target, source, name, format);
}

std::optional<verdanta::image_info> verdanta::detail::probe_bitmap(byte_source& source, const std::string& name) {
    // The flag makes header() load the palette, which the description below takes from the format
    // object.
    bmp_format format({}, true);
    return probe_picture(source, name, format, [&format](image_info& info) {
        info.format = image_format::bmp;
        if (info.color_mode == 3) return;  // 24 bits: RGB, 8 a channel
        const std::vector<unsigned char>& palette = format.palette();
        info.color = color_type::palette;
        info.palette_size = static_cast<int>(palette.size() / 4);
        // A missing palette is not called grey. Otherwise the loop clears the flag at the first
        // entry with unequal bytes, counting unused entries too, unlike settle().
        info.grey_palette = !palette.empty();
        for (std::size_t i = 0; i < palette.size(); i += 4)
            info.grey_palette = info.grey_palette && palette[i] == palette[i + 1] && palette[i + 1] == palette[i + 2];
    });
}

int verdanta::detail::write_bitmap(const written_picture& im, file_output& out, const std::string& name,
                                   const write_options& options) {
    bmp_writer format;
    return write_picture(im, out, name, format, options);
}

int image_basic::file_read_bitmap(const std::string& file_name) {
    verdanta::detail::read_target target(*this);
    // The source is a temporary that lives until the statement ends, so it outlasts the whole
    // read. The overloads below rely on the same.
    return verdanta::detail::read_bitmap(target, *verdanta::detail::file_source(file_name), file_name, {});
}

int image_basic::file_read_bitmap(const unsigned char* bytes, std::size_t size, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_bitmap(target, *verdanta::detail::memory_source({bytes, size}), name, {});
}

int image_basic::file_read_bitmap(std::istream& in, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_bitmap(target, *verdanta::detail::stream_source(in), name, {});
}

int image_basic::file_write_bitmap(const std::string& file_name) const {
    verdanta::detail::file_output output(file_name);
    // written(*this) is likewise a temporary, valid for the duration of the call and no longer.
    return verdanta::detail::write_bitmap(verdanta::detail::written(*this), output, file_name, {});
}

int image_basic::file_write_bitmap(std::ostream& out, const std::string& name) const {
    verdanta::detail::file_output output(out);
    return verdanta::detail::write_bitmap(verdanta::detail::written(*this), output, name, {});
}
