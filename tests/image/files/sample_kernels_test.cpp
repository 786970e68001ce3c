// The widening and narrowing kernels of every CPU level that this processor
// runs against a plain reading of each layout, one pixel at a time through
// the byte-order helpers: every run length around the vector widths, at every
// alignment of source and destination, with values whose high bits must be
// cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/accel.hpp"
#include "files/byte_order.hpp"
#include "files/sample_kernels.hpp"

namespace {

using verdanta::detail::byte_order;
using verdanta::detail::sample_kernels;
using verdanta::detail::sample_layout;

struct layout_case {
    const char* name;
    sample_layout layout;
    void (*sample_kernels::*widen)(const unsigned char*, std::size_t, int*);
    void (*sample_kernels::*narrow)(const int*, std::size_t, unsigned char*);
};

const layout_case layouts[] = {
    {"u8", sample_layout::u8, &sample_kernels::widen_u8, &sample_kernels::narrow_u8},
    {"u16_le", sample_layout::u16_le, &sample_kernels::widen_u16_le, &sample_kernels::narrow_u16_le},
    {"u16_be", sample_layout::u16_be, &sample_kernels::widen_u16_be, &sample_kernels::narrow_u16_be},
    {"rgb", sample_layout::rgb, &sample_kernels::widen_rgb, &sample_kernels::narrow_rgb},
    {"bgr", sample_layout::bgr, &sample_kernels::widen_bgr, &sample_kernels::narrow_bgr},
};

// The pixel that the stored bytes at p stand for.
int plain_pixel(sample_layout l, const unsigned char* p) {
    using namespace verdanta::detail;
    switch (l) {
    case sample_layout::u8: return p[0];
    case sample_layout::u16_le: return load_u16(p, byte_order::little);
    case sample_layout::u16_be: return load_u16(p, byte_order::big);
    case sample_layout::rgb: return static_cast<int>(load_u24_le(p));
    case sample_layout::bgr: return static_cast<int>(load_u24_be(p));
    }
    return 0;
}

// The bytes that store pixel v.
void plain_store(sample_layout l, int v, unsigned char* p) {
    using namespace verdanta::detail;
    const auto u = static_cast<std::uint32_t>(v);
    switch (l) {
    case sample_layout::u8: p[0] = static_cast<unsigned char>(u); break;
    case sample_layout::u16_le: store_u16(p, static_cast<std::uint16_t>(u), byte_order::little); break;
    case sample_layout::u16_be: store_u16(p, static_cast<std::uint16_t>(u), byte_order::big); break;
    case sample_layout::rgb: store_u24_le(p, u); break;
    case sample_layout::bgr: store_u24_be(p, u); break;
    }
}

void expect_plain(const sample_kernels& k) {
    std::uint32_t seed = 99;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const layout_case& c : layouts) {
        const std::size_t b = verdanta::detail::bytes_per_pixel(c.layout);
        for (std::size_t n = 0; n <= 140; n += n < 70 ? 1 : 7) {
            for (std::size_t shift = 0; shift < 4; ++shift) {
                const std::string what = std::string(c.name) + " n=" + std::to_string(n) + " shift=" +
                                         std::to_string(shift);
                // Guard entries around each run show writes past its end.
                std::vector<unsigned char> stored(n * b + 8);
                for (auto& v : stored) v = static_cast<unsigned char>(next() >> 24);
                std::vector<int> wide(n + 8, -7);
                (k.*c.widen)(stored.data() + shift, n, wide.data() + shift);
                for (std::size_t i = 0; i < wide.size(); ++i) {
                    const int want = i >= shift && i < shift + n ? plain_pixel(c.layout, stored.data() + shift + (i - shift) * b)
                                                                  : -7;
                    ASSERT_EQ(wide[i], want) << what << " widen at " << i;
                }

                std::vector<int> pixels(n + 4);
                for (auto& v : pixels) v = static_cast<int>(next());
                std::vector<unsigned char> out(n * b + 8, 0xEE), want(n * b + 8, 0xEE);
                (k.*c.narrow)(pixels.data() + shift % 2, n, out.data() + shift);
                for (std::size_t i = 0; i < n; ++i) plain_store(c.layout, pixels[shift % 2 + i], want.data() + shift + i * b);
                ASSERT_EQ(out, want) << what << " narrow";
            }
        }
    }
}

TEST(SampleKernels, EveryLevelMatchesAPlainReadingAtEveryLengthAndAlignment) {
    using verdanta::detail::cpu_level;
    for (const cpu_level level : {cpu_level::baseline, cpu_level::avx2, cpu_level::avx512}) {
        const sample_kernels* table = verdanta::detail::kernels_at<sample_kernels>(level);
        if (level > verdanta::detail::widest_cpu_level() || !table) continue;
        SCOPED_TRACE(verdanta::detail::cpu_level_name(level));
        expect_plain(*table);
    }
}

// The typed readers' kernels: 16-bit samples with their bytes swapped, and
// three-byte pixels with the first and last byte swapped, against a byte by
// byte reading, in place of nothing else (guards around the run stay).
void expect_plain_swaps(const sample_kernels& k) {
    std::uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const struct {
        const char* name;
        void (*sample_kernels::*swap)(const unsigned char*, std::size_t, unsigned char*);
        std::size_t bytes;     // of one unit
        std::size_t first, last;  // the two bytes of a unit that trade places
    } swaps[] = {{"swap_u16", &sample_kernels::swap_u16, 2, 0, 1}, {"swap_rb", &sample_kernels::swap_rb, 3, 0, 2}};
    for (const auto& c : swaps)
        for (std::size_t n = 0; n <= 140; n += n < 70 ? 1 : 7)
            for (std::size_t shift = 0; shift < 4; ++shift) {
                std::vector<unsigned char> in(n * c.bytes + 8), out(n * c.bytes + 8, 0xEE);
                for (auto& v : in) v = static_cast<unsigned char>(next() >> 24);
                std::vector<unsigned char> want = out;
                for (std::size_t i = 0; i < n; ++i)
                    for (std::size_t j = 0; j < c.bytes; ++j) {
                        const std::size_t from = j == c.first ? c.last : j == c.last ? c.first : j;
                        want[shift + i * c.bytes + j] = in[(shift + 1) % 4 + i * c.bytes + from];
                    }
                (k.*c.swap)(in.data() + (shift + 1) % 4, n, out.data() + shift);
                ASSERT_EQ(out, want) << c.name << " n=" << n << " shift=" << shift;
            }
}

TEST(SampleKernels, SwapsOfEveryLevelMatchAPlainReading) {
    using verdanta::detail::cpu_level;
    for (const cpu_level level : {cpu_level::baseline, cpu_level::avx2, cpu_level::avx512}) {
        const sample_kernels* table = verdanta::detail::kernels_at<sample_kernels>(level);
        if (level > verdanta::detail::widest_cpu_level() || !table) continue;
        SCOPED_TRACE(verdanta::detail::cpu_level_name(level));
        expect_plain_swaps(*table);
    }
}

}  // namespace
