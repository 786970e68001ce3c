// The public look-ups of verdanta/image_format.hpp, all from the format
// table, and the BMP headers.
#include "verdanta/image_format.hpp"

#include <algorithm>
#include <cstring>
#include <istream>
#include <memory>

#include "diag.hpp"
#include "files/bmp_info.hpp"
#include "files/byte_order.hpp"
#include "files/format_table.hpp"
#include "files/source.hpp"

namespace verdanta {

namespace {

using detail::format_row;
using detail::format_table;

// Answers questions about picture formats from the format table, and describes a picture from its
// header. The image_info_of overloads wrap a path, bytes or a stream as a byte source and share
// probe_any, which matches the first bytes to a row and hands the source to that row's probe.
// Look-ups by name and by path meet in image_format_named, which ignores case through
// same_letters. Only bmp_headers_of decodes header fields here.
bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Folds A to Z alone, so the result does not depend on the locale, and other bytes
               // must match exactly.
               const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

std::optional<image_info> probe_any(detail::byte_source& source, const std::string& name) {
    constexpr detail::diag log("image_info_of");
    if (!source.is_open()) {
        log.error(diagnostic_code::open_failed, detail::system_reason{source.error_number()}, "Error opening ", name);
        return std::nullopt;
    }
    unsigned char head[16] = {};
    // The smaller of the two sizes keeps the read inside head even if a longer signature joins the
    // table. A short file lowers got, and only signatures that fit in got bytes can match.
    const std::size_t got = source.read_some(0, head, std::min(sizeof head, detail::longest_signature()));
    // An unmatched head gives image_format::unknown, which has no row, so the pointer is null.
    const format_row* row = detail::format_row_of(image_format_of(head, got));
    if (!row) {
        if (got == 0)
            log.error(source.broken() ? diagnostic_code::read_failed : diagnostic_code::truncated,
                      detail::system_reason{source.error_number()}, name, " is empty");
        else
            log.error(diagnostic_code::unsupported, name, " format is not supported");
        return std::nullopt;
    }
    // A PNG or JPEG file ends here: its signature matches, but its row has no probe to call.
    if (!row->probe) {
        log.error(diagnostic_code::unsupported, name, " is a ", row->title, " file: this build reads no ", row->title);
        return std::nullopt;
    }
    return row->probe(source, name);
}

}  // namespace

std::string_view color_type_name(color_type type) {
    switch (type) {
    case color_type::grey: return "grey";
    case color_type::rgb: return "RGB";
    case color_type::palette: return "palette";
    case color_type::ycbcr: return "YCbCr";
    case color_type::cmyk: return "CMYK";
    case color_type::ycck: return "YCCK";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// The first matching row wins, so the table's order decides if two signatures could fit the same
// bytes.
image_format image_format_of(const unsigned char* head, std::size_t size) {
    for (const format_row& r : format_table())
        if (r.begins(head, size)) return r.id;
    return image_format::unknown;
}

std::string_view image_format_name(image_format format) {
    const format_row* r = detail::format_row_of(format);
    return r ? r->name : "unknown";
}

image_format image_format_named(std::string_view name) {
    // Drops one dot at most: ".TIF" becomes "TIF" and matches the extension "tif", while "..tif"
    // matches nothing.
    if (!name.empty() && name[0] == '.') name.remove_prefix(1);
    for (const format_row& r : format_table()) {
        if (same_letters(r.name, name)) return r.id;
        for (std::string_view e : r.extensions)
            if (same_letters(e, name)) return r.id;
    }
    return image_format::unknown;
}

image_format image_format_of_path(std::string_view path) {
    // Cutting the directories off first keeps a dot in "scans.bmp/page" from being taken for an
    // extension.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // A dot at the start of the base name marks no extension, so ".bmp" is unknown. "a.b.png" goes
    // on with "png", and "photo." with an empty name that matches no row.
    if (dot == std::string_view::npos || dot == 0) return image_format::unknown;
    return image_format_named(base.substr(dot + 1));
}

bool image_format_readable(image_format format) {
    const format_row* r = detail::format_row_of(format);
    return r && r->read;
}

bool image_format_writable(image_format format) {
    const format_row* r = detail::format_row_of(format);
    return r && r->write;
}

bool image_format_writes(image_format format, int color_mode) {
    const format_row* r = detail::format_row_of(format);
    // The range test must precede the shift, which is undefined for a negative or too large count.
    // BMP's write_modes is binary 1010: shifted by 3 it ends in 1, so mode 3 is taken; shifted by
    // 2 it ends in 0, so mode 2 is not.
    return r && r->write && color_mode >= 1 && color_mode <= 30 && (r->write_modes >> color_mode & 1u) != 0;
}

std::vector<image_format> image_formats() {
    std::vector<image_format> all;
    for (const format_row& r : format_table()) all.push_back(r.id);
    return all;
}

std::vector<std::string_view> image_format_extensions(image_format format) {
    const format_row* r = detail::format_row_of(format);
    return r ? std::vector<std::string_view>(r->extensions.begin(), r->extensions.end()) : std::vector<std::string_view>{};
}

std::optional<image_info> image_info_of(const std::string& path) {
    // The temporary source lives until the full expression ends, so it outlasts the probe.
    return probe_any(*detail::file_source(path), path);
}

std::optional<image_info> image_info_of(const unsigned char* bytes, std::size_t size, const std::string& name) {
    return probe_any(*detail::memory_source({bytes, size}), name);
}

std::optional<image_info> image_info_of(std::istream& in, const std::string& name) {
    return probe_any(*detail::stream_source(in), name);
}

// Takes a head cut short anywhere after the two signature bytes.
std::optional<bmp_headers> bmp_headers_of(const unsigned char* head, std::size_t size) {
    using namespace verdanta::detail;
    if (image_format_of(head, size) != image_format::bmp) return std::nullopt;
    // The bytes there are, over the defaults.
    unsigned char b[bmp_headers_size] = {};
    // The info header follows the 14-byte file header. The defaults must go in before the copy
    // below, or they would overwrite the file's bytes.
    encode_bmp_info(bmp_info_header(), b + 14);
    // With a size of 20, only the width's two low bytes come from the file; the rest of the info
    // header after them keeps its defaults.
    std::memcpy(b, head, std::min(size, sizeof b));
    bmp_headers h;
    h.file_size = load_u32(b + 2, byte_order::little);
    h.data_offset = load_u32(b + 10, byte_order::little);
    h.info = decode_bmp_info(b + 14);
    return h;
}

}  // namespace verdanta
