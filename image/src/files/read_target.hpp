// Where a reader puts the picture that it reads, so that a file refused at
// any point leaves the image as it was.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "verdanta/image_basic.hpp"

namespace verdanta::detail {

// Storage of the image's own when it already holds width * height pixels
// (the old picture is then overwritten in place), otherwise new storage that
// the image takes only when the read succeeds.
class read_target {
public:
    // Gets storage for w * h pixels. `covered` says that the read writes
    // every pixel when it succeeds; otherwise the storage is cleared first.
    // False, with the image unchanged, when new storage cannot be had.
    bool prepare(image_basic& im, std::uint32_t w, std::uint32_t h, bool covered) {
        const std::size_t count = std::size_t{w} * h;
        in_place_ = im.pixels.size() == count;
        if (in_place_) {
            if (!covered) std::fill(im.pixels.begin(), im.pixels.end(), 0);
            return true;
        }
        try {
            // Pixels that the read writes are not cleared first: new storage
            // is written once.
            fresh_ = covered ? verdanta::pixel_array::for_overwrite(count) : verdanta::pixel_array(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    int* data(image_basic& im) { return in_place_ ? im.pixels.data() : fresh_.data(); }

    // The read succeeded: the image takes the picture.
    void commit(image_basic& im, std::uint32_t w, std::uint32_t h, int mode) {
        if (!in_place_) im.pixels = std::move(fresh_);
        im.width = w;
        im.height = h;
        im.color_mode = mode;
    }

    // The read failed after prepare(). New storage is dropped and the image
    // keeps its picture; storage overwritten in place can no longer hold the
    // old picture, so the image takes the new size, cleared.
    void fail(image_basic& im, std::uint32_t w, std::uint32_t h, int mode) {
        if (!in_place_) return;
        std::fill(im.pixels.begin(), im.pixels.end(), 0);
        im.width = w;
        im.height = h;
        im.color_mode = mode;
    }

private:
    bool in_place_ = false;
    verdanta::pixel_array fresh_;
};

}  // namespace verdanta::detail
