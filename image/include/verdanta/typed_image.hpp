// typed_image: a picture held as its samples come in a file, and the readers
// and writers of the library on typed pictures and views
// (verdanta/image_view.hpp).
//
// A typed picture stores 1 byte per 8-bit sample and 2 per 16-bit sample,
// 3 samples per colour pixel (red, green, blue), rows top row first and
// without padding, the way numpy, OpenCV and the decoders hold pictures. It
// is the second door to the library beside image_basic (one int a pixel,
// bottom row first): the readers, their checks, ceilings, diagnostic lines
// and codes are the same ones, and the decoders' rows go straight into the
// typed samples.
//
// What a file gives:
//   8-bit grey (also PGM, 8-bit BMP, JPEG grey)   u8, 1 channel
//   16-bit grey (TIFF, PNG)                       u16, 1 channel
//   colour (TIFF RGB, 24-bit BMP, PNG, JPEG)      u8, 3 channels
//   16-bit colour (PNG)                           u16, 3 channels
// Alpha and PNG's tRNS are dropped; a palette PNG gives 8-bit colour. An
// 8-bit BMP keeps its palette indices unless read_options::bmp_palette asks
// for its colours (u8 grey when every entry used is grey, else u8 colour).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta {

class typed_image {
public:
    // An empty picture: 0 x 0, 8-bit grey, no storage.
    typed_image() noexcept = default;
    // width x height pixels of `channels` (1 or 3) samples of `type`, all 0.
    // Throws std::invalid_argument for another channel count and
    // std::bad_alloc when the storage cannot be had (or its size overflows).
    typed_image(std::uint32_t width, std::uint32_t height, sample_type type = sample_type::u8, int channels = 1);

    // A copy owns samples of its own; a move hands them over and leaves the
    // source empty.
    typed_image(const typed_image& other);
    typed_image& operator=(const typed_image& other);
    typed_image(typed_image&& other) noexcept { swap(other); }
    typed_image& operator=(typed_image&& other) noexcept {
        typed_image(std::move(other)).swap(*this);
        return *this;
    }
    ~typed_image() { release(); }

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    sample_type type() const noexcept { return type_; }
    // 1 (grey) or 3 (red, green, blue).
    int channels() const noexcept { return channels_; }
    // Bytes of one row: width * channels * sample_bytes(type); rows follow
    // one another with no padding, the top row first.
    std::size_t stride() const noexcept { return std::size_t{width_} * sample_bytes(type_) * static_cast<std::size_t>(channels_); }
    // Bytes of all samples: stride() * height().
    std::size_t size_bytes() const noexcept { return stride() * height_; }
    // Whether the picture has no pixels.
    bool empty() const noexcept { return width_ == 0 || height_ == 0; }
    // The first sample of the top row, aligned for any sample type; null
    // when empty.
    unsigned char* data() noexcept { return static_cast<unsigned char*>(data_); }
    const unsigned char* data() const noexcept { return static_cast<const unsigned char*>(data_); }

    // The picture as a view, row 0 the top row; valid until the picture is
    // changed in size, moved or destroyed.
    image_view view() const { return {data(), width_, height_, static_cast<std::ptrdiff_t>(stride()), type_, channels_}; }
    writable_image_view view() { return {data(), width_, height_, static_cast<std::ptrdiff_t>(stride()), type_, channels_}; }

    void swap(typed_image& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(bytes_, other.bytes_);
        std::swap(reserved_, other.reserved_);
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(type_, other.type_);
        std::swap(channels_, other.channels_);
    }
    friend void swap(typed_image& a, typed_image& b) noexcept { a.swap(b); }

    // Equal when both have the same size, type, channels and samples.
    friend bool operator==(const typed_image& a, const typed_image& b) noexcept;
    friend bool operator!=(const typed_image& a, const typed_image& b) noexcept { return !(a == b); }

    // A picture whose samples are unspecified until written: for code that
    // writes every sample (the readers). Throws as the constructor does.
    static typed_image for_overwrite(std::uint32_t width, std::uint32_t height, sample_type type, int channels);

private:
    void release() noexcept;

    void* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t reserved_ = 0;  // how the storage is given back (large_pages)
    std::uint32_t width_ = 0, height_ = 0;
    sample_type type_ = sample_type::u8;
    int channels_ = 1;
};

