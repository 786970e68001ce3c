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
#include <istream>
#include <optional>
#include <vector>

#include "diag.hpp"
#include "files/byte_order.hpp"
#include "files/format_table.hpp"
#include "files/read_driver.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::diagnostic_code;
using verdanta::detail::byte_order;
using verdanta::detail::byte_source;
using verdanta::detail::load_u16;
using verdanta::detail::load_u32;
using verdanta::detail::picture;
using verdanta::detail::system_reason;

constexpr verdanta::detail::diag log_read("file_read_tiff");

enum : std::uint16_t { type_short = 3, type_long = 4 };

// Strip offsets are read in batches of this many.
constexpr std::size_t offset_batch = 16384;

// What the first directory says, gathered before the image is touched.
struct directory {
    byte_order order;
    std::uint32_t width, height;
    int color_mode;
    bool has_rows_per_strip = false;
    std::uint32_t rows_per_strip = 0;
    std::uint32_t strip_count = 0;  // entries of the strip offset list
    std::uint32_t strip_field = 0;  // the one offset, or where the list lies
    // Read as stored and reported by image_info_of only; -1 when absent.
    int photometric = -1;
    int orientation = -1;
    // Right after the furthest byte of the header, the directory and the
    // values that its entries point at.
    std::uint64_t end = 8;
};

// Bytes of one value of a TIFF field type; 0 for a type it does not know.
std::uint64_t type_bytes(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: case 16: case 17: case 18: return 8;
    default: return 0;
    }
}

// One directory entry, its fields decoded in the file's byte order.
struct entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::uint32_t field;  // as a LONG, or an offset
    std::uint32_t value;  // as the entry's type says
    bool short_or_long;
};

entry decode_entry(const unsigned char* e, byte_order o) {
    const std::uint16_t type = load_u16(e + 2, o);
    const std::uint32_t field = load_u32(e + 8, o);
    return {load_u16(e, o), type, load_u32(e + 4, o), field, type == type_short ? load_u16(e + 8, o) : field,
            type == type_short || type == type_long};
}

// An entry's refusal: its message (null when accepted) and its code. A
// value the format allows but this reader does not read is unsupported; a
// field of the wrong type or count breaks the format.
struct refusal {
    const char* text = nullptr;
    diagnostic_code code = diagnostic_code::malformed;
    refusal() = default;
    refusal(std::nullptr_t) {}
    refusal(const char* t, diagnostic_code c = diagnostic_code::malformed) : text(t), code(c) {}
    explicit operator bool() const { return text != nullptr; }
};

refusal unsupported(const char* text) { return {text, diagnostic_code::unsupported}; }

// The entries of the picture's size and strips; the refusal or none.
refusal take_layout_entry(const entry& e, directory& d) {
    switch (e.tag) {
    case 256:
        if (e.count != 1) return "Number of width paramerter should be 1";
        if (!e.short_or_long) return "Width should be either long or short integer";
        d.width = e.value;
        return nullptr;
    case 257:
        if (e.count != 1) return "Number of height paramerter should be 1";
        if (!e.short_or_long) return "Height should be either long or short integer";
        d.height = e.value;
        return nullptr;
    case 273:
        if (e.type != type_long) return "Strip offset should be long integer";
        // The whole 32-bit count is kept: cutting it to 16 bits would drop the
        // strips of big pictures and report the half-read picture as read.
        d.strip_count = e.count;
        d.strip_field = e.field;
        return nullptr;
    default:  // 278
        if (e.count != 1) return "Number of strip height paramerter should be 1";
        if (!e.short_or_long) return "Strip height should be either short or long integer";
        d.has_rows_per_strip = true;
        d.rows_per_strip = e.value;
        return nullptr;
    }
}

