// Arbitrary bytes for the PNG reader and its probe, behind the signature
// (which the input may also carry itself), read from memory: its chunk walk,
// CRCs, chunk order, inflate, filters, Adam7 passes, palettes and depths.
// Whatever the bytes, a read ends with 0 or -1, keeps the image consistent,
// stays under the pixel ceiling, yields samples that its colour mode holds,
// and agrees with the probe on the header. The same bytes from a stream that
// cannot seek read to the same result.
#include <cstdint>
#include <cstring>
#include <span>
#include <istream>
#include <vector>

#include "files/format_table.hpp"
#include "files/limits.hpp"
#include "files/source.hpp"
#include "fuzz_support.hpp"
#include "verdanta/diagnostics.hpp"

namespace {

const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

int read_from(verdanta::detail::byte_source& source, image_basic& im) {
    return verdanta::detail::read_png(im, source, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> file;
    if (size < 8 || std::memcmp(data, signature, 8) != 0) file.assign(signature, signature + 8);
    file.insert(file.end(), data, data + size);

    image_basic im;
    const int result = read_from(*verdanta::detail::memory_source(file), im);
    fuzz::require(result == 0 || result == -1, "a read returns 0 or -1");
    fuzz::require_consistent(im);
    const auto info = verdanta::detail::probe_png(*verdanta::detail::memory_source(file), "fuzz");
    if (result == 0) {
        fuzz::require(verdanta::detail::fits_thread_ceiling(im.width, im.height), "a picture read stays under the ceiling");
        const int top = im.color_mode == 3 ? 1 << 24 : im.color_mode == 2 ? 1 << 16 : 1 << 8;
        for (int v : im.pixels) fuzz::require(v >= 0 && v < top, "a pixel read is a sample of its colour mode");
        fuzz::require(info && info->width == im.width && info->height == im.height && info->color_mode == im.color_mode,
                      "the probe describes the picture that is read");
    }

    fuzz::trickle buffer(file.data(), file.size());
    std::istream stream(&buffer);
    image_basic streamed;
    const int again = read_from(*verdanta::detail::stream_source(stream), streamed);
    fuzz::require(again == result && streamed.pixels == im.pixels, "a stream reads as the same bytes in memory do");
    return 0;
}