// --- reading ---------------------------------------------------------------
// Each reader takes a file name, bytes in memory (pointer and size) or a
// std::istream with the name that stands for it in messages, and
// read_options. It reads a picture of any format the build reads, chosen by
// its signature, as image_basic::file_read does: the same checks, pixel
// ceiling, lines, codes and sinks, the same treatment of streams. Returns 0
// on success and -1 after one error line (verdanta::last_failure() has it).

// Replaces `picture` with the file's picture, shaped as the table above
// says; on failure `picture` is left as it was.
int file_read(typed_image& picture, const std::string& file_name, const read_options& options = {});
int file_read(typed_image& picture, const unsigned char* bytes, std::size_t size,
              const std::string& name = "<memory>", const read_options& options = {});
int file_read(typed_image& picture, std::istream& in, const std::string& name = "<stream>",
              const read_options& options = {});

// Reads the file's picture into the caller's memory: `into` must have the
// picture's width and height, its sample type and its channels (see
// typed_shape_of), else the read is refused with invalid_argument
// ("... view is WxH u8 x1, the picture is ...") and nothing written. Any
// stride will do. On a failure after the rows began, the view's pixels are
// unspecified. An 8-bit BMP read with bmp_palette whose palette gives
// colour is refused in a 1-channel view (read it into a typed_image).
int file_read(const writable_image_view& into, const std::string& file_name, const read_options& options = {});
int file_read(const writable_image_view& into, const unsigned char* bytes, std::size_t size,
              const std::string& name = "<memory>", const read_options& options = {});
int file_read(const writable_image_view& into, std::istream& in, const std::string& name = "<stream>",
              const read_options& options = {});

// The size, sample type and channels of a typed picture.
struct typed_shape {
    std::uint32_t width = 0, height = 0;
    sample_type type = sample_type::u8;
    int channels = 1;
};
// Takes a header description (image_info_of). Returns the shape that a
// typed read of that file gives: the memory to have ready for a view. (An
// 8-bit BMP read with bmp_palette may give colour where this says grey.)
typed_shape typed_shape_of(const image_info& info);

// --- writing ---------------------------------------------------------------
// Writes the view in `format`, to a file (created only once the view is
// accepted) or a stream, with the format's writer, its checks and lines, as
// image_basic::file_write does; the view is read top row first as row 0.
// Each format takes: TIFF u8 and u16 grey, u8 colour; BMP u8 grey and
// colour; PNG u8 and u16, grey and colour; JPEG u8 grey and colour. Other
// shapes (int samples included) are refused with invalid_argument before
// anything is opened. Returns 0, or -1 after one error line.
int file_write(const image_view& picture, const std::string& file_name, image_format format,
               const write_options& options = {});
int file_write(const image_view& picture, std::ostream& out, image_format format, const std::string& name = "<stream>",
               const write_options& options = {});

// --- conversions -----------------------------------------------------------
// Takes an image_basic. Returns its pixels as a typed picture, top row
// first: mode 1 as u8 grey, mode 2 as u16 grey, mode 3 as u8 colour, each
// pixel cut to its mode's low 8, 16 or 24 bits as the writers cut it. Throws
// std::invalid_argument for any other colour mode, std::bad_alloc when the
// storage cannot be had.
typed_image typed_image_of(const image_basic& im);

// Takes a view. Returns the image_basic that a read of the same file gives:
// u8 grey mode 1, u16 grey mode 2, u8 colour mode 3 (R | G << 8 | B << 16),
// u16 colour mode 3 with each sample v / 257 (as the PNG reader does), rows
// turned bottom row first. An int grey view gives mode 1 with its values
// unchanged. Throws std::invalid_argument for an int colour view,
// std::bad_alloc when the storage cannot be had.
image_basic image_basic_of(const image_view& view);

// Takes a colour view. Returns its grey picture by image_basic::convert's
// rule, (299 R + 587 G + 114 B) / 1000 truncated, at the view's sample type;
// a grey view is copied as it is. Throws std::invalid_argument for int
// samples in colour, std::bad_alloc when the storage cannot be had.
typed_image grey_of(const image_view& view);

}  // namespace verdanta
