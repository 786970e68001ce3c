// The CPU levels: which one runs, and that every level this processor can run
// computes exactly what the baseline level computes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "analysis/correlation_loops.hpp"
#include "core/accel.hpp"
#include "core/pixel_loops.hpp"

namespace {

using namespace verdanta::detail;

// An unset or empty request gives the widest level, and a request above the processor's is cut
// down to it: "avx512" where avx2 is widest gives avx2. Names must match exactly, so "AVX2", "avx2
// " and "x86-64-v3" fall back to the baseline, not to the widest.
TEST(CpuLevel, ChoiceFollowsTheEnvironmentButNeverExceedsTheProcessor) {
    constexpr cpu_level b = cpu_level::baseline, v3 = cpu_level::avx2, v4 = cpu_level::avx512;
    struct row {
        const char* asked;
        cpu_level widest, want;
    } rows[] = {
        {nullptr, v4, v4},   {"", v3, v3},          {"baseline", v4, b}, {"avx2", v4, v3},
        {"avx2", b, b},      {"avx512", v3, v3},    {"avx512", v4, v4},  {"AVX2", v4, b},
        {"x86-64-v3", v4, b}, {"avx2 ", v4, b},
    };
    for (const row& r : rows)
        EXPECT_EQ(choose_cpu_level(r.asked, r.widest), r.want) << (r.asked ? r.asked : "(unset)");

    // This process runs what its environment asks for; the reruns under
    // VERDANTA_CPU=baseline rely on it.
    EXPECT_EQ(active_cpu_level(), choose_cpu_level(std::getenv("VERDANTA_CPU"), widest_cpu_level()));
    // The tests below dereference the baseline's table without a check, so it must exist.
    EXPECT_NE(kernels_at<pixel_loops>(cpu_level::baseline), nullptr);
}

// The levels above the baseline that this processor can run.
std::vector<cpu_level> wider_levels() {
    std::vector<cpu_level> out;
    // Relies on the enumerators rising from baseline through avx2 to avx512. The list is empty
    // where only the baseline runs.
    for (cpu_level l : {cpu_level::avx2, cpu_level::avx512})
        if (l <= widest_cpu_level()) out.push_back(l);
    return out;
}

// Lengths around every vector width, and starts off any alignment.
constexpr std::size_t lengths[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 1001};

// Both bounds are inclusive. A run of n starts at data() + 1, so one element on either side lies
// outside it, and a write just past an end shows when whole vectors are compared. Even with n 0
// there are two elements to index.
std::vector<int> random_ints(std::mt19937& rng, std::size_t n, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int> v(n + 2);  // one before the run, one spare
    for (int& x : v) x = d(rng);
    return v;
}

TEST(CpuLevel, PixelLoopsAgreeWithTheBaselineBitForBit) {
    if (wider_levels().empty()) GTEST_SKIP() << "this processor runs the baseline only";
    const pixel_loops& base = *kernels_at<pixel_loops>(cpu_level::baseline);
    std::mt19937 rng(15);
    // Value ranges: bytes, 16-bit, and the whole int range.
    const int ranges[][2] = {{0, 255}, {0, 65535}, {INT32_MIN, INT32_MAX}};
    for (const cpu_level level : wider_levels()) {
        const pixel_loops& wide = *kernels_at<pixel_loops>(level);
        SCOPED_TRACE(cpu_level_name(level));
        for (const std::size_t n : lengths)
            for (const auto& range : ranges) {
                SCOPED_TRACE(testing::Message() << "n " << n << " range " << range[0] << ".." << range[1]);
                const std::vector<int> in = random_ints(rng, n, range[0], range[1]);
                // Offset 1: off the vector alignment of the allocation.
                const auto both = [&](auto run) {
                    // Loops may write in place, so each level gets its own copy of the same input.
                    // Loops whose result is only in the pixels return 0 through the comma, which
                    // leaves the comparison of the copies to judge them.
                    std::vector<int> a = in, b = in;
                    const auto ra = run(base, a.data() + 1), rb = run(wide, b.data() + 1);
                    EXPECT_EQ(ra, rb);
                    EXPECT_EQ(a, b);
                };
                // Halving keeps low within 2^30 of zero, so adding at most 2^26 can't overflow,
                // and the + 1 keeps high above low. With in[0] 200 and in[n / 2] 50, low is 100
                // and high 151.
                const int low = in[0] / 2, high = low + (in[n / 2] & 0x3FFFFFF) + 1;
                // From n 1 up this index falls inside the run, so pick equals at least one pixel
                // there. With n 3 it is in[2], the run being in[1] to in[3].
                const int pick = in[n / 3 + 1];
                both([&](const pixel_loops& t, int* p) { return t.convert(p, n), 0; });
                both([&](const pixel_loops& t, int* p) { return t.scale_255(p, n, low, high), 0; });
                both([&](const pixel_loops& t, int* p) { return t.scale_65535(p, n, low, high), 0; });
                // These bounds span 4294967290, and those of the next call 2147483651, just past
                // INT32_MAX: either difference would overflow if taken in int.
                both([&](const pixel_loops& t, int* p) { return t.scale_wide(p, n, INT32_MIN + 5, INT32_MAX, 255.0), 0; });
                both([&](const pixel_loops& t, int* p) { return t.scale_wide(p, n, -7, INT32_MAX - 3, 65535.0), 0; });
                both([&](const pixel_loops& t, int* p) { return t.transpose(p, n, pick, -pick); });
                both([&](const pixel_loops& t, int* p) { return t.threshold(p, p, n, pick, 9, -9), 0; });
                both([&](const pixel_loops& t, int* p) { return t.max(p, n, INT32_MIN); });
                both([&](const pixel_loops& t, int* p) { return t.min(p, n, INT32_MAX); });
                both([&](const pixel_loops& t, int* p) { return t.count(p, n, pick); });
                both([&](const pixel_loops& t, int* p) {
                    const row_hits h = t.hits(p, static_cast<std::uint32_t>(n), pick);
                    // Packs both results into one value to compare: count 3 and column_sum 12
                    // become 3 * 2^32 + 12. The shift binds tighter than the |, so no parentheses
                    // are needed.
                    return std::int64_t{h.count} << 32 | h.column_sum;
                });
            }
        // The transformed copy's sampling: a rotation about the middle of a
        // source of 40 x 30, over columns that stay inside it.
        const std::vector<int> src = random_ints(rng, 40 * 30, INT32_MIN, INT32_MAX);
        const double m[6] = {0.8660254037844387, -0.5, 12.25, 0.5, 0.8660254037844387, 3.75};
        for (int y = 0; y < 10; ++y) {
            // Both rows start filled with 7, so elements that neither level writes compare equal
            // and a stray write by one of them shows.
            std::vector<int> a(24, 7), b(24, 7);
            const double ym1 = y * m[1] + 5.0, ym4 = y * m[4];
            base.sample(a.data(), 1, 23, src.data(), 40, m, ym1, ym4);
            wide.sample(b.data(), 1, 23, src.data(), 40, m, ym1, ym4);
            EXPECT_EQ(a, b) << "row " << y;
        }
    }
}

TEST(CpuLevel, CorrelationLanesAgreeWithTheBaselineBitForBit) {
    if (wider_levels().empty()) GTEST_SKIP() << "this processor runs the baseline only";
    const correlation_loops& base = *kernels_at<correlation_loops>(cpu_level::baseline);
    std::mt19937 rng(16);
    const std::vector<int> a = random_ints(rng, 50 * 40, 0, 65535), b = random_ints(rng, 80 * 40, -300, 70000);
    std::vector<double> mb(32);
    for (double& m : mb) m = static_cast<int>(rng() % 140000) / 4.0 - 300.0;
    for (const cpu_level level : wider_levels()) {
        const correlation_loops& wide = *kernels_at<correlation_loops>(level);
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {17, 5}, {40, 33}}) {
            // The three sums of a single place.
            double one[2][3];
            base.one(a.data() + 3, 50, 1234.5, b.data() + 5, 80, w, h, mb[0], &one[0][0], &one[0][1], &one[0][2]);
            wide.one(a.data() + 3, 50, 1234.5, b.data() + 5, 80, w, h, mb[0], &one[1][0], &one[1][1], &one[1][2]);
            // EXPECT_EQ allows doubles no tolerance. Floating-point sums depend on the order of
            // the additions, so a level that adds in another order can fail here even if its
            // result is as accurate.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(one[0][k], one[1][k]) << cpu_level_name(level) << ", " << w << " x " << h;
            for (int size = 0; size < 4; ++size) {
                double bb[2][32], ab[2][32];
                const correlation_loops* t[2] = {&base, &wide};
                for (int k = 0; k < 2; ++k)
                    t[k]->lanes[size](a.data() + 3, 50, 1234.5, b.data() + 5, 80, w, h, mb.data(), bb[k], ab[k]);
                // size 0 to 3 selects 4, 8, 16 or 32 lanes. Only that many entries are compared,
                // as bb and ab start uninitialised.
                for (int l = 0; l < (4 << size); ++l) {
                    SCOPED_TRACE(testing::Message() << cpu_level_name(level) << " lane " << l << " of " << (4 << size)
                                                    << ", " << w << " x " << h);
                    EXPECT_EQ(bb[0][l], bb[1][l]);
                    EXPECT_EQ(ab[0][l], ab[1][l]);
                }
            }
        }
    }
}

