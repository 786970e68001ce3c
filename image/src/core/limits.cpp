// The run-time limits: one value per thread, lowered by guards.
#include "verdanta/limits.hpp"

#include <algorithm>

#include "core/thread_ceiling.hpp"

namespace verdanta {

namespace {

thread_local std::uint64_t thread_ceiling = max_pixels;

}  // namespace

image_limits current_image_limits() { return {thread_ceiling}; }

scoped_image_limits::scoped_image_limits(const image_limits& limits) : outer_{thread_ceiling} {
    thread_ceiling = std::min(thread_ceiling, limits.max_pixels);
}

scoped_image_limits::~scoped_image_limits() { thread_ceiling = outer_.max_pixels; }

namespace detail {

std::uint64_t thread_pixel_ceiling() { return thread_ceiling; }
void set_thread_pixel_ceiling(std::uint64_t pixels) { thread_ceiling = pixels; }

}  // namespace detail

}  // namespace verdanta
