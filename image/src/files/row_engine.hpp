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
#include "verdanta/image_view.hpp"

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

// Moves n pixels between stored bytes in `layout` and samples of a view's
// type, the same call in both directions: int samples (image_basic's) go
// through the widening or narrowing kernels, typed samples through a copy or
// a swap of bytes.
struct row_convert {
    void (*to_int)(const unsigned char*, std::size_t, int*) = nullptr;
    void (*from_int)(const int*, std::size_t, unsigned char*) = nullptr;
    void (*bytes)(const unsigned char*, std::size_t, unsigned char*) = nullptr;

    void operator()(const unsigned char* from, std::size_t n, unsigned char* to) const {
        if (to_int)
            to_int(from, n, reinterpret_cast<int*>(to));
        else if (from_int)
            from_int(reinterpret_cast<const int*>(from), n, to);
        else
            bytes(from, n, to);
    }
};
// The conversion from stored pixels to samples of `type` (int: widened as
// image_basic holds them; u8 or u16: the stored samples in the machine's
// byte order, colour as red, green, blue), and back.
row_convert stored_to_samples(sample_layout layout, sample_type type);
row_convert samples_to_stored(sample_layout layout, sample_type type);

// Reads rows of pixels stored in `layout` into the rows of a view (row 0 the
// picture's bottom row, as row_run numbers them), of int samples or of the
// layout's own samples. The rows are converted from the source's own memory
// where it has them there (a span, a spool), else from one band buffer that
// the source fills straight from the file.
class row_reader {
public:
    // `forward`: the runs that this reader reads lie in ascending order in
    // the source, one after the other, so bytes behind a band are not read again.
    row_reader(byte_source& source, sample_layout layout, const writable_image_view& rows, bool forward);

    // Reads each band of the run and widens its rows into the image. Returns
    // false as soon as a read fails; the source then stays failed and the
    // rows of that band and after are not written.
    bool read(const row_run& run);

private:
    byte_source& source_;
    bool forward_;
    row_convert convert_;
    std::size_t pixel_bytes_, width_;
    writable_image_view rows_;
    std::vector<unsigned char> buffer_;  // grows to what a band needs, at most chunk_bytes
};

// Writes rows of a view's pixels in `layout`, each followed by
// `stride - width * bytes_per_pixel(layout)` bytes of 0.
class row_writer {
public:
    // `rows`: the picture's rows, row 0 the bottom row (int samples cut to
    // the layout's bits, or the layout's own samples).
    row_writer(std::ostream& file, sample_layout layout, const image_view& rows, std::uint64_t stride);

    // Writes `rows` rows from `first_row` up or down, as row_run says.
    // Failures show in the stream's state, which the caller tests once at the end.
    void write(std::uint32_t first_row, std::uint64_t rows, bool upward);

private:
    std::ostream& file_;
    row_convert convert_;
    image_view rows_;
    std::size_t pixel_bytes_, width_;
    std::uint64_t stride_;
    std::vector<unsigned char> buffer_;
};

}  // namespace verdanta::detail
