#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/basics.hpp"
#include "verdanta/image_basic.hpp"

namespace {

// Columns (or rows) that a rectangle spans whatever the order of its bounds.
std::uint32_t span(int a, int b) {
    const std::int64_t d = std::llabs(static_cast<std::int64_t>(b) - a) + 1;
    if (d > UINT32_MAX) throw std::bad_array_new_length();
    return static_cast<std::uint32_t>(d);
}

}  // namespace

image_basic::image_basic(unsigned w, unsigned h, int mode) : width(w), height(h), color_mode(mode) {
    resize_pixels();
}

image_basic::image_basic(const rect_range& r, int mode)
    : width(span(r.x1, r.x2)), height(span(r.y1, r.y2)), color_mode(mode) {
    resize_pixels();
}

void image_basic::resize_pixels() {
    const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
    if (count > UINT32_MAX) {
        // Keep the record consistent before reporting that the storage cannot be had.
        width = height = 0;
        pixels.clear();
        throw std::bad_array_new_length();
    }
    try {
        // New storage comes cleared; storage of the same count is cleared here.
        pixels.assign(static_cast<std::size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        width = height = 0;
        pixels.clear();
        throw;
    }
}

void image_basic::initialize(unsigned w, unsigned h, int mode) {
    height = h;
    width = w;
    resize_pixels();
    if (mode != 0) color_mode = mode;
}

void image_basic::initialize(const rect_range& r, int mode) {
    initialize(span(r.x1, r.x2), span(r.y1, r.y2), mode);
}

void image_basic::erase() {
    std::fill(pixels.begin(), pixels.end(), 0);
}

void image_basic::rect_get(rect_range& r) const {
    r.x1 = 0;
    r.x2 = static_cast<int>(width) - 1;
    r.y1 = 0;
    r.y2 = static_cast<int>(height) - 1;
}

int image_basic::clip_rect(rect_range& r) const {
    verdanta::detail::clip_axis(r.x1, r.x2, width);
    verdanta::detail::clip_axis(r.y1, r.y2, height);
    return r.x1 == r.x2 && r.y1 == r.y2 ? -1 : 0;
}
