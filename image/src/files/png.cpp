// PNG files through libspng. The file stores the top row first; the image
// keeps the bottom row in row 0.
//
// Reading maps the stored colour types onto the colour modes:
//   grey of 1, 2, 4 or 8 bits      mode 1 (low depths scaled to 0-255)
//   grey of 16 bits                mode 2
//   RGB, palette                   mode 3
//   RGB of 16 bits                 mode 3, each channel scaled to 8 bits
//                                  (v / 257, truncated, as ImageMagick does)
// Alpha (an alpha channel or a tRNS chunk) is dropped: the colour as stored,
// not blended with any background. Gamma and colour chunks are not applied.
// Interlaced (Adam7) files are read pass by pass straight into the image.
//
// Working memory beside the image's ints: two stored rows of libspng (at most
// 8 bytes a pixel each), one decoded row, zlib's window, and the ancillary
// chunks that libspng keeps, which are capped (chunk_limit below).
#if VERDANTA_WITH_PNG
#include <spng.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diag.hpp"
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "files/sample_kernels.hpp"
#include "files/write_driver.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::sample_kernels;

constexpr diag log_read("file_read_png");
constexpr diag log_write("file_write_png");

// An ancillary chunk (text, ICC profile, EXIF) may take at most this much,
// and all that libspng keeps of them together at most twice that.
constexpr std::size_t chunk_limit = std::size_t{4} << 20;

enum : std::uint8_t { grey = 0, truecolour = 2, indexed = 3, grey_alpha = 4, truecolour_alpha = 6 };

struct spng_free {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using spng_context = std::unique_ptr<spng_ctx, spng_free>;

// Gives libspng the source's bytes in the order it asks for them; a pipe's
// spool gives back what has passed. A source that ends fails.
struct png_input {
    byte_source& source;
    std::uint64_t at = 0;

