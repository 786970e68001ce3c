// PNG files: the chunks, CRCs, filters and interlacing are read and written
// here; the compressed image data goes whole through libdeflate (and, at the
// top write level, zlib as well). The file
// stores the top row first; the image keeps the bottom row in row 0.
//
// Reading maps the stored colour types onto the colour modes:
//   grey of 1, 2, 4 or 8 bits      mode 1 (low depths scaled to 0-255)
//   grey of 16 bits                mode 2
//   RGB, palette                   mode 3
//   RGB of 16 bits                 mode 3, each channel scaled to 8 bits
//                                  (v / 257, truncated, as ImageMagick does)
// Alpha (an alpha channel or a tRNS chunk) is dropped: the colour as stored,
// not blended with any background. Gamma and colour chunks are not applied.
// A palette index beyond the palette gives black.
//
// Working memory beside the image's ints: the compressed image data (the
// IDAT chunks joined), and the stored samples inflated whole (with their
// filter bytes, each row once). Ancillary chunks are checked and passed over
// in pieces of 64 KiB, never kept; one may hold at most 4 MiB, and all of
// them together 8 MiB (chunk_limit).
//
// Writing keeps the filtered rows whole and their compressed form (at level
// 9 also zlib's), then writes them as IDAT chunks of at most 1 MiB.
#if VERDANTA_WITH_PNG
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include "diag.hpp"
#include "files/format_table.hpp"
#include "files/png_filters.hpp"
#include "files/read_driver.hpp"
#include "files/row_engine.hpp"
#include "files/sample_kernels.hpp"
#include "files/write_driver.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_source;
using verdanta::detail::diag;
using verdanta::detail::picture;
using verdanta::detail::png_filters;
using verdanta::detail::png_none;
using verdanta::detail::png_paeth;
using verdanta::detail::png_up;
using verdanta::detail::sample_kernels;

constexpr diag log_read("file_read_png");
constexpr diag log_write("file_write_png");

// An ancillary chunk (text, ICC profile, EXIF) may take at most this much,
// and all of them together at most twice that: a stream of them is refused
// before it has been read for long.
constexpr std::size_t chunk_limit = std::size_t{4} << 20;
constexpr std::uint32_t max_chunk_length = 0x7fffffff;
constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum : std::uint8_t { grey = 0, truecolour = 2, indexed = 3, grey_alpha = 4, truecolour_alpha = 6 };

constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// A refusal: its code and its words after "Error decoding <name>: ".
struct refusal {
    diagnostic_code code;
    const char* text;
};
constexpr refusal malformed(const char* text) { return {diagnostic_code::malformed, text}; }

// The header's fields.
struct png_ihdr {
    std::uint32_t width = 0, height = 0;
    std::uint8_t depth = 0, colour = 0, interlace = 0;

    unsigned channels() const {
        return colour == truecolour ? 3 : colour == grey_alpha ? 2 : colour == truecolour_alpha ? 4 : 1;
    }
    unsigned bits_per_pixel() const { return channels() * depth; }
    // Bytes apart of the samples that a filter takes as neighbours (at least 1).
    unsigned filter_step() const { return std::max(1u, bits_per_pixel() / 8); }
    std::size_t row_bytes(std::uint32_t w) const { return (std::size_t{w} * bits_per_pixel() + 7) / 8; }
    int color_mode() const {
        if (colour == grey || colour == grey_alpha) return depth == 16 ? 2 : 1;
        return 3;
    }
};

// The checks of IHDR's 13 bytes, in the order the fields come.
std::optional<refusal> check_ihdr(const unsigned char* d, png_ihdr& h) {
    h.width = be32(d);
    h.height = be32(d + 4);
    h.depth = d[8];
    h.colour = d[9];
    h.interlace = d[12];
    if (h.width == 0 || h.width > max_chunk_length) return malformed("invalid image width");
    if (h.height == 0 || h.height > max_chunk_length) return malformed("invalid image height");
    const unsigned depth = h.depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return malformed("invalid bit depth");
    switch (h.colour) {
    case grey: break;
    case indexed:
        if (depth == 16) return malformed("invalid bit depth");
        break;
    case truecolour:
    case grey_alpha:
    case truecolour_alpha:
        if (depth < 8) return malformed("invalid bit depth");
        break;
    default: return malformed("invalid color type");
    }
    if (d[10] != 0) return malformed("invalid compression method");
    if (d[11] != 0) return malformed("invalid filter method");
    if (h.interlace > 1) return malformed("invalid interlace method");
    return std::nullopt;
}

