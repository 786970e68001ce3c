// Views of pixels in memory that the caller owns: a numpy array, an OpenCV
// Mat, a decoded frame, or the pixels of an image_basic. A view holds a
// pointer, a width and a height, a row stride in bytes (negative when the
// rows run downward in memory), a sample type and 1 or 3 channels. It never
// owns or copies what it points at: the memory must outlive every use of the
// view.
//
//   image_view            reads the pixels
//   writable_image_view   reads and writes them; converts to image_view
//
// Row 0 of a view is the row at data(); row y starts at data() + y * stride().
// Within a row, pixel x starts at x * pixel_bytes(), and a colour pixel holds
// its three samples in the order red, green, blue. "Scan order" is rows from
// 0 upward, each from column 0: a view of a top-row-first array scans as the
// array's own index order does, and the view of an image_basic (view_of)
// scans in image_basic's own row order, bottom row first.
//
// A sub-rectangle of a view is a view (sub()), and a view with its rows in
// reverse order is one too (flipped()), so nothing that takes a view needs a
// rectangle or a row order of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "verdanta/image_basic.hpp"

namespace verdanta {

// What one sample is: an unsigned 8-bit or 16-bit value, or a signed 32-bit
// int (the samples of image_basic). Samples are stored in the machine's own
// byte order.
enum class sample_type : std::uint8_t { u8, u16, i32 };

// Takes a sample type. Returns the bytes that one sample of it takes: 1, 2 or 4.
constexpr std::size_t sample_bytes(sample_type type) {
    return type == sample_type::u8 ? 1 : type == sample_type::u16 ? 2 : 4;
}

// The sample type of the C++ type T: std::uint8_t (or unsigned char),
// std::uint16_t, std::int32_t; no other type has one.
template <class T>
struct sample_type_of;
template <>
struct sample_type_of<std::uint8_t> : std::integral_constant<sample_type, sample_type::u8> {};
template <>
struct sample_type_of<std::uint16_t> : std::integral_constant<sample_type, sample_type::u16> {};
template <>
struct sample_type_of<std::int32_t> : std::integral_constant<sample_type, sample_type::i32> {};

// The shape of a view, with what follows from it; both forms share it.
// Byte is `const unsigned char` (read-only) or `unsigned char` (writable).
template <class Byte>
class basic_image_view {
public:
    // An empty view: no pixels, data() null, 8-bit grey.
    basic_image_view() noexcept = default;

    // Takes the first sample of row 0, the size in pixels, the distance in
    // bytes from one row's start to the next (negative: each row lies below
    // the previous one in memory), the sample type and the channels (1 grey
    // or 3 colour). Throws std::invalid_argument when channels is neither 1
    // nor 3, when data is null for a view with pixels, or when rows would
    // overlap (|stride| less than the bytes of a row, for more than one row).
    // The stride need not be a multiple of the sample's size.
    basic_image_view(Byte* data, std::uint32_t width, std::uint32_t height, std::ptrdiff_t stride,
                     sample_type type = sample_type::u8, int channels = 1)
        : data_(data), width_(width), height_(height), stride_(stride), type_(type), channels_(channels) {
        if (channels != 1 && channels != 3) throw std::invalid_argument("a view has 1 or 3 channels");
        if (width != 0 && height != 0 && data == nullptr) throw std::invalid_argument("a view with pixels needs memory");
        const std::size_t row = row_bytes();
        const std::size_t step = stride < 0 ? std::size_t{0} - static_cast<std::size_t>(stride)
                                            : static_cast<std::size_t>(stride);
        if (height > 1 && step < row) throw std::invalid_argument("a view's rows overlap: |stride| is below a row's bytes");
    }

    // A writable view converts to a read-only one.
    template <class Other, class = std::enable_if_t<std::is_const_v<Byte> && !std::is_const_v<Other>>>
    basic_image_view(const basic_image_view<Other>& other) noexcept  // NOLINT: converts as a pointer does
        : data_(other.data()), width_(other.width()), height_(other.height()), stride_(other.stride()),
          type_(other.type()), channels_(other.channels()) {}

    // The first sample of row 0; null for a default view.
    Byte* data() const noexcept { return data_; }
    // Columns and rows.
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    // Bytes from one row's start to the next; negative when rows run downward.
    std::ptrdiff_t stride() const noexcept { return stride_; }
    sample_type type() const noexcept { return type_; }
    // 1 (grey) or 3 (red, green, blue).
    int channels() const noexcept { return channels_; }
    // Bytes of one pixel: sample_bytes(type()) * channels().
    std::size_t pixel_bytes() const noexcept { return sample_bytes(type_) * static_cast<std::size_t>(channels_); }
    // Bytes of one row's pixels (without any padding up to the stride).
    std::size_t row_bytes() const noexcept { return std::size_t{width_} * pixel_bytes(); }
    // Whether the view has no pixels (width or height 0).
    bool empty() const noexcept { return width_ == 0 || height_ == 0; }
    // Whether the rows follow one another with no gap, upward in memory, so
    // that the pixels are one block of height() * row_bytes() bytes at data().
    bool contiguous() const noexcept {
        return empty() || height_ == 1 || stride_ == static_cast<std::ptrdiff_t>(row_bytes());
    }