// The exact integer sums of products at every level against plain sums:
// rows shorter than, equal to and longer than each level's vector, and the
// extreme values whose sums come nearest the 32-bit limit.
TEST(CpuLevel, CorrelationDotsAreExactAtEveryLevel) {
    std::mt19937 rng(17);
    std::vector<cpu_level> levels = wider_levels();
    // The reference here is a plain sum, so the baseline is tested too and nothing is skipped
    // where no wider level runs.
    levels.push_back(cpu_level::baseline);
    for (const int fill : {0, -128, 127}) {
        // Fill 0 means random values from -128 to 127; otherwise a is constant and b is -128
        // throughout. At 362 x 362 with both at -128 the sum is 131044 * 16384 = 2147024896, just
        // under 2147483647; 363 x 363 would pass it.
        for (const auto& [w, h] : {std::pair{1, 1}, {5, 3}, {15, 2}, {16, 4}, {17, 3}, {31, 2}, {32, 5}, {33, 4},
                                   {100, 7}, {362, 362}}) {
            const std::int64_t as = w + 48, bs = w + 60;
            std::vector<std::int16_t> a(static_cast<std::size_t>(h * as + 64)), b(static_cast<std::size_t>(h * bs + 64));
            for (std::int16_t& v : a) v = fill ? static_cast<std::int16_t>(fill) : static_cast<std::int16_t>(rng() % 256 - 128);
            for (std::int16_t& v : b) v = fill ? static_cast<std::int16_t>(-128) : static_cast<std::int16_t>(rng() % 256 - 128);
            std::int32_t want[dot_places];
            for (int k = 0; k < dot_places; ++k) {
                std::int64_t sum = 0;
                for (int i = 0; i < h; ++i)
                    for (int j = 0; j < w; ++j) sum += std::int64_t{a[i * as + j]} * b[i * bs + j + k];
                want[k] = static_cast<std::int32_t>(sum);
                // Stops the test if a case itself outgrows 32 bits, so that a truncated sum never
                // serves as the reference.
                ASSERT_EQ(want[k], sum);
            }
            for (const cpu_level level : levels) {
                std::int32_t got[dot_places];
                kernels_at<correlation_loops>(level)->dots(a.data(), as, b.data(), bs, w, h, got);
                for (int k = 0; k < dot_places; ++k)
                    EXPECT_EQ(got[k], want[k]) << cpu_level_name(level) << ", " << w << " x " << h << ", place " << k;
            }
        }
    }
}

}  // namespace
