// Arbitrary bytes as a file for file_read, and so for the TIFF, BMP and PGM
// readers behind it. Whatever the bytes, a read ends with 0 or -1, keeps the
// image consistent, stays under the pixel ceiling, and yields only sample
// values that a file can hold.
#include <cstdint>

#include "files/limits.hpp"
#include "fuzz_support.hpp"

namespace {

void check_read(const image_basic& im, int result) {
    fuzz::require(result == 0 || result == -1, "a read returns 0 or -1");
    fuzz::require_consistent(im);
    if (result != 0) return;
    fuzz::require(verdanta::detail::pixel_count_allowed(im.width, im.height), "a picture read stays under the ceiling");
    for (int v : im.pixels) fuzz::require(v >= 0 && v < (1 << 24), "a pixel read is a sample of at most 24 bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzz::scratch_file("read");
    fuzz::write_bytes(path, data, size);

    image_basic fresh;
    check_read(fresh, fresh.file_read(path));

    // The TIFF reader keeps the fields that a file does not set, so a read
    // into an image that already holds a picture takes other paths.
    image_basic used(5, 3, 2);
    for (std::size_t i = 0; i < used.pixels.size(); ++i) used.pixels[i] = static_cast<int>(i * 4099);
    check_read(used, used.file_read(path));
    return 0;
}
