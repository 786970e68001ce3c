// TIFF reader: uncompressed strips of 8-bit grey, 16-bit grey or 24-bit RGB in
// either byte order, first directory only. Stored rows are turned over so that
// image row 0 is the bottom of the picture.
//
// What the image holds afterwards:
//  - after any refusal (bad header, a tag check, missing geometry or strips,
//    a size over the pixel ceiling, storage that cannot be had) it is exactly
//    as it was: the directory's values are gathered first and applied only
//    once every check has passed;
//  - after "Error reading file." it has the width, height and colour mode that
//    the directory walk gathered up to the failed read, and pixels resized to
//    match, all 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/limits.hpp"
#include "files/pixel_rows.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::byte_order;
using verdanta::detail::chunk_bytes;
using verdanta::detail::load_u16;
using verdanta::detail::load_u24_le;
using verdanta::detail::load_u32;

constexpr verdanta::detail::diag log_read("file_read_tiff");

enum : std::uint16_t { type_short = 3, type_long = 4 };

// Strip offsets are read in batches of this many.
constexpr std::size_t offset_batch = 16384;

// Reads at absolute offsets. The stream keeps its failed state, so one test
// after a sequence of reads covers them all.
class tiff_input {
public:
    explicit tiff_input(std::ifstream& file) : file_(file) {}

    // Offsets come from 32-bit fields plus small steps, so they fit a streamoff.
    bool seek(std::uint64_t offset) {
        file_.seekg(static_cast<std::streamoff>(offset));
        return ok();
    }
    bool read_at(std::uint64_t offset, unsigned char* out, std::size_t n) { return seek(offset) && read(out, n); }
    bool read(unsigned char* out, std::size_t n) {
        file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        return ok();
    }
    bool ok() const { return !file_.fail(); }

private:
    std::ifstream& file_;
};

// What the first directory says, gathered before the image is touched.
struct directory {
    byte_order order;
    std::uint32_t width, height;
    int color_mode;
    bool has_rows_per_strip = false;
    std::uint32_t rows_per_strip = 0;
    std::uint32_t strip_count = 0;  // entries of the strip offset list
    std::uint32_t strip_field = 0;  // the one offset, or where the list lies
};

// Handles one directory entry; returns the refusal message, or nullptr when the
// entry is accepted or skipped (or when a read that it needed failed).
const char* take_entry(const unsigned char* e, directory& d, tiff_input& in) {
    const byte_order o = d.order;
    const std::uint16_t tag = load_u16(e, o);
    const std::uint16_t type = load_u16(e + 2, o);
    const std::uint32_t count = load_u32(e + 4, o);
    const std::uint32_t field = load_u32(e + 8, o);  // as a LONG, or an offset
    const std::uint32_t value = type == type_short ? load_u16(e + 8, o) : field;
    const bool short_or_long = type == type_short || type == type_long;
    switch (tag) {
    case 256:
        if (count != 1) return "Number of width paramerter should be 1";
        if (!short_or_long) return "Width should be either long or short integer";
        d.width = value;
        return nullptr;
    case 257:
        if (count != 1) return "Number of height paramerter should be 1";
        if (!short_or_long) return "Height should be either long or short integer";
        d.height = value;
        return nullptr;
    case 258:
        if (type != type_short) return "BPP should be short integer";
        if (count == 1 && (value == 8 || value == 16)) {
            d.color_mode = value == 8 ? 1 : 2;
            return nullptr;
        }
        if (count == 3) {
            unsigned char triple[6];
            if (!in.read_at(field, triple, sizeof triple)) return nullptr;  // the walk ends on the failed read
            if (load_u16(triple, o) == 8 && load_u16(triple + 2, o) == 8 && load_u16(triple + 4, o) == 8) {
                d.color_mode = 3;
                return nullptr;
            }
        }
        return "Color mode not supported";
    case 259:
        if (type != type_short) return "Compression flag should be short integer";
        if (value != 1) return "Compressed image is not supported";
        return nullptr;
    case 262:
        if (type != type_short) return "Photometric interpretation should be short integer";
        if (value == 3) return "Pallet color not supported";
        if (value >= 4) return "Unknown photometory";
        if (value == 2) d.color_mode = 3;
        return nullptr;
    case 273:
        if (type != type_long) return "Strip offset should be long integer";
        // The whole 32-bit count is kept: cutting it to 16 bits would drop the
        // strips of big pictures and report the half-read picture as read.
        d.strip_count = count;
        d.strip_field = field;
        return nullptr;
    case 277:
        if (type != type_short) return "Sample per pixel should be short integer";
        if (value != 1 && value != 3) return "Sample per pixel should be either 1 or 3";
        if (value == 3) d.color_mode = 3;
        return nullptr;
    case 278:
        if (count != 1) return "Number of strip height paramerter should be 1";
        if (!short_or_long) return "Strip height should be either short or long integer";
        d.has_rows_per_strip = true;
        d.rows_per_strip = value;
        return nullptr;
    case 284:
        if (type != type_short) return "Planar configuration should be short integer";
        if (value != 1) return "Planer format is not supported";
        return nullptr;
    case 320:
        if (type != type_short) return "Pallet data should be short integer";
        log_read.note("Pallet data is ignored");
        return nullptr;
    default:
        return nullptr;
    }
}

