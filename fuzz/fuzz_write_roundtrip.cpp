// Random small images in every colour mode through the TIFF and BMP writers
// and back through the readers. A file written from a picture of at least one
// pixel reads back as the same picture, each pixel cut to the 8, 16 or 24 bits
// that its mode keeps; a mode that a writer cannot store is refused before
// anything is written. The same picture laid out by hand as TIFF (either byte
// order, several strips stored in any order, tags in any order) reads back
// the same. All in memory: written to a stream, read from its bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"

namespace {

using fuzz::require;
using verdanta::detail::byte_order;

int cut(int v, int mode) {
    switch (mode) {
    case 1: return v & 0xff;
    case 2: return v & 0xffff;
    default: return v & 0xffffff;
    }
}

bool same_picture(const image_basic& read, const image_basic& written) {
    if (read.width != written.width || read.height != written.height || read.color_mode != written.color_mode)
        return false;
    for (std::size_t i = 0; i < written.pixels.size(); ++i)
        if (read.pixels[i] != cut(written.pixels[i], written.color_mode)) return false;
    return true;
}

image_basic random_image(FuzzedDataProvider& in) {
    const unsigned w = in.ConsumeIntegralInRange<unsigned>(0, 40);
    const unsigned h = in.ConsumeIntegralInRange<unsigned>(0, 40);
    static constexpr int modes[] = {1, 2, 3, 1, 2, 3, 0, 4, -1};
    const int mode = in.PickValueInArray(modes);
    static constexpr std::uint32_t masks[] = {0xff, 0xffff, 0xffffff, 0xffffffff, 0x80000101};
    const std::uint32_t mask = in.PickValueInArray(masks);
    std::uint32_t state = in.ConsumeIntegral<std::uint32_t>() | 1;
    image_basic im(w, h, mode);
    for (int& v : im.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = static_cast<int>(state & mask);
    }
    return im;
}

// What a writer wrote into memory, as the bytes of a file.
struct written {
    int result;
    std::string text;
    std::span<const unsigned char> bytes() const {
        return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    }
};

written write_with(int (image_basic::*writer)(std::ostream&, const std::string&) const, const image_basic& im) {
    std::ostringstream out;
    const int result = (im.*writer)(out, "<memory>");
    return {result, out.str()};
}

void tiff_round_trip(const image_basic& im) {
    const written w = write_with(&image_basic::file_write_tiff, im);
    if (im.color_mode < 1 || im.color_mode > 3) {
        require(w.result == -1 && w.text.empty(), "the TIFF writer refuses a mode it cannot store, writing nothing");
        return;
    }
    if (im.pixels.empty()) {
        require(w.result == -1 && w.text.empty(), "the TIFF writer refuses an image without pixels, writing nothing");
        return;
    }
    require(w.result == 0, "the TIFF writer writes every mode 1 to 3");
    const std::uint64_t header = im.color_mode == 3 ? 182 : 174;
    require(w.text.size() == header + im.pixels.size() * static_cast<unsigned>(im.color_mode),
            "a TIFF file is its header and one strip");

    image_basic back;
    const int read = back.file_read_tiff(w.bytes());
    fuzz::require_consistent(back);
    require(read == 0 && same_picture(back, im), "a written TIFF file reads back unchanged");
    image_basic any;
    require(any.file_read(w.bytes()) == 0 && same_picture(any, im), "file_read reads a written TIFF file unchanged");
}

void bmp_round_trip(const image_basic& im) {
    const written w = write_with(&image_basic::file_write_bitmap, im);
    if (im.color_mode != 1 && im.color_mode != 3) {
        require(w.result == -1 && w.text.empty(), "the BMP writer refuses a mode it cannot store, writing nothing");
        return;
    }
    if (im.pixels.empty()) {
        require(w.result == -1 && w.text.empty(), "the BMP writer refuses an image without pixels, writing nothing");
        return;
    }
    require(w.result == 0, "the BMP writer writes modes 1 and 3");
    const std::uint64_t row = im.color_mode == 3 ? 3ull * im.width : im.width;
    const std::uint64_t stride = (row + 3) / 4 * 4;
    require(w.text.size() == (im.color_mode == 3 ? 54u : 1078u) + stride * im.height,
            "a BMP file is its headers and padded rows");

    image_basic back;
    const int read = back.file_read_bitmap(w.bytes());
    fuzz::require_consistent(back);
    require(read == 0 && same_picture(back, im), "a written BMP file reads back unchanged");
    image_basic any;
    require(any.file_read(w.bytes()) == 0 && same_picture(any, im), "file_read reads a written BMP file unchanged");
}

// The picture as TIFF laid out by hand: the reader's other paths.
void laid_out_round_trip(const image_basic& im, FuzzedDataProvider& in) {
    if (im.color_mode < 1 || im.color_mode > 3 || im.pixels.empty()) return;
    using fuzz::tiff_entry;
    const int mode = im.color_mode;
    fuzz::tiff_file f;
    f.order = in.ConsumeBool() ? byte_order::big : byte_order::little;
    const std::uint32_t rows = in.ConsumeIntegralInRange<std::uint32_t>(1, im.height + 1);

    fuzz::bytes strip;
    for (std::uint32_t r = 0; r < im.height; ++r) {  // file row r is image row height - 1 - r
        for (std::uint32_t x = 0; x < im.width; ++x) {
            const int v = im.get(static_cast<int>(x), static_cast<int>(im.height - 1 - r));
            unsigned char b[3];
            if (mode == 2) verdanta::detail::store_u16(b, static_cast<std::uint16_t>(v), f.order);
            else verdanta::detail::store_u24_le(b, static_cast<std::uint32_t>(v));
            strip.insert(strip.end(), b, b + mode);
        }
        if ((r + 1) % rows == 0 || r + 1 == im.height) f.strips.push_back(std::exchange(strip, {}));
    }
    f.strips_reversed = in.ConsumeBool();

    const auto size_type = [&](std::uint32_t v) {
        return v < 65536 && in.ConsumeBool() ? fuzz::tiff_short : fuzz::tiff_long;
    };
    f.entries = {
        {256, size_type(im.width), {im.width}},
        {257, size_type(im.height), {im.height}},
        mode == 3 ? tiff_entry{258, fuzz::tiff_short, {8, 8, 8}} : tiff_entry{258, fuzz::tiff_short, {mode == 1 ? 8u : 16u}},
        {259, fuzz::tiff_short, {1}},
        {262, fuzz::tiff_short, {mode == 3 ? 2u : in.ConsumeIntegralInRange<std::uint32_t>(0, 1)}},
        {273, fuzz::tiff_long, {}},
        {277, fuzz::tiff_short, {mode == 3 ? 3u : 1u}},
        {278, size_type(rows), {rows}},
        {279, fuzz::tiff_long, {static_cast<std::uint32_t>(im.pixels.size()) * static_cast<std::uint32_t>(mode)}},
    };
    if (f.strips.size() == 1 && in.ConsumeBool()) f.entries.erase(f.entries.begin() + 7);  // no RowsPerStrip: one strip
    for (std::size_t i = f.entries.size(); i > 1; --i)
        std::swap(f.entries[i - 1], f.entries[in.ConsumeIntegralInRange<std::size_t>(0, i - 1)]);
    if (in.ConsumeBool()) f.next_ifd = 8;  // only noted

    const fuzz::bytes file = f.build();
    image_basic back;
    require(back.file_read(file) == 0 && same_picture(back, im), "a TIFF file laid out by hand reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const image_basic im = random_image(in);
    tiff_round_trip(im);
    bmp_round_trip(im);
    laid_out_round_trip(im, in);
    return 0;
}