    static int read(spng_ctx*, void* user, void* dst, std::size_t n) {
        auto& in = *static_cast<png_input*>(user);
        if (!in.source.read_at(in.at, static_cast<unsigned char*>(dst), n)) return SPNG_IO_EOF;
        in.at += n;
        in.source.forget_before(in.at);
        return 0;
    }
};

// How the decoded rows are laid out and turned into pixels.
enum class png_rows {
    g8,       // SPNG_FMT_G8: one byte a pixel (grey of at most 8 bits, scaled)
    rgb8,     // SPNG_FMT_RGB8: three bytes (palette, or RGB of 8 bits)
    stored,   // SPNG_FMT_RAW: the samples as stored, 8 or 16 bits big-endian
};

struct png_layout {
    int color_mode = 1;
    png_rows rows = png_rows::g8;
    int spng_format = SPNG_FMT_G8;
    unsigned channels = 1;       // samples a pixel in the decoded row
    unsigned sample_bytes = 1;   // bytes a sample in the decoded row
};

// The reading of each stored colour type and depth; nothing for a header that
// PNG does not allow (libspng checks those itself; this is the last guard).
std::optional<png_layout> layout_of(const spng_ihdr& h) {
    const unsigned bytes = h.bit_depth == 16 ? 2 : 1;
    switch (h.color_type) {
    case grey:
        if (h.bit_depth == 16) return png_layout{2, png_rows::stored, SPNG_FMT_RAW, 1, 2};
        return png_layout{1, png_rows::g8, SPNG_FMT_G8, 1, 1};
    case grey_alpha: return png_layout{bytes == 2 ? 2 : 1, png_rows::stored, SPNG_FMT_RAW, 2, bytes};
    case indexed: return png_layout{3, png_rows::rgb8, SPNG_FMT_RGB8, 3, 1};
    case truecolour:
        if (bytes == 1) return png_layout{3, png_rows::rgb8, SPNG_FMT_RGB8, 3, 1};
        return png_layout{3, png_rows::stored, SPNG_FMT_RAW, 3, 2};
    case truecolour_alpha: return png_layout{3, png_rows::stored, SPNG_FMT_RAW, 4, bytes};
    default: return std::nullopt;
    }
}

// A 16-bit sample to 8 bits: ImageMagick's reduction (65535 * 255 / 65535 is
// 255, every step of 257 one more), so that our pixels and its decode agree.
constexpr int to_8_bits(unsigned v) { return static_cast<int>(v / 257); }

// Pixels x0, x0 + dx, ... of one decoded row into a typed row: the stored
// samples in the machine's byte order, alpha left out.
void store_typed_row(const png_layout& l, const unsigned char* row, std::uint32_t width, std::uint32_t x0,
                     std::uint32_t dx, unsigned char* out) {
    const sample_kernels& k = verdanta::detail::kernels<sample_kernels>();
    const unsigned kept = l.color_mode == 3 ? 3 : 1;  // samples a pixel in the typed row
    const bool wide = l.sample_bytes == 2;
    if (dx == 1 && x0 == 0 && l.channels == kept) {
        if (!wide) return static_cast<void>(std::memcpy(out, row, std::size_t{width} * kept));
        if (std::endian::native == std::endian::little) return k.swap_u16(row, std::size_t{width} * kept, out);
        return static_cast<void>(std::memcpy(out, row, std::size_t{width} * kept * 2));
    }
    const std::size_t step = std::size_t{l.channels} * l.sample_bytes;
    for (std::uint32_t x = x0; x < width; x += dx) {
        const unsigned char* p = row + x * step;
        for (unsigned c = 0; c < kept; ++c) {
            if (wide) {
                const auto v = static_cast<std::uint16_t>(p[2 * c] << 8 | p[2 * c + 1]);
                std::memcpy(out + (std::size_t{x} * kept + c) * 2, &v, 2);
            } else {
                out[std::size_t{x} * kept + c] = p[c];
            }
        }
    }
}

// Pixels x0, x0 + dx, ... of one decoded row into the image row `out`.
void store_row(const png_layout& l, const unsigned char* row, std::uint32_t width, std::uint32_t x0, std::uint32_t dx,
               int* out) {
    const sample_kernels& k = verdanta::detail::kernels<sample_kernels>();
    const std::size_t step = std::size_t{l.channels} * l.sample_bytes;
    if (dx == 1 && x0 == 0) {
        if (l.rows == png_rows::g8) return k.widen_u8(row, width, out);
        if (l.rows == png_rows::rgb8) return k.widen_rgb(row, width, out);
        if (l.channels == 1 && l.sample_bytes == 2) return k.widen_u16_be(row, width, out);
    }
    for (std::uint32_t x = x0; x < width; x += dx) {
        const unsigned char* p = row + x * step;
        int v;
        if (l.color_mode == 3 && l.sample_bytes == 2)
            v = to_8_bits(p[0] << 8 | p[1]) | to_8_bits(p[2] << 8 | p[3]) << 8 | to_8_bits(p[4] << 8 | p[5]) << 16;
        else if (l.color_mode == 3)
            v = p[0] | p[1] << 8 | p[2] << 16;
        else if (l.sample_bytes == 2)
            v = p[0] << 8 | p[1];
        else
            v = p[0];
        out[x] = v;
    }
}

// The header: the signature and IHDR, read by libspng with its limits set.
// Nothing after one line; a source that ends is left failed for the caller's
// "Error reading" line.
struct png_head {
    spng_context ctx;
    png_input input;
    spng_ihdr ihdr{};
    png_layout layout;

    explicit png_head(byte_source& source) : input{source} {}

    bool read(const std::string& name) {
        unsigned char signature[8];
        if (!input.source.read_at(0, signature, sizeof signature)) return false;
        static constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (std::memcmp(signature, png_signature, sizeof signature) != 0) {
            log_read.error(diagnostic_code::unsupported, name, " is not a PNG file");
            return false;
        }
        ctx.reset(spng_ctx_new(0));
        if (!ctx) {
            log_read.error(diagnostic_code::out_of_memory, "Not enough memory to read ", name);
            return false;
        }
        // The pixel ceiling is the read driver's; libspng's own limits only
        // keep its ancillary chunks small.
        spng_set_image_limits(ctx.get(), 0x7fffffff, 0x7fffffff);
        spng_set_chunk_limits(ctx.get(), chunk_limit, 2 * chunk_limit);
        spng_set_png_stream(ctx.get(), png_input::read, &input);
        const int err = spng_get_ihdr(ctx.get(), &ihdr);
        if (err != 0) return refuse(name, err);
        const auto l = layout_of(ihdr);
        if (!l) return refuse(name, SPNG_ENOIHDR);
        layout = *l;
        return true;
    }