// The entries of the samples and their kind; the refusal or none
// (also when a read that it needed failed, or the tag is not one of them).
refusal take_sample_entry(const entry& e, directory& d, byte_source& in) {
    switch (e.tag) {
    case 258:
        if (e.type != type_short) return "BPP should be short integer";
        if (e.count == 1 && (e.value == 8 || e.value == 16)) {
            d.color_mode = e.value == 8 ? 1 : 2;
            return nullptr;
        }
        if (e.count == 3) {
            unsigned char triple[6];
            if (!in.read_at(e.field, triple, sizeof triple)) return nullptr;  // the walk ends on the failed read
            const byte_order o = d.order;
            if (load_u16(triple, o) == 8 && load_u16(triple + 2, o) == 8 && load_u16(triple + 4, o) == 8) {
                d.color_mode = 3;
                return nullptr;
            }
        }
        return unsupported("Color mode not supported");
    case 259:
        if (e.type != type_short) return "Compression flag should be short integer";
        return e.value != 1 ? unsupported("Compressed image is not supported") : nullptr;
    case 262:
        if (e.type != type_short) return "Photometric interpretation should be short integer";
        if (e.value == 3) return unsupported("Pallet color not supported");
        if (e.value >= 4) return unsupported("Unknown photometory");
        if (e.value == 2) d.color_mode = 3;
        d.photometric = static_cast<int>(e.value);
        // White is zero: the samples are kept as stored, which a program may want to know.
        if (e.value == 0)
            log_read.sink_warning(diagnostic_code::read_as_stored,
                                  "Photometric interpretation 0 (white is zero): samples are read as stored");
        return nullptr;
    case 277:
        if (e.type != type_short) return "Sample per pixel should be short integer";
        if (e.value != 1 && e.value != 3) return unsupported("Sample per pixel should be either 1 or 3");
        if (e.value == 3) d.color_mode = 3;
        return nullptr;
    case 284:
        if (e.type != type_short) return "Planar configuration should be short integer";
        return e.value != 1 ? unsupported("Planer format is not supported") : nullptr;
    case 274:
        // Rows are always read top-down as stored; another corner goes unturned.
        if (e.short_or_long && e.count == 1 && e.value != 1)
            log_read.sink_warning(diagnostic_code::read_as_stored, "Orientation ", e.value,
                                  " is not applied: rows are read as stored");
        return nullptr;
    case 320:
        if (e.type != type_short) return "Pallet data should be short integer";
        log_read.warning(diagnostic_code::ignored, "Pallet data is ignored");
        return nullptr;
    default:
        return nullptr;
    }
}

