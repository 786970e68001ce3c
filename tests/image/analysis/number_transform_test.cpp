#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "analysis/number_transform.hpp"
#include "core/accel.hpp"

namespace {

using verdanta::detail::dot_window;
using i64 = std::int64_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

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

// The kernels of every level that this processor runs, the baseline among
// them, against plain arithmetic modulo the prime on random blocks: lengths
// around the 16-lane steps, strides and factor steps as the stages use
// them, values up to p - 1, and transposes of whole and ragged squares.
TEST(NumberTransform, KernelsOfEveryLevelAgreeWithPlainArithmetic) {
    using namespace verdanta::detail;
    constexpr u64 p = transform_prime;
    std::mt19937 rng(19);
    const auto below_p = [&] { return static_cast<u32>(rng() % 8 == 0 ? p - 1 - rng() % 2 : rng() % p); };
    const auto block = [&](std::size_t n) {
        std::vector<u32> v(n);
        for (u32& x : v) x = below_p();
        return v;
    };
    // Factors w with their Shoup quotients floor(w 2^32 / p), as the stages read them.
    std::vector<u32> w = block(64), w_shoup(64);
    w[0] = 1, w[1] = static_cast<u32>(p - 1);
    for (std::size_t i = 0; i < w.size(); ++i) w_shoup[i] = static_cast<u32>((u64{w[i]} << 32) / p);

    std::vector<cpu_level> levels{cpu_level::baseline};
    for (const cpu_level l : {cpu_level::avx2, cpu_level::avx512})
        if (l <= widest_cpu_level() && kernels_at<number_transform_loops>(l) != nullptr) levels.push_back(l);
    for (const cpu_level level : levels) {
        const number_transform_loops& k = *kernels_at<number_transform_loops>(level);
        SCOPED_TRACE(cpu_level_name(level));
        for (const i64 n : {1, 7, 15, 16, 17, 32, 33, 100}) {
            const i64 pairs = 3, stride = n + 5, step = 7;
            SCOPED_TRACE(testing::Message() << n << " values a row");
            const std::vector<u32> x0 = block(static_cast<std::size_t>(pairs * stride)), y0 = block(x0.size());
            std::vector<u32> x = x0, y = y0;
            k.forward_pairs(x.data(), y.data(), pairs, stride, n, w.data(), w_shoup.data(), step);
            for (i64 j = 0; j < pairs; ++j)
                for (i64 i = 0; i < stride; ++i) {
                    const std::size_t at = static_cast<std::size_t>(j * stride + i);
                    const bool row = i < n;  // past the row, nothing is touched
                    ASSERT_EQ(x[at], row ? (u64{x0[at]} + y0[at]) % p : x0[at]) << "row " << j << ", value " << i;
                    ASSERT_EQ(y[at], row ? (u64{x0[at]} + p - y0[at]) * w[j * step] % p : y0[at]) << "row " << j << ", value " << i;
                }
            x = x0, y = y0;
            k.back_pairs(x.data(), y.data(), pairs, stride, n, w.data(), w_shoup.data(), step);
            for (i64 j = 0; j < pairs; ++j)
                for (i64 i = 0; i < stride; ++i) {
                    const std::size_t at = static_cast<std::size_t>(j * stride + i);
                    const u64 t = u64{w[j * step]} * y0[at] % p;
                    const bool row = i < n;
                    ASSERT_EQ(x[at], row ? (x0[at] + t) % p : x0[at]) << "row " << j << ", value " << i;
                    ASSERT_EQ(y[at], row ? (x0[at] + p - t) % p : y0[at]) << "row " << j << ", value " << i;
                }
            // sum += a b / 2^32: the plain side multiplies back by 2^32.
            const std::vector<u32> sum0 = block(static_cast<std::size_t>(n)), a = block(sum0.size()), b = block(sum0.size());
            std::vector<u32> sum = sum0;
            k.multiply_add(sum.data(), a.data(), b.data(), n);
            for (std::size_t i = 0; i < sum.size(); ++i)
                ASSERT_EQ((u64{sum[i]} + p - sum0[i]) % p * ((u64{1} << 32) % p) % p, u64{a[i]} * b[i] % p) << "value " << i;
        }
        for (const auto& [rows, columns] : {std::pair<i64, i64>{16, 16}, {1, 40}, {33, 17}, {48, 64}}) {
            const i64 from_stride = columns + 3, to_stride = rows + 2;
            const std::vector<u32> from = block(static_cast<std::size_t>(rows * from_stride));
            std::vector<u32> to(static_cast<std::size_t>(columns * to_stride), 7);
            k.transpose(from.data(), from_stride, rows, columns, to.data(), to_stride);
            for (i64 c = 0; c < columns; ++c)
                for (i64 r = 0; r < to_stride; ++r)
                    ASSERT_EQ(to[c * to_stride + r], r < rows ? from[r * from_stride + c] : 7u)
                        << rows << " x " << columns << ", row " << r << ", column " << c;
        }
    }
}

}  // namespace
