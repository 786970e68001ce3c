// Helpers for the PNG and JPEG tests: reading bytes through a codec's reader
// with captured lines, and a peer's decode (a PNM picture of 8 or 16 bits a
// sample) as an image in the library's order, bottom row first.
#pragma once

#include <gtest/gtest.h>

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

// A peer's PNM picture as an image: 16-bit grey in colour mode 2.
inline image_basic from_pnm(const bytes& b) {
    const file_test::pnm p = file_test::parse_pnm(b);
    image_basic im(static_cast<unsigned>(p.width), static_cast<unsigned>(p.height),
                   p.channels == 3 ? 3 : p.sample_bytes == 2 ? 2 : 1);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) im.set(x, y, p.pixel(x, y));
    return im;
}

// A writer's result and lines.
struct write_outcome {
    int result = 0;
    std::string out, err;
};

using writer = int (*)(const image_basic&, verdanta::detail::file_output&, const std::string&,
                       const verdanta::write_options&);

inline write_outcome write_with(writer w, const image_basic& im, const std::string& path,
                                const verdanta::write_options& options) {
    test_support::captured_streams streams;
    verdanta::detail::file_output output(path);
    const int r = w(im, output, path, options);
    return {r, streams.out(), streams.err()};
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