// Adam7: the passes' first column and row, and their steps.
struct adam7_pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr adam7_pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr adam7_pass whole{0, 0, 1, 1};

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// The stored samples inflated: each row of each pass (a pass without pixels
// has no rows), with its filter byte.
std::size_t stored_size(const png_ihdr& h) {
    if (h.interlace == 0) return std::size_t{h.height} * (1 + h.row_bytes(h.width));
    std::size_t n = 0;
    for (const adam7_pass& p : adam7) {
        const std::uint32_t w = pass_extent(h.width, p.x0, p.dx), rows = pass_extent(h.height, p.y0, p.dy);
        if (w != 0) n += std::size_t{rows} * (1 + h.row_bytes(w));
    }
    return n;
}

// Walks the chunks: each one's length, type and CRC, the CRC checked before
// anything reads its data. A source that ends fails (the caller's "Error
// reading" line says so).
class chunk_reader {
public:
    struct chunk {
        std::uint32_t length = 0, type = 0;
        std::uint64_t data = 0;  // offset of its data
    };

    explicit chunk_reader(byte_source& source) : source_(source) {}

    byte_source& source() { return source_; }
    bool source_ok() const { return source_.ok(); }
    std::uint64_t at() const { return at_; }

    // The next chunk's length and type, or a refusal.
    std::optional<refusal> next(chunk& c) {
        unsigned char head[8];
        if (!source_.read_at(at_, head, 8)) return refusal{};
        c.length = be32(head);
        c.type = be32(head + 4);
        c.data = at_ + 8;
        if (c.length > max_chunk_length) return malformed("invalid chunk length");
        for (int i = 4; i < 8; ++i)
            if (!((head[i] >= 'A' && head[i] <= 'Z') || (head[i] >= 'a' && head[i] <= 'z')))
                return malformed("invalid chunk type");
        return std::nullopt;
    }

    // Reads the chunk's data into `out` (length bytes) and checks its CRC;
    // moves past it.
    std::optional<refusal> take(const chunk& c, unsigned char* out) {
        if (!source_.read_at(c.data, out, c.length)) return refusal{};
        std::uint32_t crc = crc_of_type(c);
        // libdeflate gives 0 for no buffer, whatever the CRC so far.
        if (c.length) crc = libdeflate_crc32(crc, out, c.length);
        return finish(c, crc);
    }

    // Checks the chunk's CRC without keeping its data; moves past it.
    std::optional<refusal> pass_over(const chunk& c) {
        std::uint32_t crc = crc_of_type(c);
        for (std::uint32_t done = 0; done < c.length;) {
            const std::size_t n = std::min<std::size_t>(c.length - done, piece_bytes);
            if (const unsigned char* p = source_.view(c.data + done, n)) {
                crc = libdeflate_crc32(crc, p, n);
            } else {
                if (piece_.empty()) piece_.resize(piece_bytes);
                if (!source_.read_at(c.data + done, piece_.data(), n)) return refusal{};
                crc = libdeflate_crc32(crc, piece_.data(), n);
            }
            done += static_cast<std::uint32_t>(n);
            source_.forget_before(c.data + done);
        }
        return finish(c, crc);
    }

private:
    static constexpr std::size_t piece_bytes = 64 << 10;

    static std::uint32_t crc_of_type(const chunk& c) {
        unsigned char t[4];
        put_be32(t, c.type);
        return libdeflate_crc32(0, t, 4);
    }

    std::optional<refusal> finish(const chunk& c, std::uint32_t crc) {
        unsigned char stored[4];
        if (!source_.read_at(c.data + c.length, stored, 4)) return refusal{};
        if (be32(stored) != crc) return malformed("invalid chunk checksum");
        at_ = c.data + c.length + 4;
        source_.forget_before(at_);
        return std::nullopt;
    }

    byte_source& source_;
    std::uint64_t at_ = 8;
    std::vector<unsigned char> piece_;
};

// The signature and IHDR: what the probe reads, and the read begins with.
// Nothing after one line; a source that ends is left failed.
struct png_head {
    chunk_reader chunks;
    png_ihdr ihdr;

    explicit png_head(byte_source& source) : chunks(source) {}