// Widens n stored pixels into ints.
void widen(const unsigned char* src, std::size_t n, int mode, byte_order o, int* dst, bool stream) {
    if (mode == 1) verdanta::detail::load_u8_run(src, n, dst, stream);
    if (mode == 2) verdanta::detail::load_u16_run(src, n, o, dst, stream);
    if (mode == 3) verdanta::detail::load_u24_le_run(src, n, dst, stream);
}

std::uint64_t rows_per_strip(const directory& d) { return d.has_rows_per_strip ? d.rows_per_strip : d.height; }

// Strips whose first row lies at or beyond the height add nothing, nor do the
// strips after them.
std::uint64_t useful_strips(const directory& d) {
    const std::uint64_t rows = rows_per_strip(d);
    return rows == 0 ? 0 : std::min<std::uint64_t>(d.strip_count, (std::uint64_t{d.height} + rows - 1) / rows);
}

bool known_mode(int mode) { return mode >= 1 && mode <= 3; }

// True when the strips, if they can all be read, write every pixel.
bool strips_cover_all_rows(const directory& d) {
    return known_mode(d.color_mode) && useful_strips(d) * rows_per_strip(d) >= d.height;
}

// Reads the strips into image rows; stops at the first failed read.
void read_strips(const directory& d, tiff_input& in, int* pixels) {
    if (!known_mode(d.color_mode)) return;  // nothing is read in another mode
    const std::uint64_t strips = useful_strips(d);
    const std::uint64_t height = d.height;
    const std::uint64_t strip_rows = rows_per_strip(d);
    const std::size_t bytes_per_pixel = static_cast<std::size_t>(d.color_mode);
    const std::size_t width = d.width;
    const std::size_t row_bytes = width * bytes_per_pixel;
    if (strips == 0 || row_bytes == 0) return;
    const bool stream = verdanta::detail::stream_pixels(d.width, d.height);

    const std::size_t pixels_per_piece = chunk_bytes / bytes_per_pixel;
    // Never more rows than the picture has: a small picture gets a small buffer.
    const std::size_t rows_per_chunk = std::max<std::size_t>(1, std::min<std::uint64_t>(chunk_bytes / row_bytes, height));
    std::vector<unsigned char> buffer(std::min(rows_per_chunk * row_bytes, pixels_per_piece * bytes_per_pixel));
    std::vector<unsigned char> offsets;

    for (std::uint64_t s = 0; s < strips; ++s) {
        std::uint32_t offset = d.strip_field;  // a single strip's offset is the field itself
        if (d.strip_count != 1) {
            const std::size_t slot = static_cast<std::size_t>(s % offset_batch);
            if (slot == 0) {
                offsets.resize(4 * static_cast<std::size_t>(std::min<std::uint64_t>(offset_batch, strips - s)));
                if (!in.read_at(d.strip_field + 4 * s, offsets.data(), offsets.size())) return;
            }
            offset = load_u32(offsets.data() + 4 * slot, d.order);
        }
        const std::uint64_t first = s * strip_rows;  // exact: at most (2^32 - 1)^2
        const std::uint64_t rows = std::min(strip_rows, height - first);
        if (!in.seek(offset)) return;
        for (std::uint64_t r = first; r < first + rows;) {
            int* row = pixels + (height - 1 - r) * width;
            if (row_bytes <= buffer.size()) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(rows_per_chunk, first + rows - r));
                if (!in.read(buffer.data(), n * row_bytes)) return;
                for (std::size_t i = 0; i < n; ++i)
                    widen(buffer.data() + i * row_bytes, width, d.color_mode, d.order, row - i * width, stream);
                r += n;
            } else {  // a row wider than the buffer comes in pieces
                for (std::size_t x = 0; x < width; x += pixels_per_piece) {
                    const std::size_t n = std::min(pixels_per_piece, width - x);
                    if (!in.read(buffer.data(), n * bytes_per_pixel)) return;
                    widen(buffer.data(), n, d.color_mode, d.order, row + x, stream);
                }
                ++r;
            }
        }
    }
}

}  // namespace

