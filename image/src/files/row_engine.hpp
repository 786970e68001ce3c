// The row engine of the image files: every reader and writer moves its pixel
// rows through here, a band of rows at a time, through one buffer of at most
// chunk_bytes (files/limits.hpp). A row wider than the buffer goes in pieces.
// The formats say only where their rows lie; the kernels of
// files/sample_kernels.hpp turn the bytes into pixels and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "files/sample_kernels.hpp"
#include "files/source.hpp"

namespace verdanta::detail {

// Rows that lie at even steps in a file: row i of the run starts at file
// offset `offset + i * stride` and is image row `first_row + i` (upward) or
// `first_row - i` (downward).
struct row_run {
    std::uint64_t offset = 0;
    std::uint64_t stride = 0;  // at least the bytes of one row; the bytes in between are skipped or written as 0
    std::uint64_t rows = 0;
    std::uint32_t first_row = 0;
    bool upward = true;
};

// File bytes that `rows` rows of `row_bytes` bytes take at `stride`: the last
// row's padding is not counted, since no reader reads it. 0 for no rows.
constexpr std::uint64_t run_bytes(std::uint64_t rows, std::uint64_t stride, std::uint64_t row_bytes) {
    return rows == 0 || row_bytes == 0 ? 0 : (rows - 1) * stride + row_bytes;
}

// Reads rows of `width` pixels stored in `layout` into image storage of
// `width` ints per row. The rows are widened from the source's own memory
// where it has them there (a span, a spool), else from one band buffer that
// the source fills straight from the file.
class row_reader {
public:
    // `forward`: the runs that this reader reads lie in ascending order in
    // the source, one after the other, so bytes behind a band are not read again.
    row_reader(byte_source& source, sample_layout layout, std::uint32_t width, int* pixels, bool forward);

    // Reads each band of the run and widens its rows into the image. Returns
    // false as soon as a read fails; the source then stays failed and the
    // rows of that band and after are not written.
    bool read(const row_run& run);

private:
    byte_source& source_;
    bool forward_;
    void (*widen_)(const unsigned char*, std::size_t, int*);
    std::size_t pixel_bytes_, width_;
    int* pixels_;
    std::vector<unsigned char> buffer_;  // grows to what a band needs, at most chunk_bytes
};

// Writes rows of `width` pixels in `layout`, each followed by
// `stride - width * bytes_per_pixel(layout)` bytes of 0.
class row_writer {
public:
    row_writer(std::ostream& file, sample_layout layout, std::uint32_t width, std::uint64_t stride);

    // Writes `rows` image rows from `first_row` up or down, as row_run says,
    // from image storage of `width` ints per row. Failures show in the
    // stream's state, which the caller tests once at the end.
    void write(const int* pixels, std::uint32_t first_row, std::uint64_t rows, bool upward);

private:
    std::ostream& file_;
    void (*narrow_)(const int*, std::size_t, unsigned char*);
    std::size_t pixel_bytes_, width_;
    std::uint64_t stride_;
    std::vector<unsigned char> buffer_;
};

}  // namespace verdanta::detail
