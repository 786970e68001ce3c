// Helpers for the PNG and JPEG tests: reading bytes through a codec's reader
// with captured lines, and a peer's decode (a PNM picture of 8 or 16 bits a
// sample) as an image in the library's order, bottom row first.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "files/format_table.hpp"
#include "files/source.hpp"
#include "image/files/file_test_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"

namespace codec_test {

using file_test::bytes;
using file_test::outcome;

using reader = int (*)(image_basic&, verdanta::detail::byte_source&, const std::string&);

// Reads the bytes from memory into the sentinel (or `start`), as `name`.
inline outcome read_bytes_with(reader r, const bytes& data, const std::string& name = "pic",
                               image_basic start = file_test::sentinel()) {
    outcome o;
    o.image = std::move(start);
    test_support::captured_streams streams;
    o.result = r(o.image, *verdanta::detail::memory_source(data), name);
    o.out = streams.out();
    o.err = streams.err();
    return o;
}

// A picture as a PNM file (P5 or P6, maximum value up to 65535) gives it,
// with the library's pixel values: grey as stored, colour as red | green << 8
// | blue << 16; 16-bit grey gives colour mode 2.
inline image_basic from_pnm(const bytes& b) {
    image_basic im;
    std::size_t i = 2;
    auto number = [&] {
        for (;;) {
            while (i < b.size() && std::isspace(b[i])) ++i;
            if (i < b.size() && b[i] == '#')
                while (i < b.size() && b[i] != '\n') ++i;
            else
                break;
        }
        unsigned v = 0;
        while (i < b.size() && std::isdigit(b[i])) v = v * 10 + (b[i++] - '0');
        return v;
    };
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) {
        ADD_FAILURE() << "not a binary PNM picture";
        return im;
    }
    const unsigned channels = b[1] == '5' ? 1 : 3;
    const unsigned w = number(), h = number(), max = number();
    ++i;
    const unsigned sample_bytes = max > 255 ? 2 : 1;
    if (b.size() - std::min(i, b.size()) != std::size_t{w} * h * channels * sample_bytes) {
        ADD_FAILURE() << "PNM picture of the wrong length";
        return im;
    }
    im.initialize(w, h, channels == 3 ? 3 : sample_bytes == 2 ? 2 : 1);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            int v = 0;
            for (unsigned c = 0; c < channels; ++c) {
                const std::size_t at = i + ((std::size_t{y} * w + x) * channels + c) * sample_bytes;
                const int s = sample_bytes == 2 ? b[at] << 8 | b[at + 1] : b[at];
                v |= s << (8 * c);
            }
            im.set(static_cast<int>(x), static_cast<int>(h - 1 - y), v);
        }
    return im;
}

// The number of pixels that differ (ImageMagick's AE), after the sizes agree.
inline void expect_same_picture(const image_basic& ours, const image_basic& peer, const std::string& what) {
    ASSERT_EQ(ours.width, peer.width) << what;
    ASSERT_EQ(ours.height, peer.height) << what;
    EXPECT_EQ(ours.color_mode, peer.color_mode) << what;
    std::size_t differ = 0, first = 0;
    for (std::size_t k = ours.pixels.size(); k-- > 0;)
        if (ours.pixels[k] != peer.pixels[k]) ++differ, first = k;
    EXPECT_EQ(differ, 0u) << what << ": first at pixel " << first << ", ours " << std::hex << ours.pixels[first]
                          << ", the peer's " << peer.pixels[first];
}

// A peer command's standard output, which must succeed.
inline bytes peer(const std::string& command) {
    const file_test::command_result r = file_test::run(command);
    EXPECT_EQ(r.status, 0) << command;
    return r.out;
}

}  // namespace codec_test
