#include "files/row_engine.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <istream>
#include <ostream>

#include "files/limits.hpp"

namespace verdanta::detail {

namespace {

// Plain copies of stored samples that are already the typed samples.
template <std::size_t bytes>
void copy_pixels(const unsigned char* from, std::size_t n, unsigned char* to) {
    std::memcpy(to, from, n * bytes);
}

// 16-bit samples stored in the machine's byte order are copied, the others
// swapped (n counts pixels of one sample).
constexpr bool little_endian = std::endian::native == std::endian::little;

}  // namespace

row_convert stored_to_samples(sample_layout l, sample_type type) {
    const sample_kernels& k = kernels<sample_kernels>();
    if (type == sample_type::i32) {
        switch (l) {
        case sample_layout::u8: return {k.widen_u8, nullptr, nullptr};
        case sample_layout::u16_le: return {k.widen_u16_le, nullptr, nullptr};
        case sample_layout::u16_be: return {k.widen_u16_be, nullptr, nullptr};
        case sample_layout::rgb: return {k.widen_rgb, nullptr, nullptr};
        case sample_layout::bgr: return {k.widen_bgr, nullptr, nullptr};
        }
    }
    auto bytes = [](void (*f)(const unsigned char*, std::size_t, unsigned char*)) { return row_convert{nullptr, nullptr, f}; };
    switch (l) {
    case sample_layout::u8: return bytes(copy_pixels<1>);
    case sample_layout::u16_le: return bytes(little_endian ? copy_pixels<2> : k.swap_u16);
    case sample_layout::u16_be: return bytes(little_endian ? k.swap_u16 : copy_pixels<2>);
    case sample_layout::rgb: return bytes(copy_pixels<3>);
    case sample_layout::bgr: return bytes(k.swap_rb);
    }
    return bytes(copy_pixels<1>);
}

row_convert samples_to_stored(sample_layout l, sample_type type) {
    const sample_kernels& k = kernels<sample_kernels>();
    if (type == sample_type::i32) {
        switch (l) {
        case sample_layout::u8: return {nullptr, k.narrow_u8, nullptr};
        case sample_layout::u16_le: return {nullptr, k.narrow_u16_le, nullptr};
        case sample_layout::u16_be: return {nullptr, k.narrow_u16_be, nullptr};
        case sample_layout::rgb: return {nullptr, k.narrow_rgb, nullptr};
        case sample_layout::bgr: return {nullptr, k.narrow_bgr, nullptr};
        }
    }
    // The typed conversions are their own inverses.
    return stored_to_samples(l, type);
}

namespace {

// Rows of a band: as many whole rows as the buffer takes from the first
// row's start to the last row's end, at least one.
std::uint64_t band_rows(std::uint64_t left, std::uint64_t stride, std::uint64_t row_bytes) {
    if (row_bytes >= chunk_bytes || stride == 0) return 1;
    return std::min(left, 1 + (chunk_bytes - row_bytes) / stride);
}

}  // namespace

row_reader::row_reader(byte_source& source, sample_layout layout, const writable_image_view& rows, bool forward)
    : source_(source), forward_(forward), convert_(stored_to_samples(layout, rows.type())),
      pixel_bytes_(bytes_per_pixel(layout)), width_(rows.width()), rows_(rows) {}

bool row_reader::read(const row_run& run) {
    const std::uint64_t row_bytes = std::uint64_t{width_} * pixel_bytes_;
    if (row_bytes == 0) return source_.ok();
    auto image_row = [&](std::uint64_t i) {
        return rows_.row(static_cast<std::uint32_t>(run.upward ? run.first_row + i : run.first_row - i));
    };
    // The band's bytes, or null when the source does not hold them all.
    auto fill = [&](std::uint64_t at, std::size_t n) -> const unsigned char* {
        if (forward_) source_.forget_before(at);
        if (const unsigned char* bytes = source_.view(at, n)) return bytes;
        if (buffer_.size() < n) buffer_.resize(n);
        return source_.read_at(at, buffer_.data(), n) ? buffer_.data() : nullptr;
    };
    for (std::uint64_t done = 0; done < run.rows;) {
        const std::uint64_t at = run.offset + done * run.stride;
        if (row_bytes > chunk_bytes) {  // one row in pieces
            const std::size_t piece = chunk_bytes / pixel_bytes_;
            unsigned char* row = image_row(done);
            for (std::size_t x = 0; x < width_; x += piece) {
                const std::size_t n = std::min(piece, width_ - x);
                const unsigned char* bytes = fill(at + x * pixel_bytes_, n * pixel_bytes_);
                if (!bytes) return false;
                convert_(bytes, n, row + x * rows_.pixel_bytes());
            }
            ++done;
            continue;
        }
        std::uint64_t rows = band_rows(run.rows - done, run.stride, row_bytes);
        // Rows that the source holds in one piece are widened from there; a
        // row that crosses the end of such a piece goes through the buffer alone.
        if (const std::size_t held = source_.contiguous(at); held > 0)
            rows = held < row_bytes || run.stride == 0 ? 1 : std::min(rows, 1 + (held - row_bytes) / run.stride);
        const unsigned char* bytes = fill(at, static_cast<std::size_t>(run_bytes(rows, run.stride, row_bytes)));
        if (!bytes) return false;
        // Widened in the order of the image rows, so that the image storage
        // is written from low addresses to high.
        for (std::uint64_t k = 0; k < rows; ++k) {
            const std::uint64_t i = run.upward ? k : rows - 1 - k;
            convert_(bytes + i * run.stride, width_, image_row(done + i));
        }
        done += rows;
    }
    return true;
}

row_writer::row_writer(std::ostream& file, sample_layout layout, const image_view& rows, std::uint64_t stride)
    : file_(file), convert_(samples_to_stored(layout, rows.type())), rows_(rows), pixel_bytes_(bytes_per_pixel(layout)),
      width_(rows.width()), stride_(stride) {}

void row_writer::write(std::uint32_t first_row, std::uint64_t rows, bool upward) {
    const std::uint64_t row_bytes = std::uint64_t{width_} * pixel_bytes_;
    if (stride_ == 0 || rows == 0) return;
    auto image_row = [&](std::uint64_t i) {
        return rows_.row(static_cast<std::uint32_t>(upward ? first_row + i : first_row - i));
    };
    auto put = [&](const unsigned char* p, std::uint64_t n) {
        file_.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
    };
    if (stride_ > chunk_bytes) {  // one row in pieces, then its padding
        const std::size_t piece = chunk_bytes / pixel_bytes_;
        buffer_.assign(chunk_bytes, 0);
        for (std::uint64_t r = 0; r < rows; ++r) {
            const unsigned char* row = image_row(r);
            for (std::size_t x = 0; x < width_; x += piece) {
                const std::size_t n = std::min(piece, width_ - x);
                convert_(row + x * rows_.pixel_bytes(), n, buffer_.data());
                put(buffer_.data(), n * pixel_bytes_);
            }
            std::fill(buffer_.begin(), buffer_.end(), 0);
            for (std::uint64_t pad = stride_ - row_bytes; pad > 0;) {
                const std::uint64_t n = std::min<std::uint64_t>(pad, buffer_.size());
                put(buffer_.data(), n);
                pad -= n;
            }
        }
        return;
    }
    const std::uint64_t per_band = std::min<std::uint64_t>(rows, chunk_bytes / stride_);
    // Padding bytes stay 0: the kernels write only pixel bytes.
    buffer_.assign(static_cast<std::size_t>(per_band * stride_), 0);
    for (std::uint64_t done = 0; done < rows;) {
        const std::uint64_t n = std::min(per_band, rows - done);
        for (std::uint64_t i = 0; i < n; ++i) convert_(image_row(done + i), width_, buffer_.data() + i * stride_);
        put(buffer_.data(), n * stride_);
        done += n;
    }
}

}  // namespace verdanta::detail
