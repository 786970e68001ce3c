// Views of caller memory: each sample read through a view equals the array
// element that a plain index computation names, for every sample type,
// channel count, stride sign and sub-rectangle; the shapes that cannot be a
// view are refused; image_basic's view scans in its own row order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"

namespace {

using verdanta::image_view;
using verdanta::sample_type;
using verdanta::writable_image_view;

// The value a pattern puts at sample (x, y, c): distinct within every type's range.
std::int32_t pattern(std::uint32_t x, std::uint32_t y, int c, sample_type t) {
    const std::int32_t v = static_cast<std::int32_t>(x * 7 + y * 131 + static_cast<std::uint32_t>(c) * 29 + 3);
    return t == sample_type::u8 ? v & 0xff : t == sample_type::u16 ? (v * 251) & 0xffff : -v * 100003;
}

TEST(ImageView, SamplesAtEveryTypeStrideAndSubRectangle) {
    struct shape {
        sample_type type;
        int channels;
        std::ptrdiff_t padding;  // bytes after each row, odd ones included
        bool downward;           // rows stored bottom to top: a negative stride
    };
    const shape shapes[] = {
        {sample_type::u8, 1, 0, false},  {sample_type::u8, 3, 1, true},  {sample_type::u16, 1, 3, false},
        {sample_type::u16, 3, 0, true},  {sample_type::i32, 1, 5, true}, {sample_type::i32, 3, 0, false},
    };
    const std::uint32_t w = 9, h = 5;
    for (const shape& s : shapes) {
        SCOPED_TRACE(::testing::Message() << "type " << int(s.type) << " channels " << s.channels << " padding "
                                          << s.padding << (s.downward ? " downward" : " upward"));
        const std::size_t sb = verdanta::sample_bytes(s.type);
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(w * sb * static_cast<std::size_t>(s.channels));
        const std::ptrdiff_t step = row + s.padding;
        std::vector<unsigned char> memory(static_cast<std::size_t>(step) * h + 1, 0xEE);
        // Odd start: samples unaligned for their type, as numpy slices can leave them.
        unsigned char* base = memory.data() + 1;
        unsigned char* row0 = s.downward ? base + (h - 1) * step : base;
        const std::ptrdiff_t stride = s.downward ? -step : step;
        const writable_image_view v(row0, w, h, stride, s.type, s.channels);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < s.channels; ++c) v.set_sample(x, y, c, pattern(x, y, c, s.type));
        // The oracle: the bytes at the plain address, in the machine's order.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < s.channels; ++c) {
                    const unsigned char* at = row0 + static_cast<std::ptrdiff_t>(y) * stride +
                                              (x * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(c)) * sb;
                    std::int32_t stored = 0;
                    if (sb == 1) stored = *at;
                    if (sb == 2) { std::uint16_t u; std::memcpy(&u, at, 2); stored = u; }
                    if (sb == 4) std::memcpy(&stored, at, 4);
                    ASSERT_EQ(stored, pattern(x, y, c, s.type)) << x << "," << y << "," << c;
                }
        // Padding bytes are never written.
        if (s.padding > 0) {
            EXPECT_EQ(base[row], 0xEE);
        }

        const image_view r = v;  // read-only from writable
        EXPECT_EQ(r.pixel_bytes(), sb * static_cast<std::size_t>(s.channels));
        EXPECT_EQ(r.contiguous(), s.padding == 0 && !s.downward);
        const image_view part = r.sub(2, 1, 4, 3);
        const image_view flipped = r.flipped();
        EXPECT_EQ(flipped.stride(), -stride);
        for (std::uint32_t y = 0; y < 3; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                for (int c = 0; c < s.channels; ++c) EXPECT_EQ(part.sample(x, y, c), pattern(x + 2, y + 1, c, s.type));
        for (std::uint32_t y = 0; y < h; ++y)
            for (int c = 0; c < s.channels; ++c) EXPECT_EQ(flipped.sample(3, y, c), pattern(3, h - 1 - y, c, s.type));
        // A sub-rectangle of the flipped view: its row 1 is flipped row 2, the old row h - 3.
        EXPECT_EQ(flipped.sub(1, 1, 2, 2).sample(1, 1, 0), pattern(2, h - 3, 0, s.type));
    }
}

TEST(ImageView, ShapesThatCannotBeAViewAreRefused) {
    unsigned char bytes[64] = {};
    EXPECT_THROW(image_view(bytes, 4, 2, 4, sample_type::u8, 2), std::invalid_argument);
    EXPECT_THROW(image_view(bytes, 4, 2, 3, sample_type::u8, 1), std::invalid_argument);    // rows overlap
    EXPECT_THROW(image_view(bytes, 4, 2, -7, sample_type::u16, 1), std::invalid_argument);  // likewise downward
    EXPECT_THROW(image_view(nullptr, 1, 1, 1), std::invalid_argument);
    EXPECT_NO_THROW(image_view(bytes, 4, 1, 0, sample_type::u8, 1));  // one row needs no stride
    EXPECT_NO_THROW(image_view(nullptr, 0, 5, 0));
    const image_view v(bytes, 4, 3, 4);
    EXPECT_THROW(v.sub(3, 0, 2, 1), std::out_of_range);
    EXPECT_THROW(v.sub(0, 2, 1, 2), std::out_of_range);
    EXPECT_THROW(v.sub(5, 0, 0, 0), std::out_of_range);
    EXPECT_NO_THROW(v.sub(4, 3, 0, 0));
    EXPECT_TRUE(v.sub(4, 3, 0, 0).empty());
}

TEST(ImageView, ImageBasicScansInItsOwnRowOrder) {
    image_basic im(3, 2, 3);
    im.set(0, 0, 0x010203);
    im.set(2, 1, 0x0a0b0c);
    const image_basic& ci = im;
    const image_view v = verdanta::view_of(ci);
    EXPECT_EQ(v.type(), sample_type::i32);
    EXPECT_EQ(v.channels(), 1);
    EXPECT_EQ(v.width(), 3u);
    EXPECT_EQ(v.height(), 2u);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(v.sample(x, y), im.get(static_cast<int>(x), static_cast<int>(y)));
    verdanta::view_of(im).set_sample(1, 0, 0, -5);
    EXPECT_EQ(im.get(1, 0), -5);
    EXPECT_EQ(v.row_as<std::int32_t>(1)[2], 0x0a0b0c);

    const std::uint16_t grey[6] = {1, 2, 3, 4, 5, 65535};
    const image_view g = verdanta::view_of(grey, 3, 2);
    EXPECT_EQ(g.type(), sample_type::u16);
    EXPECT_EQ(g.stride(), 6);
    EXPECT_EQ(g.sample(2, 1), 65535);
}

}  // namespace
