/*
 * Gives a reader the memory for its rows and decides what becomes of it when the read ends.
 * prepare comes first and points rows_ at an image's own pixels, at fresh storage or at the
 * caller's view; the reader fills rows_, map_indices may then turn palette indices into pixels,
 * and commit or fail closes the read. Fresh storage reaches its destination only in commit, while
 * reused pixels and a caller's view are written as the read goes. rows_ is only a view, so it must
 * be set again whenever the storage behind it changes.
 */
#include "files/read_target.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace verdanta::detail {

namespace {

const char* type_name(sample_type t) { return t == sample_type::u8 ? "u8" : t == sample_type::u16 ? "u16" : "int"; }

// A view of `pic` with row 0 its bottom row, as the readers number rows.
writable_image_view bottom_first(const writable_image_view& v) { return v.flipped(); }

// Goes row by row because a view may be flipped or have gaps between its rows, which one memset
// over the whole block would not respect.
void clear(const writable_image_view& v) {
    for (std::uint32_t y = 0; y < v.height(); ++y) std::memset(v.row(y), 0, v.row_bytes());
}

}  // namespace

sample_type read_target::type_of(const picture& p) {
    return p.color_mode == 2 || p.deep ? sample_type::u16 : sample_type::u8;
}

int read_target::channels_of(const picture& p) { return p.color_mode == 3 ? 3 : 1; }

bool read_target::prepare(const picture& p, const diag& log) {
    // Widening the first factor makes the product a size_t: 70000 * 70000 = 4900000000 would not
    // fit in 32 bits.
    const std::size_t count = std::size_t{p.width} * p.height;
    if (image_) {
        // Only the count matters: the pixels of a 200*100 image serve a 100*200 picture, and
        // commit or fail sets the new shape. Both rely on this flag.
        in_place_ = image_->pixels.size() == count;
        if (in_place_) {
            // Pixels that the rows do not cover would otherwise keep values of the previous
            // picture.
            if (!p.covered) std::fill(image_->pixels.begin(), image_->pixels.end(), 0);
            rows_ = {reinterpret_cast<unsigned char*>(image_->pixels.data()), p.width, p.height,
                     static_cast<std::ptrdiff_t>(std::size_t{p.width} * sizeof(int)), sample_type::i32, 1};
            return true;
        }
        try {
            // Pixels that the read writes are not cleared first: new storage
            // is written once.
            fresh_ = p.covered ? verdanta::pixel_array::for_overwrite(count) : verdanta::pixel_array(count);
        } catch (const std::bad_alloc&) {
            log.error(diagnostic_code::out_of_memory, "Not enough memory for ", p.width, "*", p.height, " pixels");
            return false;
        }
        rows_ = {reinterpret_cast<unsigned char*>(fresh_.data()), p.width, p.height,
                 static_cast<std::ptrdiff_t>(std::size_t{p.width} * sizeof(int)), sample_type::i32, 1};
        return true;
    }
    // Only typed destinations refuse this; for an image the driver skips the rows and keeps the
    // prepared pixels.
    if (!p.readable) {
        log.error(diagnostic_code::unsupported, "Color mode ", p.color_mode, " has no samples to read");
        return false;
    }
    const sample_type type = type_of(p);
    const int channels = channels_of(p);
    if (caller_) {
        if (view_.width() != p.width || view_.height() != p.height || view_.type() != type ||
            view_.channels() != channels) {
            log.error(diagnostic_code::invalid_argument, "The view is ", view_.width(), "*", view_.height(), " ",
                      type_name(view_.type()), " x", view_.channels(), ", the picture is ", p.width, "*", p.height,
                      " ", type_name(type), " x", channels);
            return false;
        }
        rows_ = bottom_first(view_);
        if (!p.covered) clear(rows_);
        return true;
    }
    try {
        fresh_typed_ = p.covered ? typed_image::for_overwrite(p.width, p.height, type, channels)
                                 : typed_image(p.width, p.height, type, channels);
    } catch (const std::bad_alloc&) {
        log.error(diagnostic_code::out_of_memory, "Not enough memory for ", p.width, "*", p.height, " pixels");
        return false;
    }
    rows_ = bottom_first(fresh_typed_.view());
    return true;
}

// Replaces each stored index by its entry in value. Typed rows must hold one byte per pixel here,
// which also keeps the index below 256.
bool read_target::map_indices(const int (&value)[256], bool colour, picture& p, const diag& log) {
    const std::uint32_t w = rows_.width();
    if (!typed()) {
        for (std::uint32_t y = 0; y < rows_.height(); ++y) {
            int* row = reinterpret_cast<int*>(rows_.row(y));
            // The mask keeps the index inside the 256 entries whatever the int holds.
            for (std::uint32_t x = 0; x < w; ++x) row[x] = value[row[x] & 0xff];
        }
        if (colour) p.color_mode = 3;
        return true;
    }
    if (!colour) {
        for (std::uint32_t y = 0; y < rows_.height(); ++y) {
            unsigned char* row = rows_.row(y);
            for (std::uint32_t x = 0; x < w; ++x) row[x] = static_cast<unsigned char>(value[row[x]]);
        }
        return true;
    }
    if (caller_) {
        log.error(diagnostic_code::invalid_argument,
                  "The palette gives colours, which a view of one channel cannot hold: read into a typed picture");
        return false;
    }
    // Three bytes per pixel do not fit where one was, so the colours go to a second picture while
    // the indices are still read from the first.
    typed_image coloured;
    try {
        coloured = typed_image::for_overwrite(p.width, p.height, sample_type::u8, 3);
    } catch (const std::bad_alloc&) {
        log.error(diagnostic_code::out_of_memory, "Not enough memory for ", p.width, "*", p.height, " pixels");
        return false;
    }
    const writable_image_view out = bottom_first(coloured.view());
    for (std::uint32_t y = 0; y < rows_.height(); ++y) {
        const unsigned char* in = rows_.row(y);
        unsigned char* row = out.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            // The lowest byte is the first channel: 0x030201 is stored as 1, 2, 3.
            const int v = value[in[x]];
            row[3 * x] = static_cast<unsigned char>(v);
            row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(v >> 16);
        }
    }
    // out was taken before this move, so the move must hand over the pixel memory itself for rows_
    // to stay valid.
    fresh_typed_ = std::move(coloured);
    rows_ = out;
    p.color_mode = 3;
    return true;
}

// Reused pixels are already in the image and need only the new shape; a caller's view needs
// nothing.
void read_target::commit(const picture& p) {
    if (image_) {
        if (!in_place_) image_->pixels = std::move(fresh_);
        image_->width = p.width;
        image_->height = p.height;
        image_->color_mode = p.color_mode;
    } else if (typed_) {
        *typed_ = std::move(fresh_typed_);
    }
}

// Only reused pixels have lost their old content, so they are zeroed and given the new shape
// instead of showing a mixture of two pictures.
void read_target::fail(const picture& p) {
    if (!image_ || !in_place_) return;
    std::fill(image_->pixels.begin(), image_->pixels.end(), 0);
    image_->width = p.width;
    image_->height = p.height;
    image_->color_mode = p.color_mode;
}

}  // namespace verdanta::detail