    bool read(const std::string& name) {
        unsigned char signature[8];
        if (!chunks.source().read_at(0, signature, sizeof signature)) return false;
        if (std::memcmp(signature, png_signature, sizeof signature) != 0) {
            log_read.error(diagnostic_code::unsupported, name, " is not a PNG file");
            return false;
        }
        chunk_reader::chunk c;
        if (auto r = chunks.next(c)) return refuse(name, *r);
        if (c.type != tag("IHDR")) return refuse(name, malformed("missing IHDR chunk"));
        if (c.length != 13) return refuse(name, malformed("invalid IHDR chunk size"));
        unsigned char d[13];
        if (auto r = chunks.take(c, d)) return refuse(name, *r);
        if (auto r = check_ihdr(d, ihdr)) return refuse(name, *r);
        return true;
    }

    // One line for a refusal, unless the source ended: then the caller's
    // "Error reading" line says so.
    bool refuse(const std::string& name, const refusal& r) const {
        if (!chunks_ok()) return false;
        log_read.error(r.code, "Error decoding ", name, ": ", r.text);
        return false;
    }
    bool chunks_ok() const { return chunks.source_ok(); }
};

// A 16-bit sample to 8 bits: ImageMagick's reduction (65535 * 255 / 65535 is
// 255, every step of 257 one more), so that our pixels and its decode agree.
constexpr int to_8_bits(unsigned v) { return static_cast<int>(v / 257); }

// The rows of stored samples, unfiltered, into the target's rows: ints as
// image_basic holds them, or a typed target's samples (the stored ones in the
// machine's byte order, alpha left out, a palette's colours as red, green,
// blue). Every row of every pass comes out through put(), in one place.
class pixel_rows {
public:
    pixel_rows(const png_ihdr& h, const std::array<int, 256>& palette, const verdanta::writable_image_view& rows)
        : h_(h), palette_(palette), rows_(rows), typed_(rows.type() != verdanta::sample_type::i32) {}

    // Row `y` of the picture (0 the top) from the unfiltered samples `row`,
    // holding the pixels x0, x0 + dx, ... of that row.
    void put(const unsigned char* row, std::uint32_t y, std::uint32_t x0, std::uint32_t dx) const {
        unsigned char* target = rows_.row(h_.height - 1 - y);
        if (typed_) return put_typed(row, target, x0, dx);
        int* out = reinterpret_cast<int*>(target);
        const std::uint32_t n = pass_extent(h_.width, x0, dx);
        const sample_kernels& k = verdanta::detail::kernels<sample_kernels>();
        if (dx == 1) {
            if (h_.depth == 8 && h_.colour == grey) return k.widen_u8(row, n, out);
            if (h_.depth == 8 && h_.colour == truecolour) return k.widen_rgb(row, n, out);
            if (h_.depth == 16 && h_.colour == grey) return k.widen_u16_be(row, n, out);
        }
        const unsigned depth = h_.depth;
        if (packed()) {
            for (std::uint32_t i = 0; i < n; ++i) out[x0 + i * dx] = packed_value(row, i);
            return;
        }
        const unsigned channels = h_.channels();
        if (depth == 8) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const unsigned char* p = row + std::size_t{i} * channels;
                out[x0 + i * dx] = channels >= 3 ? p[0] | p[1] << 8 | p[2] << 16 : p[0];
            }
            return;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned char* p = row + std::size_t{i} * channels * 2;
            out[x0 + i * dx] = channels >= 3 ? to_8_bits(p[0] << 8 | p[1]) | to_8_bits(p[2] << 8 | p[3]) << 8 |
                                                   to_8_bits(p[4] << 8 | p[5]) << 16
                                             : p[0] << 8 | p[1];
        }
    }