    // One line for a libspng failure, unless the source ended: then the
    // caller's "Error reading" line says so.
    bool refuse(const std::string& name, int err) const {
        if (!input.source.ok()) return false;
        const diagnostic_code code = err == SPNG_EMEM ? diagnostic_code::out_of_memory : diagnostic_code::malformed;
        log_read.error(code, "Error decoding ", name, ": ", spng_strerror(err));
        return false;
    }
};

// The format as the read driver (files/read_driver.hpp) takes it.
class png_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, log_read, true};

    explicit png_format(byte_source& source, const std::string& name) : head_(source), name_(name) {}

    // A source that ends inside the header gives an empty picture, which the
    // driver refuses with its "Error reading" line.
    std::optional<picture> header(byte_source& in, const std::string& name) {
        if (!head_.read(name)) return in.ok() ? std::nullopt : std::optional<picture>(picture{});
        picture p{head_.ihdr.width, head_.ihdr.height, head_.layout.color_mode};
        p.deep = p.color_mode == 3 && head_.layout.sample_bytes == 2;
        return p;
    }
    void sized(const picture&) {}

    bool decode(byte_source&, const picture& p, const verdanta::writable_image_view& rows) {
        spng_ctx* ctx = head_.ctx.get();
        const png_layout& l = head_.layout;
        int err = spng_decode_image(ctx, nullptr, 0, l.spng_format, SPNG_DECODE_PROGRESSIVE);
        if (err != 0) return head_.refuse(name_, err);
        const bool typed = rows.type() != verdanta::sample_type::i32;
        const std::size_t row_bytes = std::size_t{p.width} * l.channels * l.sample_bytes;
        // A typed row that holds 8-bit samples as decoded is decoded into
        // in place, without a row of its own.
        const bool direct = typed && l.sample_bytes == 1 && l.channels == (l.color_mode == 3 ? 3u : 1u) &&
                            head_.ihdr.interlace_method == 0;
        std::vector<unsigned char> row;
        try {
            if (!direct) row.resize(row_bytes);
        } catch (const std::bad_alloc&) {
            log_read.error(diagnostic_code::out_of_memory, "Not enough memory for a row of ", name_);
            return false;
        }
        // Adam7: each pass's pixels stand at their own columns of a full row.
        static constexpr std::uint32_t x_start[7] = {0, 4, 0, 2, 0, 1, 0};
        static constexpr std::uint32_t x_step[7] = {8, 8, 4, 4, 2, 2, 1};
        const bool interlaced = head_.ihdr.interlace_method != 0;
        do {
            spng_row_info info{};
            err = spng_get_row_info(ctx, &info);
            if (err == 0 && info.row_num >= p.height) return head_.refuse(name_, SPNG_EINTERNAL);
            unsigned char* out = err == 0 ? rows.row(p.height - 1 - info.row_num) : nullptr;
            if (err == 0) err = spng_decode_row(ctx, direct ? out : row.data(), row_bytes);
            if (err != 0 && err != SPNG_EOI) return head_.refuse(name_, err);
            const std::uint32_t x0 = interlaced ? x_start[info.pass] : 0, dx = interlaced ? x_step[info.pass] : 1;
            if (direct || !out) continue;
            if (typed)
                store_typed_row(l, row.data(), p.width, x0, dx, out);
            else
                store_row(l, row.data(), p.width, x0, dx, reinterpret_cast<int*>(out));
        } while (err != SPNG_EOI);
        // The chunks after the image, to IEND: a stream is left behind it.
        err = spng_decode_chunks(ctx);
        if (err != 0) return head_.refuse(name_, err);
        return true;
    }

    // The header's facts for image_info_of, with the palette and the
    // transparency of the chunks before the pixels. False after a refusal
    // line, or with the source ended.
    bool describe(verdanta::image_info& info) {
        spng_ctx* ctx = head_.ctx.get();
        const spng_ihdr& h = head_.ihdr;
        info.bits_per_sample = h.bit_depth;
        info.interlaced = h.interlace_method != 0;
        info.alpha = h.color_type == grey_alpha || h.color_type == truecolour_alpha;
        if (h.color_type == indexed) {
            spng_plte plte{};
            if (const int err = spng_get_plte(ctx, &plte); err != 0) return head_.refuse(name_, err);
            info.color = verdanta::color_type::palette;
            info.palette_size = static_cast<int>(plte.n_entries);
            info.grey_palette = plte.n_entries > 0;
            for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
                const spng_plte_entry& e = plte.entries[i];
                info.grey_palette = info.grey_palette && e.red == e.green && e.green == e.blue;
            }
        }
        spng_trns trns{};
        const int err = spng_get_trns(ctx, &trns);
        if (err != 0 && err != SPNG_ECHUNKAVAIL) return head_.refuse(name_, err);
        info.alpha = info.alpha || err == 0;
        return true;
    }
    std::uint64_t end() const { return head_.input.at; }

    void done(const picture& p) {
        log_read.note(name_, "... ", p.width, "*", p.height,
                      p.color_mode == 3 ? " 24bpp true color" : p.color_mode == 2 ? " 16bpp gray scale" : " 8bpp gray scale");
    }