// Handles one directory entry; returns the refusal, or none when the
// entry is accepted or skipped (or when a read that it needed failed).
refusal take_entry(const unsigned char* bytes, directory& d, byte_source& in) {
    const entry e = decode_entry(bytes, d.order);
    const std::uint64_t value_bytes = std::uint64_t{e.count} * type_bytes(e.type);
    if (value_bytes > 4) d.end = std::max(d.end, std::uint64_t{e.field} + value_bytes);
    // Orientation is not one of the reader's tags: kept for image_info_of,
    // the rows are read as stored.
    if (e.tag == 274 && e.short_or_long && e.count == 1) d.orientation = static_cast<int>(e.value);
    switch (e.tag) {
    case 256: case 257: case 273: case 278: return take_layout_entry(e, d);
    default: return take_sample_entry(e, d, in);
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
bool for_each_strip(const directory& d, byte_source& in, Visit visit) {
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

// Whether the source can hold the picture that the directory declares: at
// least one byte per pixel (whatever the mode, so that a picture of any size
// costs the source its size), the offset list inside it, and every strip
// that is read inside it. The strips together then need no more bytes than
// the source has, since they hold each row once: strips that share their
// bytes cannot make a small file read as a large picture. A source that
// passes makes the reader allocate at most 4 bytes of pixels per byte.
// `forward` is set when the strips can be read in one pass: in ascending
// order, apart, with the offset list read in one batch before them.
bool source_holds_picture(const directory& d, byte_source& in, bool& forward) {
    const std::uint64_t bytes_per_pixel = known_mode(d.color_mode) ? static_cast<std::uint64_t>(d.color_mode) : 1;
    if (!in.reaches(std::uint64_t{d.width} * d.height * bytes_per_pixel)) return false;
    if (!known_mode(d.color_mode)) return true;  // nothing more is read
    if (d.strip_count != 1 && !in.reaches(d.strip_field + 4 * useful_strips(d))) return false;
    const std::uint64_t row_bytes = std::uint64_t{d.width} * bytes_per_pixel;
    forward = d.strip_count == 1 || useful_strips(d) <= offset_batch;
    std::uint64_t end = 0;
    return for_each_strip(d, in, [&](const verdanta::detail::row_run& run) {
        forward = forward && run.offset >= end;
        end = run.offset + run.rows * row_bytes;
        return in.reaches(end);
    });
}

// The format as the read driver (files/read_driver.hpp) takes it.
class tiff_format {
public:
    static constexpr verdanta::detail::read_words words{log_read, log_read, false};

    // The reader keeps the fields that the file does not set: an image_basic
    // its own, a typed target those of an empty picture.
    explicit tiff_format(const image_basic& im) : d_{byte_order::little, im.width, im.height, im.color_mode} {}
    tiff_format() : tiff_format(image_basic()) {}

    std::optional<picture> header(byte_source& in, const std::string& name) {
        if (!signature(in, name) || !walk(in)) return std::nullopt;
        if (in.ok()) {
            if (d_.width == 0 || d_.height == 0) {
                log_read.error(diagnostic_code::malformed, "Image geometry should be specified");
                return std::nullopt;
            }
            if (d_.strip_count == 0) {
                log_read.error(diagnostic_code::malformed, "Strip offset(s) should be specified");
                return std::nullopt;
            }
        }
        const bool known = known_mode(d_.color_mode);
        // The strips write every pixel when they reach every row.
        const bool covered = known && useful_strips(d_) * rows_per_strip(d_) >= d_.height;
        return picture{d_.width, d_.height, d_.color_mode, layout_of(d_), known, covered, false};
    }

    bool holds(byte_source& in, picture& p) { return source_holds_picture(d_, in, p.forward); }
    void sized(const picture&) {}

    void rows(byte_source& in, const picture& p, verdanta::detail::row_reader& rows) {
        const std::uint64_t row_bytes = std::uint64_t{p.width} * static_cast<std::uint64_t>(p.color_mode);
        for_each_strip(d_, in, [&](const verdanta::detail::row_run& run) {
            d_.end = std::max(d_.end, run.offset + run.rows * row_bytes);
            return rows.read(run);
        });
    }

    // Where a stream is left: after the furthest of the header, the directory,
    // the values it points at, the strip offset list and the strips read.
    std::uint64_t end() const {
        std::uint64_t end = d_.end;
        if (d_.strip_count != 1) end = std::max(end, d_.strip_field + 4 * useful_strips(d_));
        return end;
    }

    const directory& tags() const { return d_; }

    void done(const picture& p) {
        switch (p.color_mode) {
        case 1: log_read.finish(p.width, "*", p.height, " grayscale 8bpp"); break;
        case 2: log_read.finish(p.width, "*", p.height, " grayscale 16bpp"); break;
        case 3: log_read.finish(p.width, "*", p.height, " true color 24bpp"); break;
        default: log_read.piece(p.width, "*", p.height); break;
        }
    }

private:
    // The byte-order mark and the number 42; the progress line once the
    // order is known. False after a refusal.
    bool signature(byte_source& in, const std::string& name) {
        unsigned char head[4];
        if (!in.read_at(0, head, sizeof head)) {
            log_read.error(in.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                           system_reason{in.error_number()}, "Error reading ", name);
            return false;
        }
        if (head[0] == 'I' && head[1] == 'I') {
            d_.order = byte_order::little;
        } else if (head[0] == 'M' && head[1] == 'M') {
            d_.order = byte_order::big;
        } else {
            log_read.error(diagnostic_code::unsupported, name, " is not a TIFF file");
            return false;
        }
        log_read.note(name, d_.order == byte_order::little ? "(little endian)..." : "(big endian)...");
        if (load_u16(head + 2, d_.order) == 42) return true;
        log_read.error(diagnostic_code::unsupported, name, " is not a TIFF file");
        return false;
    }

    // The first directory. A failed read ends the walk: what it would have
    // read is unknown, so nothing more is taken from the source. False after
    // an entry's refusal.
    bool walk(byte_source& in) {
        unsigned char word[4];
        if (!in.read_at(4, word, 4)) return true;
        const std::uint64_t ifd = load_u32(word, d_.order);
        if (!in.read_at(ifd, word, 2)) return true;
        const std::uint16_t entries = load_u16(word, d_.order);
        for (std::uint32_t i = 0; i < entries; ++i) {
            unsigned char entry[12];
            if (!in.read_at(ifd + 2 + 12 * std::uint64_t{i}, entry, sizeof entry)) return true;
            if (const refusal r = take_entry(entry, d_, in)) {
                log_read.error(r.code, r.text);
                return false;
            }
            if (!in.ok()) return true;
        }
        d_.end = std::max(d_.end, ifd + 2 + 12 * std::uint64_t{entries} + 4);
        if (in.read_at(ifd + 2 + 12 * std::uint64_t{entries}, word, 4) && load_u32(word, d_.order) != 0)
            log_read.warning(diagnostic_code::ignored, "Next IFD is ignored");
        return true;
    }

    directory d_;
};

}  // namespace

int verdanta::detail::read_tiff(read_target& target, byte_source& source, const std::string& name) {
    if (target.typed()) {
        tiff_format format;
        return read_picture(target, source, name, format);
    }
    tiff_format format(*target.image());
    return read_picture(target, source, name, format);
}

std::optional<verdanta::image_info> verdanta::detail::probe_tiff(byte_source& source, const std::string& name) {
    const image_basic fresh;
    tiff_format format(fresh);
    return probe_picture(source, name, format, [&format](image_info& info) {
        info.format = image_format::tiff;
        info.photometric = format.tags().photometric;
        info.orientation = format.tags().orientation;
    });
}

int image_basic::file_read_tiff(const std::string& file_name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_tiff(target, *verdanta::detail::file_source(file_name), file_name);
}

int image_basic::file_read_tiff(const unsigned char* bytes, std::size_t size, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_tiff(target, *verdanta::detail::memory_source({bytes, size}), name);
}

int image_basic::file_read_tiff(std::istream& in, const std::string& name) {
    verdanta::detail::read_target target(*this);
    return verdanta::detail::read_tiff(target, *verdanta::detail::stream_source(in), name);
}