private:
    // Samples of 1-8 bits packed from the high bits of each byte: grey
    // (scaled to 0-255) or palette indices.
    bool packed() const { return h_.colour == indexed || (h_.colour == grey && h_.depth < 8); }
    int packed_value(const unsigned char* row, std::uint32_t i) const {
        const unsigned depth = h_.depth, mask = (1u << depth) - 1;
        const std::size_t bit = std::size_t{i} * depth;
        const unsigned v = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
        return h_.colour == grey ? static_cast<int>(v * (255 / mask)) : palette_[v];
    }

    void put_typed(const unsigned char* row, unsigned char* out, std::uint32_t x0, std::uint32_t dx) const {
        const std::uint32_t n = pass_extent(h_.width, x0, dx);
        const unsigned kept = h_.colour == grey || h_.colour == grey_alpha ? 1 : 3;  // samples a pixel kept
        if (packed()) {
            for (std::uint32_t i = 0; i < n; ++i) {
                const int v = packed_value(row, i);
                unsigned char* p = out + std::size_t{x0 + i * dx} * kept;
                p[0] = static_cast<unsigned char>(v);
                if (kept == 3) p[1] = static_cast<unsigned char>(v >> 8), p[2] = static_cast<unsigned char>(v >> 16);
            }
            return;
        }
        const bool wide = h_.depth == 16;
        const unsigned channels = h_.channels();
        if (dx == 1 && channels == kept) {
            if (!wide) return static_cast<void>(std::memcpy(out, row, std::size_t{n} * kept));
            if (std::endian::native == std::endian::little)
                return verdanta::detail::kernels<sample_kernels>().swap_u16(row, std::size_t{n} * kept, out);
            return static_cast<void>(std::memcpy(out, row, std::size_t{n} * kept * 2));
        }
        const std::size_t step = std::size_t{channels} * (wide ? 2 : 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            const unsigned char* p = row + i * step;
            const std::size_t x = x0 + std::size_t{i} * dx;
            for (unsigned c = 0; c < kept; ++c) {
                if (wide) {
                    const auto v = static_cast<std::uint16_t>(p[2 * c] << 8 | p[2 * c + 1]);
                    std::memcpy(out + (x * kept + c) * 2, &v, 2);
                } else {
                    out[x * kept + c] = p[c];
                }
            }
        }
    }

    const png_ihdr& h_;
    const std::array<int, 256>& palette_;
    const verdanta::writable_image_view& rows_;
    bool typed_;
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
        picture p{head_.ihdr.width, head_.ihdr.height, head_.ihdr.color_mode()};
        // 16-bit colour, which a typed target keeps as stored.
        p.deep = p.color_mode == 3 && head_.ihdr.depth == 16;
        return p;
    }
    void sized(const picture&) {}

    bool decode(byte_source&, const picture&, const verdanta::writable_image_view& rows) {
        if (auto r = read_chunks(rows)) return head_.refuse(name_, *r);
        return true;
    }

    // The header's facts for image_info_of, with the palette and the
    // transparency of the chunks before the image data, which are checked as
    // a read checks them. False after a refusal line, or with the source
    // ended.
    bool describe(verdanta::image_info& info) {
        const png_ihdr& h = head_.ihdr;
        info.bits_per_sample = h.depth;
        info.interlaced = h.interlace != 0;
        describing_ = true;
        if (auto r = read_chunks({})) return head_.refuse(name_, *r);
        info.alpha = h.colour == grey_alpha || h.colour == truecolour_alpha || transparency_;
        if (h.colour == indexed) {
            info.color = verdanta::color_type::palette;
            info.palette_size = palette_size_;
            info.grey_palette = grey_palette_;
        }
        return true;
    }
    std::uint64_t end() const { return head_.chunks.at(); }

    void done(const picture& p) {
        log_read.note(name_, "... ", p.width, "*", p.height,
                      p.color_mode == 3 ? " 24bpp true color" : p.color_mode == 2 ? " 16bpp gray scale" : " 8bpp gray scale");
    }

