#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/number_transform.hpp"

namespace {

using verdanta::detail::dot_window;
using i64 = std::int64_t;

// The sums of products place by place, as the definition reads.
std::vector<std::int32_t> direct(const dot_window& d) {
    std::vector<std::int32_t> out;
    for (i64 sy = 0; sy < d.rows; ++sy)
        for (i64 sx = 0; sx < d.columns; ++sx) {
            i64 sum = 0;
            for (i64 i = 0; i < d.h; ++i)
                for (i64 j = 0; j < d.w; ++j) sum += i64{d.a[i * d.a_stride + j]} * d.b[(i + sy) * d.b_stride + j + sx];
            out.push_back(static_cast<std::int32_t>(sum));
        }
    return out;
}

// Areas and windows of every shape the cut into tiles meets: one place, one
// row or column of places, a single tile, many tiles with ragged last ones,
// sides that are not powers of two, a single tile large enough that its two
// transforms and the inverse's columns are shared between threads, and
// values at both ends of the range (whose sums come nearest the prime's
// half). Each at 1 and 3 threads.
TEST(NumberTransform, SumsEqualTheDirectSums) {
    struct shape {
        i64 w, h, columns, rows;
    };
    const shape shapes[] = {{1, 1, 1, 1},   {5, 3, 1, 1},    {1, 1, 9, 4},     {7, 1, 33, 1},  {1, 9, 1, 17},
                            {64, 64, 129, 129}, {128, 128, 33, 33}, {100, 37, 21, 50}, {200, 150, 3, 2}, {31, 90, 65, 7},
                            {8, 8, 505, 505}};
    std::mt19937 rng(7);
    for (const shape& s : shapes)
        for (const int fill : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << s.w << " x " << s.h << ", " << s.columns << " x " << s.rows
                                            << " places, fill " << fill);
            const i64 a_stride = s.w + 3, b_stride = s.w + s.columns + 4;
            std::vector<std::int16_t> a(static_cast<std::size_t>(a_stride * s.h)),
                b(static_cast<std::size_t>(b_stride * (s.h + s.rows - 1)));
            for (std::int16_t& v : a) v = fill == 0 ? static_cast<std::int16_t>(rng() % 256) - 128 : fill == 1 ? -128 : 127;
            for (std::int16_t& v : b) v = fill == 0 ? static_cast<std::int16_t>(rng() % 256) - 128 : -128;
            const dot_window d{a.data(), a_stride, s.w, s.h, b.data(), b_stride, s.columns, s.rows};
            const std::vector<std::int32_t> want = direct(d);
            for (const unsigned threads : {1u, 3u}) {
                std::vector<std::int32_t> got;
                ASSERT_TRUE(verdanta::detail::transform_dots(d, got, threads));
                EXPECT_EQ(got, want) << threads << " threads";
            }
            EXPECT_GT(verdanta::detail::transform_work(s.w, s.h, s.columns, s.rows), 0);
        }
}

// A sum that could reach half the prime is refused, not read back wrong:
// 240 x 256 values of -128 against -128 sum to 2^30 > p / 2.
TEST(NumberTransform, RefusesSumsThatCouldWrap) {
    const i64 w = 240, h = 256;
    std::vector<std::int16_t> a(static_cast<std::size_t>(w * h), -128), b(static_cast<std::size_t>((w + 1) * (h + 1)), -128);
    std::vector<std::int32_t> out;
    EXPECT_FALSE(verdanta::detail::transform_dots({a.data(), w, w, h, b.data(), w + 1, 2, 2}, out, 1));
    EXPECT_TRUE(out.empty());
    // Fewer rows keep every sum within reach.
    EXPECT_TRUE(verdanta::detail::transform_dots({a.data(), w, w, 200, b.data(), w + 1, 2, 2}, out, 1));
    EXPECT_EQ(out[0], 128 * 128 * w * 200);
}

}  // namespace
