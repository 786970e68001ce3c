// Arbitrary bytes for file_read, and so for every reader of the format table
// behind it, read from memory. Whatever the bytes, a read ends with 0 or -1,
// keeps the image consistent, stays under the pixel ceiling, and yields only
// sample values that a file can hold. The same bytes as a stream that cannot
// seek, given out a few at a time, read to the same result and picture.
#include <cstdint>
#include <istream>
#include <span>

#include "files/limits.hpp"
#include "fuzz_support.hpp"

namespace {

void check_read(const image_basic& im, int result) {
    fuzz::require(result == 0 || result == -1, "a read returns 0 or -1");
    fuzz::require_consistent(im);
    if (result != 0) return;
    fuzz::require(verdanta::detail::fits_thread_ceiling(im.width, im.height), "a picture read stays under the ceiling");
    for (int v : im.pixels) fuzz::require(v >= 0 && v < (1 << 24), "a pixel read is a sample of at most 24 bits");
}

bool same(const image_basic& a, const image_basic& b) {
    return a.width == b.width && a.height == b.height && a.color_mode == b.color_mode && a.pixels == b.pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> bytes(data, size);
    image_basic fresh;
    const int result = fresh.file_read(bytes);
    check_read(fresh, result);

    fuzz::trickle buffer(data, size);
    std::istream in(&buffer);
    image_basic streamed;
    fuzz::require(streamed.file_read(in) == result && same(streamed, fresh),
                  "a stream that cannot seek reads as the same bytes in memory do");

    // The TIFF reader keeps the fields that a file does not set, so a read
    // into an image that already holds a picture takes other paths.
    image_basic used(5, 3, 2);
    for (std::size_t i = 0; i < used.pixels.size(); ++i) used.pixels[i] = static_cast<int>(i * 4099);
    check_read(used, used.file_read(bytes));
    return 0;
}