private:
    // Every chunk after IHDR up to IEND, in the order PNG fixes; the image
    // data once the run of IDAT chunks ends.
    std::optional<refusal> read_chunks(const verdanta::writable_image_view& rows) {
        const png_ihdr& h = head_.ihdr;
        chunk_reader& chunks = head_.chunks;
        const std::size_t stored = stored_size(h);
        // Room for a stream that holds more than the picture (some writers
        // add a little): its pages are touched only if the stream fills them.
        const std::size_t room = stored + stored / 4 + (64 << 10);
        // More compressed data than deflate could need for that is passed
        // over: the inflate reads what it needs and no more.
        const std::size_t idat_bound = room + room / 8 + (64 << 10);
        std::vector<unsigned char> idat;
        std::array<int, 256> palette{};  // black beyond the palette
        bool have_palette = false, in_idat = false, image_done = false;
        std::uint64_t ancillary = 0;
        for (;;) {
            chunk_reader::chunk c;
            if (auto r = chunks.next(c)) return r;
            if (in_idat && c.type != tag("IDAT")) {
                in_idat = false;
                image_done = true;
                if (auto r = inflate_rows(idat, stored, room, palette, rows)) return r;
                std::vector<unsigned char>().swap(idat);
            }
            if (c.type == tag("IDAT")) {
                if (image_done) return malformed("invalid chunk position");
                if (h.colour == indexed && !have_palette) return malformed("missing PLTE for indexed image");
                if (describing_) return std::nullopt;  // the probe reads up to the image data
                in_idat = true;
                if (idat.size() + c.length > idat_bound) {
                    if (auto r = chunks.pass_over(c)) return r;
                    continue;
                }
                // Nothing is sized for a chunk that the source does not hold.
                if (!chunks.source().reaches(c.data + c.length + 4)) {
                    chunks.source().fail();
                    return refusal{};
                }
                const std::size_t old = idat.size();
                try {
                    idat.resize(old + c.length);
                } catch (const std::bad_alloc&) {
                    return refusal{diagnostic_code::out_of_memory, "out of memory"};
                }
                if (auto r = chunks.take(c, idat.data() + old)) return r;
            } else if (c.type == tag("IEND")) {
                if (!image_done) return malformed("invalid chunk position");
                if (c.length != 0) return malformed("invalid chunk length");
                return chunks.take(c, nullptr);
            } else if (c.type == tag("PLTE") && h.colour == indexed && !have_palette && !image_done) {
                // An indexed picture's colours: the first palette before the
                // image data. Any other PLTE is a suggestion, passed over.
                const std::uint32_t entries = c.length / 3;
                if (c.length % 3 != 0 || entries == 0 || entries > (1u << h.depth))
                    return malformed("invalid chunk length");
                unsigned char d[768];
                if (auto r = chunks.take(c, d)) return r;
                grey_palette_ = true;
                for (std::uint32_t i = 0; i < entries; ++i) {
                    palette[i] = d[3 * i] | d[3 * i + 1] << 8 | d[3 * i + 2] << 16;
                    grey_palette_ = grey_palette_ && d[3 * i] == d[3 * i + 1] && d[3 * i + 1] == d[3 * i + 2];
                }
                palette_size_ = static_cast<int>(entries);
                have_palette = true;
            } else if (c.type == tag("IHDR")) {
                return malformed("invalid chunk position");
            } else if (!(c.type & 0x20000000u) && c.type != tag("PLTE")) {
                return malformed("unknown critical chunk");
            } else {
                // Ancillary chunks (and a palette that is not used) are not
                // applied: their CRCs are checked and their bytes bounded.
                if (c.type == tag("tRNS") && !image_done) transparency_ = true;
                ancillary += c.length;
                if (c.length > chunk_limit || ancillary > 2 * chunk_limit)
                    return refusal{diagnostic_code::too_large, "reached chunk/cache limits"};
                if (auto r = chunks.pass_over(c)) return r;
            }
        }
    }

    // The joined IDAT data inflated whole, then unfiltered row by row and
    // turned into pixels.
    std::optional<refusal> inflate_rows(const std::vector<unsigned char>& idat, std::size_t stored, std::size_t room,
                                        const std::array<int, 256>& palette,
                                        const verdanta::writable_image_view& rows) {
        const png_ihdr& h = head_.ihdr;
        std::unique_ptr<unsigned char[]> samples;
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        try {
            samples = std::make_unique_for_overwrite<unsigned char[]>(room);
        } catch (const std::bad_alloc&) {
        }
        if (!samples || !inflater) return refusal{diagnostic_code::out_of_memory, "out of memory"};
        std::size_t got = 0;
        const libdeflate_result result =
            libdeflate_zlib_decompress(inflater.get(), idat.data(), idat.size(), samples.get(), room, &got);
        if (result == LIBDEFLATE_SUCCESS && got < stored) return malformed("IDAT stream too short");
        // Beyond the picture's samples, the stream's excess is not looked at.
        if (result != LIBDEFLATE_SUCCESS) return malformed("IDAT stream error");

        const pixel_rows out(h, palette, rows);
        const png_filters& f = verdanta::detail::kernels<png_filters>();
        const unsigned step = h.filter_step();
        const std::vector<unsigned char> zeros(h.row_bytes(h.width));
        unsigned char* at = samples.get();
        for (const adam7_pass& p : h.interlace ? std::span<const adam7_pass>(adam7) : std::span<const adam7_pass>(&whole, 1)) {
            const std::uint32_t w = pass_extent(h.width, p.x0, p.dx), pass_rows = pass_extent(h.height, p.y0, p.dy);
            if (w == 0) continue;
            const std::size_t n = h.row_bytes(w);
            const unsigned char* prev = zeros.data();
            for (std::uint32_t r = 0; r < pass_rows; ++r, at += 1 + n) {
                unsigned char* row = at + 1;
                if (at[0] > png_paeth) return malformed("invalid scanline filter");
                f.undo[at[0]](row, prev, n, step);
                out.put(row, p.y0 + r * p.dy, p.x0, p.dx);
                prev = row;
            }
        }
        return std::nullopt;
    }

    png_head head_;
    const std::string& name_;
    // What describe() learns on the way to the image data.
    bool describing_ = false, transparency_ = false, grey_palette_ = false;
    int palette_size_ = 0;
};