    // Takes a row index below height(). Returns the first byte of that row;
    // unchecked.
    Byte* row(std::uint32_t y) const noexcept { return data_ + static_cast<std::ptrdiff_t>(y) * stride_; }

    // Takes a row index below height(). Returns the row as samples of T,
    // which must be the view's own sample type (not checked). The pointer is
    // aligned for T only when data() and stride() are; other views are read
    // through sample().
    template <class T>
    std::conditional_t<std::is_const_v<Byte>, const T, T>* row_as(std::uint32_t y) const noexcept {
        return reinterpret_cast<std::conditional_t<std::is_const_v<Byte>, const T, T>*>(row(y));
    }

    // Takes a column, a row and a channel inside the view. Returns that
    // sample's value (a 16-bit sample 0-65535); unchecked, and correct at
    // any alignment.
    std::int32_t sample(std::uint32_t x, std::uint32_t y, int channel = 0) const noexcept {
        const Byte* p = row(y) + (std::size_t{x} * static_cast<std::size_t>(channels_) +
                                  static_cast<std::size_t>(channel)) * sample_bytes(type_);
        switch (type_) {
        case sample_type::u8: return *p;
        case sample_type::u16: {
            std::uint16_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        case sample_type::i32: break;
        }
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // Takes a column, a row, a channel and a value. Writes the value, cut to
    // the sample's low 8 or 16 bits, into that sample; unchecked. Only on a
    // writable view.
    template <class B = Byte, class = std::enable_if_t<!std::is_const_v<B>>>
    void set_sample(std::uint32_t x, std::uint32_t y, int channel, std::int32_t value) const noexcept {
        Byte* p = row(y) + (std::size_t{x} * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)) *
                               sample_bytes(type_);
        switch (type_) {
        case sample_type::u8: *p = static_cast<unsigned char>(value); return;
        case sample_type::u16: {
            const auto v = static_cast<std::uint16_t>(value);
            std::memcpy(p, &v, sizeof v);
            return;
        }
        case sample_type::i32: std::memcpy(p, &value, sizeof value); return;
        }
    }

    // Takes a rectangle by its first column and row and its size. Returns
    // the view of that part, whose pixel (0, 0) is this view's (x, y); same
    // stride, type and channels. Throws std::out_of_range when the rectangle
    // does not lie inside this view (an empty one may lie on its edge).
    basic_image_view sub(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const {
        if (x > width_ || y > height_ || width > width_ - x || height > height_ - y)
            throw std::out_of_range("a sub-rectangle reaches beyond its view");
        basic_image_view part = *this;
        if (data_) part.data_ = row(y) + std::size_t{x} * pixel_bytes();
        part.width_ = width;
        part.height_ = height;
        return part;
    }

    // Returns the same pixels with the rows in reverse order: row 0 becomes
    // the last row and the stride changes sign.
    basic_image_view flipped() const noexcept {
        basic_image_view f = *this;
        if (height_ > 0) f.data_ = row(height_ - 1);
        f.stride_ = -stride_;
        return f;
    }

private:
    Byte* data_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
    std::ptrdiff_t stride_ = 0;
    sample_type type_ = sample_type::u8;
    int channels_ = 1;
};

using image_view = basic_image_view<const unsigned char>;
using writable_image_view = basic_image_view<unsigned char>;

// Takes an image_basic. Returns its pixels as a view: 1 channel of int
// samples, row 0 being image_basic's row 0 (the bottom row), stride
// width * 4; a colour pixel stays one packed int (R | G << 8 | B << 16).
// Scanning this view meets the pixels in the order that image_basic's own
// operations number them. The view is valid until the image is resized,
// moved or destroyed.
inline image_view view_of(const image_basic& im) {
    return {reinterpret_cast<const unsigned char*>(im.pixels.data()), im.width, im.height,
            static_cast<std::ptrdiff_t>(std::size_t{im.width} * sizeof(int)), sample_type::i32, 1};
}
inline writable_image_view view_of(image_basic& im) {
    return {reinterpret_cast<unsigned char*>(im.pixels.data()), im.width, im.height,
            static_cast<std::ptrdiff_t>(std::size_t{im.width} * sizeof(int)), sample_type::i32, 1};
}

// Takes a contiguous, top-row-first array of width * height pixels of T
// (std::uint8_t, std::uint16_t or std::int32_t, const for a read-only view),
// `channels` samples each. Returns its view. Throws as the view's
// constructor does.
template <class T>
basic_image_view<std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>>
view_of(T* samples, std::uint32_t width, std::uint32_t height, int channels = 1) {
    using byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return {reinterpret_cast<byte*>(samples), width, height,
            static_cast<std::ptrdiff_t>(std::size_t{width} * sizeof(T) * static_cast<std::size_t>(channels)),
            sample_type_of<std::remove_const_t<T>>::value, channels};
}

}  // namespace verdanta
