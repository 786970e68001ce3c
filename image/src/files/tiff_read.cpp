// TIFF reader: uncompressed strips of 8-bit grey, 16-bit grey or 24-bit RGB in
// either byte order, first directory only. Stored rows are turned over so that
// image row 0 is the bottom of the picture.
//
// What the image holds afterwards: after any refusal it is exactly as it
// was. The directory's values are gathered first, the file must show that it
// holds the picture that they declare (else "Error reading file."), and the
// image takes the picture only once it has been read. The one exception is a
// read that fails after those checks (the file shrank while it was read, or
// the device failed) into an image that already held storage of the same
// size: its old picture is then gone, and it holds the new size, all 0.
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
using verdanta::detail::load_u16;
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

std::uint64_t rows_per_strip(const directory& d) { return d.has_rows_per_strip ? d.rows_per_strip : d.height; }

// Strips whose first row lies at or beyond the height add nothing, nor do the
// strips after them.
std::uint64_t useful_strips(const directory& d) {
    const std::uint64_t rows = rows_per_strip(d);
    return rows == 0 ? 0 : std::min<std::uint64_t>(d.strip_count, (std::uint64_t{d.height} + rows - 1) / rows);
}

bool known_mode(int mode) { return mode >= 1 && mode <= 3; }

verdanta::detail::sample_layout layout_of(const directory& d) {
    using verdanta::detail::sample_layout;
    if (d.color_mode == 3) return sample_layout::rgb;
    if (d.color_mode == 2) return d.order == byte_order::little ? sample_layout::u16_le : sample_layout::u16_be;
    return sample_layout::u8;
}

// Visits the strips that are read, in list order, with the rows that each
// holds: visit(strip run) returns false to stop. The list of offsets is read
// in batches; false when a read of it fails or a visit stops.
template <class Visit>
bool for_each_strip(const directory& d, tiff_input& in, Visit visit) {
    const std::uint64_t strips = useful_strips(d);
    const std::uint64_t strip_rows = rows_per_strip(d);
    const std::uint64_t row_bytes = std::uint64_t{d.width} * static_cast<std::uint64_t>(d.color_mode);
    std::vector<unsigned char> offsets;
    for (std::uint64_t s = 0; s < strips; ++s) {
        std::uint32_t offset = d.strip_field;  // a single strip's offset is the field itself
        if (d.strip_count != 1) {
            const std::size_t slot = static_cast<std::size_t>(s % offset_batch);
            if (slot == 0) {
                offsets.resize(4 * static_cast<std::size_t>(std::min<std::uint64_t>(offset_batch, strips - s)));
                if (!in.read_at(d.strip_field + 4 * s, offsets.data(), offsets.size())) return false;
            }
            offset = load_u32(offsets.data() + 4 * slot, d.order);
        }
        const std::uint64_t first = s * strip_rows;  // exact: at most (2^32 - 1)^2
        const verdanta::detail::row_run run{offset, row_bytes, std::min(strip_rows, std::uint64_t{d.height} - first),
                                            static_cast<std::uint32_t>(d.height - 1 - first), false};
        if (!visit(run)) return false;
    }
    return true;
}

// Whether the file can hold the picture that the directory declares: at
// least one byte per pixel (whatever the mode, so that a picture of any size
// costs the file its size), the offset list inside the file, and every strip
// that is read inside the file. The strips together then need no more bytes
// than the file has, since they hold each row once: strips that share their
// bytes cannot make a small file read as a large picture. A file that passes
// makes the reader allocate at most 4 bytes of pixels per file byte.
bool file_holds_picture(const directory& d, tiff_input& in, std::uint64_t size) {
    const std::uint64_t bytes_per_pixel = known_mode(d.color_mode) ? static_cast<std::uint64_t>(d.color_mode) : 1;
    if (std::uint64_t{d.width} * d.height > size / bytes_per_pixel) return false;
    if (!known_mode(d.color_mode)) return true;  // nothing more is read
    if (d.strip_count != 1 && d.strip_field + 4 * useful_strips(d) > size) return false;
    const std::uint64_t row_bytes = std::uint64_t{d.width} * bytes_per_pixel;
    return for_each_strip(d, in, [&](const verdanta::detail::row_run& run) {
        return run.offset + run.rows * row_bytes <= size;
    });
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
    // Nothing is sized until the file has shown that it holds the picture.
    if (in.ok()) {
        const std::optional<std::uint64_t> size = verdanta::detail::file_size(file);
        if (size && !file_holds_picture(d, in, *size)) file.setstate(std::ios::failbit);
    }
    if (!in.ok()) {
        log_read.error("Error reading file.");
        return -1;
    }

    const bool known = known_mode(d.color_mode);
    // The strips write every pixel when they reach every row.
    const bool covered = known && useful_strips(d) * rows_per_strip(d) >= d.height;
    verdanta::detail::read_target target;
    if (!target.prepare(*this, d.width, d.height, covered)) {
        log_read.error("Not enough memory for ", d.width, "*", d.height, " pixels");
        return -1;
    }
    if (known) {
        verdanta::detail::row_reader rows(file, layout_of(d), d.width, target.data(*this));
        for_each_strip(d, in, [&rows](const verdanta::detail::row_run& run) { return rows.read(run); });
    }
    if (!in.ok()) {
        target.fail(*this, d.width, d.height, d.color_mode);
        log_read.error("Error reading file.");
        return -1;
    }
    target.commit(*this, d.width, d.height, d.color_mode);
    switch (color_mode) {
    case 1: verdanta::detail::diag::finish(width, "*", height, " grayscale 8bpp"); break;
    case 2: verdanta::detail::diag::finish(width, "*", height, " grayscale 16bpp"); break;
    case 3: verdanta::detail::diag::finish(width, "*", height, " true color 24bpp"); break;
    default: verdanta::detail::diag::piece(width, "*", height); break;
    }
    return 0;
}