// How a row is filtered: by one filter type, or by whichever of the five
// costs least (png_filters::cost), as libpng chooses.
constexpr int adaptive = -1;

// Writes the filter byte and the differences of one row (1 + n bytes at
// out); `spare` holds 2 n bytes.
void filter_row(int filter, const unsigned char* row, const unsigned char* prev, std::size_t n, unsigned step,
                unsigned char* out, unsigned char* spare) {
    const png_filters& f = verdanta::detail::kernels<png_filters>();
    if (filter != adaptive) {
        out[0] = static_cast<unsigned char>(filter);
        f.apply[filter](row, prev, n, step, out + 1);
        return;
    }
    unsigned char* best = spare;
    unsigned char* trial = spare + n;
    int best_type = 0;
    std::uint64_t best_cost = 0;
    for (int t = 0; t <= png_paeth; ++t) {
        f.apply[t](row, prev, n, step, trial);
        const std::uint64_t c = f.cost(trial, n);
        if (t == 0 || c < best_cost) {
            best_cost = c;
            best_type = t;
            std::swap(best, trial);
        }
    }
    out[0] = static_cast<unsigned char>(best_type);
    std::memcpy(out + 1, best, n);
}

// How a level of write_options::compression is written: libdeflate's level,
// the rows' filter, and whether zlib's level 9 is tried too. Chosen by
// measurement (bench/bench_png_jpeg.cpp) on photographs, screenshots, grey,
// noise and palette-like pictures: the adaptive choice gives the smallest
// files of the filters on noise and photographs and stays well below
// OpenCV's on the others; libdeflate's level 1 is faster than the zlib
// level 1 that OpenCV uses by default. At the top level the smaller of
// libdeflate's level 12 and zlib's level 9 is written, so that no file is
// larger than zlib's best.
struct png_level {
    int deflate;
    int filter;
    bool zlib_too;
};
constexpr png_level levels[10] = {
    {0, png_none, false},  {1, adaptive, false}, {2, adaptive, false}, {3, adaptive, false},
    {4, adaptive, false},  {5, adaptive, false}, {6, adaptive, false}, {8, adaptive, false},
    {10, adaptive, false}, {12, adaptive, true},
};
constexpr int default_level = 1;

// One chunk: length, type, data, CRC.
void write_chunk(std::ostream& out, const char (&type)[5], const unsigned char* data, std::uint32_t n) {
    unsigned char head[8];
    put_be32(head, n);
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (n) crc = libdeflate_crc32(crc, data, n);
    unsigned char tail[4];
    put_be32(tail, crc);
    out.write(reinterpret_cast<const char*>(head), 8);
    if (n) out.write(reinterpret_cast<const char*>(data), n);
    out.write(reinterpret_cast<const char*>(tail), 4);
}

// zlib's smallest output as libpng asks for it for filtered rows (level 9,
// the largest hash, Z_FILTERED) into `out`, of at most `size` bytes; false
// when it does not fit (or zlib fails), else `size` is what it took.
bool zlib_best(const unsigned char* in, std::size_t n, unsigned char* out, uLongf& size) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_FILTERED) != Z_OK) return false;
    z.next_in = const_cast<unsigned char*>(in);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(std::min<uLongf>(size, 0xffffffffu));
    int status = Z_OK;
    // zlib counts in 32 bits: the input goes in in pieces.
    for (std::size_t done = 0; status == Z_OK;) {
        const std::size_t piece = std::min<std::size_t>(n - done, std::size_t{1} << 30);
        z.next_in = const_cast<unsigned char*>(in + done);
        z.avail_in = static_cast<uInt>(piece);
        done += piece;
        status = deflate(&z, done == n ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_OK && z.avail_out == 0) break;
    }
    const bool fitted = status == Z_STREAM_END;
    size = z.total_out;
    deflateEnd(&z);
    return fitted;
}