int image_basic::file_read_tiff(const std::string& file_name) {
    std::ifstream file(file_name, std::ios::binary);
    if (!file.is_open()) {
        log_read.error("Error opening ", file_name);
        return -1;
    }
    tiff_input in(file);
    unsigned char head[4];
    if (!in.read(head, sizeof head)) {
        log_read.error("Error reading ", file_name);
        return -1;
    }
    directory d{byte_order::little, width, height, color_mode};
    if (head[0] == 'I' && head[1] == 'I') {
        d.order = byte_order::little;
    } else if (head[0] == 'M' && head[1] == 'M') {
        d.order = byte_order::big;
    } else {
        log_read.error(file_name, " is not a TIFF file");
        return -1;
    }
    log_read.note(file_name, d.order == byte_order::little ? "(little endian)..." : "(big endian)...");
    if (load_u16(head + 2, d.order) != 42) {
        log_read.error(file_name, " is not a TIFF file");
        return -1;
    }

    // The first directory. A failed read ends the walk: what it would have
    // read is unknown, so nothing more is taken from the file.
    unsigned char word[4];
    if (in.read(word, 4)) {
        const std::uint64_t ifd = load_u32(word, d.order);
        if (in.read_at(ifd, word, 2)) {
            const std::uint16_t entries = load_u16(word, d.order);
            for (std::uint32_t i = 0; i < entries && in.ok(); ++i) {
                unsigned char entry[12];
                if (!in.read_at(ifd + 2 + 12 * std::uint64_t{i}, entry, sizeof entry)) break;
                if (const char* refusal = take_entry(entry, d, in)) {
                    log_read.error(refusal);
                    return -1;
                }
            }
            if (in.ok() && in.read_at(ifd + 2 + 12 * std::uint64_t{entries}, word, 4) && load_u32(word, d.order) != 0)
                log_read.note("Next IFD is ignored");
        }
    }
    if (in.ok()) {
        if (d.width == 0 || d.height == 0) {
            log_read.error("Image geometry should be specified");
            return -1;
        }
        if (d.strip_count == 0) {
            log_read.error("Strip offset(s) should be specified");
            return -1;
        }
    }
    if (!verdanta::detail::pixel_count_allowed(d.width, d.height)) {
        log_read.error("Image size ", d.width, "*", d.height, " exceeds the limit of ", verdanta::detail::max_pixels,
                       " pixels");
        return -1;
    }
    // Reused storage holds the old picture; it needs clearing only where no
    // strip will write (a failed read clears it below). New storage is zeroed.
    const bool reused = pixels.size() == std::size_t{d.width} * d.height;
    if (!verdanta::detail::size_for_picture(*this, d.width, d.height, d.color_mode)) {
        log_read.error("Not enough memory for ", d.width, "*", d.height, " pixels");
        return -1;
    }
    if (reused && !strips_cover_all_rows(d)) std::fill(pixels.begin(), pixels.end(), 0);

    if (in.ok()) {
        read_strips(d, in, pixels.data());
        verdanta::detail::store_fence();
    }
    if (!in.ok()) {
        std::fill(pixels.begin(), pixels.end(), 0);
        log_read.error("Error reading file.");
        return -1;
    }
    switch (color_mode) {
    case 1: verdanta::detail::diag::finish(width, "*", height, " grayscale 8bpp"); break;
    case 2: verdanta::detail::diag::finish(width, "*", height, " grayscale 16bpp"); break;
    case 3: verdanta::detail::diag::finish(width, "*", height, " true color 24bpp"); break;
    default: verdanta::detail::diag::piece(width, "*", height); break;
    }
    return 0;
}