private:
    png_head head_;
    const std::string& name_;
};

// Takes the bytes that libspng writes, into the caller's stream; failures
// show in the stream's state.
int png_output(spng_ctx*, void* user, void* src, std::size_t n) {
    auto& out = *static_cast<std::ostream*>(user);
    out.write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
    return out ? 0 : SPNG_IO_ERROR;
}

// The writer as the write driver (files/write_driver.hpp) takes it: grey of
// 8 or 16 bits, or RGB of 8 bits, not interlaced, at the caller's zlib level
// (6 by default) with libspng's adaptive filters.
struct png_writer {
    static constexpr const diag& log = log_write;
    const std::string& name;

    bool accepts(const verdanta::detail::written_picture& im, const verdanta::write_options& o) {
        if (im.color_mode < 1 || im.color_mode > 3) {
            log_write.error(diagnostic_code::invalid_argument, "Color mode ", im.color_mode, " is not supported");
            return false;
        }
        if (o.compression < -1 || o.compression > 9) {
            log_write.error(diagnostic_code::invalid_argument, "Compression level ", o.compression, " is not 0-9");
            return false;
        }
        if (im.width > 0x7fffffff || im.height > 0x7fffffff) {
            log_write.error(diagnostic_code::too_large, "Image size ", im.width, "*", im.height, " is too large for a PNG file");
            return false;
        }
        return true;
    }

    bool body(std::ostream& out, const verdanta::detail::written_picture& im, const verdanta::write_options& o) {
        using verdanta::detail::sample_layout;
        const int mode = im.color_mode;
        const bool wide = mode == 2 || im.deep;  // 16-bit samples, stored high byte first
        // Deep colour is three 16-bit samples a pixel: converted as three
        // times as many grey ones.
        const sample_layout layout = wide ? sample_layout::u16_be : mode == 3 ? sample_layout::rgb : sample_layout::u8;
        const std::size_t count = std::size_t{im.width} * (im.deep ? 3 : 1);
        const verdanta::detail::row_convert convert = verdanta::detail::samples_to_stored(layout, im.rows.type());
        int err = SPNG_EMEM;
        std::vector<unsigned char> row;
        spng_context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
        try {
            row.resize(count * verdanta::detail::bytes_per_pixel(layout));
        } catch (const std::bad_alloc&) {
            ctx.reset();
        }
        if (ctx) {
            spng_ihdr ihdr{};
            ihdr.width = im.width;
            ihdr.height = im.height;
            ihdr.bit_depth = wide ? 16 : 8;
            ihdr.color_type = mode == 3 ? truecolour : grey;
            spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 0);
            spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, o.compression < 0 ? 6 : o.compression);
            // zlib's default strategy, as libpng's users (OpenCV, ImageMagick)
            // set it; libspng's own choice, Z_FILTERED, spends more time for
            // files no smaller on photographs.
            spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, 0);
            err = spng_set_png_stream(ctx.get(), png_output, &out);
            if (err == 0) err = spng_set_ihdr(ctx.get(), &ihdr);
            if (err == 0)
                err = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
            // The top row of the picture (the last image row) comes first.
            for (std::uint32_t y = im.height; err == 0 && y-- > 0;) {
                convert(im.rows.row(y), count, row.data());
                err = spng_encode_row(ctx.get(), row.data(), row.size());
            }
        }
        // A stream that failed is the driver's "Error writing" line.
        if (err == 0 || err == SPNG_EOI || err == SPNG_IO_ERROR) return true;
        log_write.error(diagnostic_code::write_failed, "Error encoding ", name, ": ", spng_strerror(err));
        return false;
    }
};

}  // namespace

int verdanta::detail::read_png(read_target& target, byte_source& source, const std::string& name) {
    png_format format(source, name);
    return read_picture(target, source, name, format);
}

std::optional<verdanta::image_info> verdanta::detail::probe_png(byte_source& source, const std::string& name) {
    png_format format(source, name);
    return probe_picture(source, name, format, [&](image_info& info) {
        info.format = image_format::png;
        return format.describe(info);
    });
}

int verdanta::detail::write_png(const written_picture& im, file_output& out, const std::string& name,
                                const write_options& options) {
    png_writer format{name};
    return write_picture(im, out, name, format, options);
}

#endif  // VERDANTA_WITH_PNG
