// The storage of verdanta::typed_image, had from the large-page allocator,
// and the conversions between typed pictures and image_basic.
#include "verdanta/typed_image.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/large_pages.hpp"

namespace verdanta {

using detail::large_block;

namespace {

// Allocates, copies, compares and frees the samples of typed pictures, and converts between them
// and image_basic. Both ways of making a picture check its byte count here, then detach a block
// from large_block; data_, bytes_ and reserved_ together are that ownership until release() hands
// it back. Copying and the conversions start from for_overwrite, whose samples are unspecified, so
// they must write every one. Typed pictures keep the top row first and image_basic the bottom row,
// hence the flipped row index in both conversions.
std::size_t bytes_of(std::uint32_t width, std::uint32_t height, sample_type type, int channels) {
    if (channels != 1 && channels != 3) throw std::invalid_argument("a typed picture has 1 or 3 channels");
    const std::size_t pixel = sample_bytes(type) * static_cast<std::size_t>(channels);
    const std::size_t row = std::size_t{width} * pixel;  // at most 12 * (2^32 - 1): fits
    // Dividing the limit tests row * height without forming a product that could wrap. A height of
    // 0 is ruled out first, as it would divide by zero.
    if (height != 0 && row > SIZE_MAX / height) throw std::bad_array_new_length();
    return row * height;
}

}  // namespace

// A picture of zero width or height takes no block, yet still records its dimensions, type and
// channels.
typed_image::typed_image(std::uint32_t width, std::uint32_t height, sample_type type, int channels) {
    const std::size_t bytes = bytes_of(width, height, type, channels);
    if (bytes != 0) {
        const large_block::raw raw = large_block(bytes, large_block::start::zeroed).detach();
        data_ = raw.p;
        bytes_ = raw.bytes;
        reserved_ = raw.reserved;
    }
    width_ = width;
    height_ = height;
    type_ = type;
    channels_ = channels;
}

// As the constructor, but the samples have no defined value until the caller writes them.
typed_image typed_image::for_overwrite(std::uint32_t width, std::uint32_t height, sample_type type, int channels) {
    const std::size_t bytes = bytes_of(width, height, type, channels);
    typed_image pic;
    if (bytes != 0) {
        const large_block::raw raw = large_block(bytes, large_block::start::unspecified).detach();
        pic.data_ = raw.p;
        pic.bytes_ = raw.bytes;
        pic.reserved_ = raw.reserved;
    }
    pic.width_ = width;
    pic.height_ = height;
    pic.type_ = type;
    pic.channels_ = channels;
    return pic;
}

typed_image::typed_image(const typed_image& other)
    : typed_image(for_overwrite(other.width_, other.height_, other.type_, other.channels_)) {
    // Both pictures have the same shape, hence the same bytes_. The test keeps memcpy away from
    // the null pointers of empty pictures.
    if (bytes_ != 0) std::memcpy(data_, other.data_, bytes_);
}

typed_image& typed_image::operator=(const typed_image& other) {
    // The copy is made before anything here changes, so a failed allocation leaves this picture as
    // it was. The old storage goes with the temporary after the swap.
    if (this != &other) typed_image(other).swap(*this);
    return *this;
}

void typed_image::release() noexcept {
    // The block taken back by attach() is a temporary that frees the storage when the statement
    // ends. Clearing the members makes a second call harmless; the dimensions are left alone.
    if (data_) large_block::attach({data_, bytes_, reserved_});
    data_ = nullptr;
    bytes_ = reserved_ = 0;
}

bool operator==(const typed_image& a, const typed_image& b) noexcept {
    return a.width_ == b.width_ && a.height_ == b.height_ && a.type_ == b.type_ && a.channels_ == b.channels_ &&
           (a.bytes_ == 0 || std::memcmp(a.data_, b.data_, a.bytes_) == 0);
}

typed_image typed_image_of(const image_basic& im) {
    const int mode = im.color_mode;
    if (mode < 1 || mode > 3)
        throw std::invalid_argument("colour mode " + std::to_string(mode) + " has no typed samples: modes 1, 2 and 3 do");
    typed_image pic = typed_image::for_overwrite(im.width, im.height, mode == 2 ? sample_type::u16 : sample_type::u8,
                                                 mode == 3 ? 3 : 1);
    const std::uint32_t w = im.width;
    for (std::uint32_t y = 0; y < im.height; ++y) {
        // With a height of 4, y = 0 reads source row 3 and y = 3 reads row 0. The offset is
        // computed in size_t, so it does not wrap at 32 bits.
        const int* src = im.pixels.data() + std::size_t{im.height - 1 - y} * w;  // the top row first
        unsigned char* dst = pic.data() + std::size_t{y} * pic.stride();
        if (mode == 1) {
            // Only the low byte of a pixel is kept: 300 becomes 44.
            for (std::uint32_t x = 0; x < w; ++x) dst[x] = static_cast<unsigned char>(src[x]);
        } else if (mode == 2) {
            auto* d16 = reinterpret_cast<std::uint16_t*>(dst);
            for (std::uint32_t x = 0; x < w; ++x) d16[x] = static_cast<std::uint16_t>(src[x]);
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                // Red is the low byte: 0x030201 is stored as 1, 2, 3.
                const auto v = static_cast<std::uint32_t>(src[x]);
                dst[3 * x] = static_cast<unsigned char>(v);
                dst[3 * x + 1] = static_cast<unsigned char>(v >> 8);
                dst[3 * x + 2] = static_cast<unsigned char>(v >> 16);
            }
        }
    }
    return pic;
}

