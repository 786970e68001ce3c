// Helpers for the file-format tests: running a reader with captured streams,
// laying out small TIFF and BMP files field by field, running a peer program,
// and decoding the PNM pictures that peers print.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "files/byte_order.hpp"
#include "support/test_support.hpp"
#include "support/tiff_builder.hpp"
#include "verdanta/image_basic.hpp"

namespace file_test {

using test_support::bytes;

// What a reader left behind: its result, its two streams and the image.
struct outcome {
    int result = 0;
    std::string out, err;
    image_basic image;
};

// A picture that no file in the tests holds, to see whether a reader touched it.
inline image_basic sentinel() {
    image_basic im(2, 1, 2);
    im.pixels = {7, 9};
    return im;
}

inline void expect_unchanged(const image_basic& im, const std::string& what = "") {
    const image_basic s = sentinel();
    EXPECT_EQ(im.width, s.width) << what;
    EXPECT_EQ(im.height, s.height) << what;
    EXPECT_EQ(im.color_mode, s.color_mode) << what;
    EXPECT_EQ(im.pixels, s.pixels) << what;
}

using reader = int (image_basic::*)(const std::string&);

// Reads into `start`, the sentinel unless a test needs another image.
inline outcome read_with(reader r, const std::string& path, image_basic start = sentinel()) {
    outcome o;
    o.image = std::move(start);
    test_support::captured_streams streams;
    o.result = (o.image.*r)(path);
    o.out = streams.out();
    o.err = streams.err();
    return o;
}

// A reader given a file that does not exist: "<prefix>Error opening <path>"
// on standard error alone, result -1, image unchanged.
inline void expect_open_refused(reader r, const std::string& prefix, const std::string& path) {
    const outcome o = read_with(r, path);
    EXPECT_EQ(o.err, prefix + "Error opening " + path + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.result, -1);
    expect_unchanged(o.image);
}

// Runs a shell command; its standard output, and its exit status (-1 when it
// did not exit normally).
struct command_result {
    bytes out;
    int status = -1;
};

inline command_result run(const std::string& command) {
    command_result r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    unsigned char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.insert(r.out.end(), buf, buf + n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A binary PNM picture as peers print it: P5 grey of one or two bytes a
// sample (big-endian), or P6 colour of one byte a sample.
struct pnm {
    int width = 0, height = 0, channels = 0;
    bytes samples;  // top row first, channels per pixel
    int sample_bytes = 1;

    // The image pixel value at column x of image row y (row 0 at the bottom).
    int pixel(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(height - 1 - y) * width + x) * channels * sample_bytes;
        if (sample_bytes == 2) return samples[at] << 8 | samples[at + 1];
        return channels == 1 ? samples[at] : samples[at] | samples[at + 1] << 8 | samples[at + 2] << 16;
    }
};

inline pnm parse_pnm(const bytes& b) {
    pnm p;
    std::size_t i = 2;
    auto number = [&] {
        for (;;) {
            while (i < b.size() && std::isspace(b[i])) ++i;
            if (i < b.size() && b[i] == '#')
                while (i < b.size() && b[i] != '\n') ++i;
            else
                break;
        }
        int v = 0;
        while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) {
        ADD_FAILURE() << "not a binary PNM picture";
        return p;
    }
    p.channels = b[1] == '5' ? 1 : 3;
    p.width = number();
    p.height = number();
    const int max = number();
    EXPECT_LE(max, p.channels == 1 ? 65535 : 255);
    p.sample_bytes = max > 255 ? 2 : 1;
    ++i;  // the single blank after the maximum value
    p.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(std::min(i, b.size())), b.end());
    EXPECT_EQ(p.samples.size(), static_cast<std::size_t>(p.width) * p.height * p.channels * p.sample_bytes);
    return p;
}

// Every pixel of an image against a peer's picture.
inline void expect_pixels(const image_basic& im, const pnm& p, const std::string& what) {
    ASSERT_EQ(static_cast<int>(im.width), p.width) << what;
    ASSERT_EQ(static_cast<int>(im.height), p.height) << what;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) ASSERT_EQ(im.get(x, y), p.pixel(x, y)) << what << " at " << x << "," << y;
}

inline std::uint32_t le32(const bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put_le32(bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// --- TIFF files laid out entry by entry ------------------------------------

using verdanta::detail::byte_order;

enum tiff_type : std::uint16_t { SHORT = test_support::tiff_short, LONG = test_support::tiff_long, RATIONAL = test_support::tiff_rational };

// An entry as it stands in the file: count and value field written as given.
struct tiff_entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};

// A file with the directory at offset 8 and `tail` right behind it, at
// tail_at(entries.size()).
struct tiff_file {
    byte_order order = byte_order::little;
    std::vector<tiff_entry> entries;
    bytes tail;
    std::uint32_t next_ifd = 0;
};

constexpr std::uint32_t tail_at(std::size_t entries) { return static_cast<std::uint32_t>(14 + 12 * entries); }

inline bytes u16s(byte_order o, std::initializer_list<std::uint16_t> values) {
    bytes b(2 * values.size());
    std::size_t i = 0;
    for (auto v : values) verdanta::detail::store_u16(b.data() + 2 * i++, v, o);
    return b;
}

inline bytes u32s(byte_order o, std::initializer_list<std::uint32_t> values) {
    bytes b(4 * values.size());
    std::size_t i = 0;
    for (auto v : values) verdanta::detail::store_u32(b.data() + 4 * i++, v, o);
    return b;
}

// Laid out by the one TIFF builder, with every value field raw.
inline bytes build_tiff(const tiff_file& f) {
    test_support::tiff_file t;
    t.order = f.order;
    t.next_ifd = f.next_ifd;
    t.tail = f.tail;
    for (const tiff_entry& e : f.entries) t.entries.push_back({e.tag, e.type, {}, e.count, e.value});
    return t.build();
}

// --- BMP files built field by field ----------------------------------------

struct bmp_fields {
    std::int32_t width = 3, height = 2;
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t info_size = 40;
    std::optional<std::uint32_t> data_offset = std::nullopt;  // default: right after the palette
    bytes data = {1, 2, 3, 0, 4, 5, 6, 0};
};

inline bytes build_bmp(const bmp_fields& f) {
    const std::uint32_t palette = f.bits <= 8 ? 4u << f.bits : 0;
    const std::uint32_t offset = f.data_offset.value_or(14 + f.info_size + palette);
    bytes b(14 + f.info_size + palette, 0);
    b[0] = 'B';
    b[1] = 'M';
    put_le32(b, 10, offset);
    put_le32(b, 14, f.info_size);
    put_le32(b, 18, static_cast<std::uint32_t>(f.width));
    put_le32(b, 22, static_cast<std::uint32_t>(f.height));
    b[26] = 1;
    b[28] = static_cast<unsigned char>(f.bits);
    b[29] = static_cast<unsigned char>(f.bits >> 8);
    put_le32(b, 30, f.compression);
    for (std::uint32_t i = 0; i < palette / 4; ++i) b[14 + f.info_size + 4 * i] = static_cast<unsigned char>(255 - i);
    if (offset <= (1u << 20)) b.resize(offset);  // the data where the offset says; a far offset finds none
    b.insert(b.end(), f.data.begin(), f.data.end());
    put_le32(b, 2, static_cast<std::uint32_t>(b.size()));
    return b;
}

}  // namespace file_test
