// The pixel ceiling: the largest picture that the readers allocate. A file
// that declares more is refused before anything is allocated. Callers that
// size images from outside input (imagetool's options, for instance) check
// against the same ceiling.
//
// The ceiling is built in (max_pixels) and may be lowered at run time for
// the current thread, for one request of a server say, by a
// scoped_image_limits guard.
#pragma once

#include <cstdint>

#ifndef VERDANTA_MAX_PIXELS
// 2^30 pixels (4 GiB of ints), the default of the most widely used peer
// readers. A build may lower it with -DVERDANTA_MAX_PIXELS=N; the library's
// CMake target then passes the same definition on to its users.
#define VERDANTA_MAX_PIXELS (std::uint64_t{1} << 30)
#endif

namespace verdanta {

// The built-in ceiling in pixels (width * height).
constexpr std::uint64_t max_pixels = VERDANTA_MAX_PIXELS;

// Takes a picture's declared width and height; returns true when each and
// their product are at most max_pixels, the built-in ceiling. Writes nothing.
constexpr bool pixel_count_allowed(std::uint64_t width, std::uint64_t height) {
    return width <= max_pixels && height <= max_pixels && width * height <= max_pixels;
}

// What the readers may allocate on one thread.
struct image_limits {
    // The pixel ceiling (width * height); a picture above it is refused with
    // the code diagnostic_code::too_large.
    std::uint64_t max_pixels = verdanta::max_pixels;
};

// Takes nothing. Returns the current thread's limits: the built-in ones,
// lowered by the guards that live on it. Writes nothing.
image_limits current_image_limits();

// Lowers the current thread's limits while it lives; the library's pool
// threads that work for a call made there see the same limits. Guards nest:
// each can only lower what the guard outside it allows. Make and destroy it
// on one thread, innermost first.
class scoped_image_limits {
public:
    // Takes: the limits for this thread; a value above the current one
    // leaves that one as it is. Writes: the thread's limits.
    explicit scoped_image_limits(const image_limits& limits);
    // Writes: the thread's limits back to what they were.
    ~scoped_image_limits();
    scoped_image_limits(const scoped_image_limits&) = delete;
    scoped_image_limits& operator=(const scoped_image_limits&) = delete;

private:
    image_limits outer_;
};

}  // namespace verdanta
