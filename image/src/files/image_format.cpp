// The signature test and the BMP headers, shared by the readers and the
// programs that look at files themselves.
#include "verdanta/image_format.hpp"

#include <algorithm>
#include <cstring>

#include "files/bmp_info.hpp"
#include "files/byte_order.hpp"

namespace verdanta {

image_format image_format_of(const unsigned char* head, std::size_t size) {
    if (size < 2) return image_format::unknown;
    const auto starts = [&](char a, char b) { return head[0] == a && head[1] == b; };
    if (starts('I', 'I') || starts('M', 'M')) return image_format::tiff;
    if (starts('B', 'M')) return image_format::bmp;
    if (starts('P', '5')) return image_format::pgm;
    return image_format::unknown;
}

std::optional<bmp_headers> bmp_headers_of(const unsigned char* head, std::size_t size) {
    using namespace verdanta::detail;
    if (image_format_of(head, size) != image_format::bmp) return std::nullopt;
    // The bytes there are, over the defaults.
    unsigned char b[bmp_headers_size] = {};
    encode_bmp_info(bmp_info_header(), b + 14);
    std::memcpy(b, head, std::min(size, sizeof b));
    bmp_headers h;
    h.file_size = load_u32(b + 2, byte_order::little);
    h.data_offset = load_u32(b + 10, byte_order::little);
    h.info = decode_bmp_info(b + 14);
    return h;
}

}  // namespace verdanta
