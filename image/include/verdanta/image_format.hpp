// What kind of picture file a few bytes begin, and the headers of a BMP
// file: the tests that the library's own readers make, for programs that
// look at a file before they read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#if __cplusplus >= 202002L
#include <span>
#endif

#include "verdanta/bmp_info_header.hpp"

namespace verdanta {

enum class image_format { unknown, tiff, bmp, pgm };

// The format that a file beginning with the `size` bytes at `head` has, by
// its first two bytes:
// "II" or "MM" TIFF, "BM" BMP, "P5" raw PGM. `unknown` for anything else and
// for fewer than two bytes. (file_read also wants four bytes in all.)
image_format image_format_of(const unsigned char* head, std::size_t size);

// The two headers at the start of a BMP file, as the BMP reader takes them.
struct bmp_headers {
    std::uint32_t file_size = 0;    // what the file says of its size; not checked
    std::uint32_t data_offset = 0;  // where the pixel rows begin
    bmp_info_header info;           // the 40 bytes after the file header
};

// Bytes that a BMP file's two headers take.
constexpr std::size_t bmp_headers_size = 54;

// The headers of a BMP file from its first `size` bytes: nothing when they do
// not begin with "BM". Fields beyond the end of fewer than 54 bytes keep their
// defaults (0, and bmp_info_header's own), as the reader of a file cut
// short inside its headers takes them.
std::optional<bmp_headers> bmp_headers_of(const unsigned char* head, std::size_t size);

#if __cplusplus >= 202002L
inline image_format image_format_of(std::span<const unsigned char> head) { return image_format_of(head.data(), head.size()); }
inline std::optional<bmp_headers> bmp_headers_of(std::span<const unsigned char> head) {
    return bmp_headers_of(head.data(), head.size());
}
#endif

}  // namespace verdanta