// The writer as the write driver (files/write_driver.hpp) takes it: grey of
// 8 or 16 bits, or RGB of 8 bits (16 from a typed picture), not interlaced, at the caller's level
// (0-9; the default is levels[default_level]).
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
        const png_level level = levels[o.compression < 0 ? default_level : o.compression];
        const bool wide = mode == 2 || im.deep;  // 16-bit samples, stored high byte first
        // Deep colour is three 16-bit samples a pixel: converted as three
        // times as many grey ones.
        const sample_layout layout = wide ? sample_layout::u16_be : mode == 3 ? sample_layout::rgb : sample_layout::u8;
        const std::size_t count = std::size_t{im.width} * (im.deep ? 3 : 1);
        const verdanta::detail::row_convert convert = verdanta::detail::samples_to_stored(layout, im.rows.type());
        const unsigned step = (mode == 3 ? 3 : 1) * (wide ? 2 : 1);  // bytes a pixel
        const std::size_t n = std::size_t{im.width} * step;
        const std::size_t stored = std::size_t{im.height} * (1 + n);
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(
            libdeflate_alloc_compressor(level.deflate), libdeflate_free_compressor);
        std::unique_ptr<unsigned char[]> samples, packed, rows;
        std::size_t bound = 0;
        try {
            if (deflater) {
                bound = libdeflate_zlib_compress_bound(deflater.get(), stored);
                samples = std::make_unique_for_overwrite<unsigned char[]>(stored);
                rows = std::make_unique_for_overwrite<unsigned char[]>(4 * n);
                packed = std::make_unique_for_overwrite<unsigned char[]>(bound);
            }
        } catch (const std::bad_alloc&) {
            packed.reset();
        }
        if (!packed) {
            log_write.error(diagnostic_code::out_of_memory, "Not enough memory to write ", name);
            return false;
        }
        // The rows top first (the last image row first), each filtered
        // against the one above it.
        unsigned char* row = rows.get();
        unsigned char* prev = row + n;
        unsigned char* scratch = prev + n;
        std::memset(prev, 0, n);
        unsigned char* at = samples.get();
        for (std::uint32_t y = im.height; y-- > 0; at += 1 + n) {
            convert(im.rows.row(y), count, row);
            filter_row(level.filter, row, prev, n, step, at, scratch);
            std::swap(row, prev);
        }
        std::size_t size = libdeflate_zlib_compress(deflater.get(), samples.get(), stored, packed.get(), bound);
        if (level.zlib_too && size != 0) {
            uLongf zlib_size = static_cast<uLongf>(size - 1);  // it must come out smaller to be kept
            std::unique_ptr<unsigned char[]> other;
            try {
                other = std::make_unique_for_overwrite<unsigned char[]>(size);
            } catch (const std::bad_alloc&) {
            }
            if (other && zlib_best(samples.get(), stored, other.get(), zlib_size)) {
                packed = std::move(other);
                size = zlib_size;
            }
        }
        samples.reset();
        if (size == 0) {
            log_write.error(diagnostic_code::write_failed, "Error encoding ", name, ": deflate failed");
            return false;
        }

        unsigned char ihdr[13];
        put_be32(ihdr, im.width);
        put_be32(ihdr + 4, im.height);
        ihdr[8] = wide ? 16 : 8;
        ihdr[9] = mode == 3 ? truecolour : grey;
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        out.write(reinterpret_cast<const char*>(png_signature), sizeof png_signature);
        write_chunk(out, "IHDR", ihdr, sizeof ihdr);
        constexpr std::size_t idat_piece = std::size_t{1} << 20;
        for (std::size_t done = 0; done < size; done += idat_piece)
            write_chunk(out, "IDAT", packed.get() + done, static_cast<std::uint32_t>(std::min(idat_piece, size - done)));
        write_chunk(out, "IEND", nullptr, 0);
        // A stream that failed is the driver's "Error writing" line.
        return true;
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
