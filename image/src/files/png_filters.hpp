// The inner loops of PNG's row filters, built for every CPU level (see
// core/accel.hpp). A filter turns each byte of a row into its difference
// from a prediction made of the byte `step` bytes to its left (a), the byte
// above it (b) and the one above that left one (c); bytes left of the row
// count as 0. The choice of filter per row stays with the caller
// (files/png.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/accel.hpp"

namespace verdanta::detail {

// PNG's filter types, as stored in the byte before each row.
enum png_filter_type : unsigned char { png_none = 0, png_sub = 1, png_up = 2, png_average = 3, png_paeth = 4 };

// Each kernel takes a row of n bytes, the row above it (prev, n bytes; zeros
// for the first row of a pass) and step, the bytes of one pixel (1-8).
//   undo[t]   undoes filter t in place: row holds the differences on entry
//             and the samples on return (undo[png_none] leaves them).
//   apply[t]  writes filter t's differences of row into out.
//   cost      the sum of the differences of n filtered bytes taken as signed
//             bytes, without their sign: the smaller, the better the row
//             usually compresses.
struct png_filters {
    void (*undo[5])(unsigned char* row, const unsigned char* prev, std::size_t n, unsigned step);
    void (*apply[5])(const unsigned char* row, const unsigned char* prev, std::size_t n, unsigned step, unsigned char* out);
    std::uint64_t (*cost)(const unsigned char* out, std::size_t n);
};

}  // namespace verdanta::detail

VERDANTA_KERNEL_TABLE(png_filters)