image_basic image_basic_of(const image_view& view) {
    const bool colour = view.channels() == 3;
    if (colour && view.type() == sample_type::i32)
        throw std::invalid_argument("int samples in colour have no image_basic mode: pass one channel");
    // One-channel int samples share mode 1 with bytes. They are copied whole below, so values
    // outside 0 to 255 survive.
    const int mode = colour ? 3 : view.type() == sample_type::u16 ? 2 : 1;
    image_basic im;
    im.pixels = pixel_array::for_overwrite(std::size_t{view.width()} * view.height());
    im.width = view.width();
    im.height = view.height();
    im.color_mode = mode;
    const std::uint32_t w = view.width();
    for (std::uint32_t y = 0; y < view.height(); ++y) {
        int* dst = im.pixels.data() + std::size_t{view.height() - 1 - y} * w;
        const unsigned char* src = view.row(y);
        switch (view.type()) {
        case sample_type::u8:
            if (colour)
                for (std::uint32_t x = 0; x < w; ++x)
                    dst[x] = src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16;
            else
                for (std::uint32_t x = 0; x < w; ++x) dst[x] = src[x];
            break;
        case sample_type::u16:
            for (std::uint32_t x = 0; x < w; ++x) {
                if (colour) {
                    // 16-bit colour as the PNG reader gives it: v / 257 a channel.
                    int v = 0;
                    for (int c = 0; c < 3; ++c) {
                        std::uint16_t s;
                        std::memcpy(&s, src + 6 * x + 2 * c, 2);
                        // Maps 65535 to 255 and 32896 to 128, with the remainder dropped.
                        v |= (s / 257) << (8 * c);
                    }
                    dst[x] = v;
                } else {
                    std::uint16_t s;
                    std::memcpy(&s, src + 2 * x, 2);
                    dst[x] = s;
                }
            }
            break;
        case sample_type::i32: std::memcpy(dst, src, std::size_t{w} * 4); break;
        }
    }
    return im;
}

typed_image grey_of(const image_view& view) {
    if (view.type() == sample_type::i32 && view.channels() == 3)
        throw std::invalid_argument("int samples in colour have no grey of their own type");
    typed_image pic = typed_image::for_overwrite(view.width(), view.height(), view.type(), 1);
    // Rows are packed, so this is both the step between rows and the length of a row's copy.
    const std::size_t out_row = pic.stride();
    for (std::uint32_t y = 0; y < view.height(); ++y) {
        unsigned char* dst = pic.data() + std::size_t{y} * out_row;
        if (view.channels() == 1) {
            std::memcpy(dst, view.row(y), out_row);
            continue;
        }
        writable_image_view out = pic.view();
        for (std::uint32_t x = 0; x < view.width(); ++x) {
            // image_basic::convert's rule, on samples of any depth.
            const std::int64_t r = view.sample(x, y, 0), g = view.sample(x, y, 1), b = view.sample(x, y, 2);
            // The weights add up to 1000, so equal channels keep their value. The division drops
            // the fraction: pure red of 255 gives 76245 / 1000 = 76.
            out.set_sample(x, y, 0, static_cast<std::int32_t>((299 * r + 587 * g + 114 * b) / 1000));
        }
    }
    return pic;
}

}  // namespace verdanta
