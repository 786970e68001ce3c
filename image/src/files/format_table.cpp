// The table of formats: one row each, in the order that signatures are tried.
#include "files/format_table.hpp"

#include <algorithm>
#include <cstring>

namespace verdanta::detail {

namespace {

// Keeps the rows in a constant array and scans it for each look-up, by id or by first bytes. PNG
// and JPEG stand here without functions, so their files are recognised but neither probed, read
// nor written.
constexpr format_row rows[] = {
    row_of<tiff_codec>(),
    row_of<bmp_codec>(),
    row_of<pgm_codec>(),
    absent_row_of<png_codec>(),
    absent_row_of<jpeg_codec>(),
};

}  // namespace

bool format_row::begins(const unsigned char* head, std::size_t size) const {
    return std::any_of(signatures.begin(), signatures.end(), [&](std::string_view s) {
        // The length test must come first: it keeps memcmp inside the size bytes at head.
        return s.size() <= size && std::memcmp(head, s.data(), s.size()) == 0;
    });
}

std::span<const format_row> format_table() { return rows; }

const format_row* format_row_of(image_format id) {
    for (const format_row& r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

// Gives 8 with these rows, from PNG's signature.
std::size_t longest_signature() {
    std::size_t most = 0;
    for (const format_row& r : rows)
        for (std::string_view s : r.signatures) most = std::max(most, s.size());
    return most;
}

}  // namespace verdanta::detail
