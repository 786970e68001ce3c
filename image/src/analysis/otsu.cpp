// Otsu's threshold from one exact histogram. The split after value t has
// between-class variance proportional to (N S1 - n1 S)² / (n1 n2), with n1,
// S1 the count and value sum at or below t, n2 the count above and N, S the
// totals. The candidates are compared exactly, as fractions of integers, so
// the first of equal maxima wins whatever the rounding: on 8-bit pictures
// that is the value cv2.threshold's THRESH_OTSU gives.
#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/basics.hpp"
#include "core/threads.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/regions.hpp"

namespace {

constexpr verdanta::detail::diag say("otsu_threshold");

using u128 = unsigned __int128;

// An unsigned number of six 64-bit limbs, least first: room for a squared
// 128-bit number times another.
using wide = std::array<std::uint64_t, 6>;

wide times(const wide& a, u128 b) {
    const std::uint64_t bl[2] = {static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
    wide out{};
    for (int j = 0; j < 2; ++j) {
        u128 carry = 0;
        for (int i = 0; i + j < 6; ++i) {
            const u128 p = static_cast<u128>(a[i]) * bl[j] + out[i + j] + carry;
            out[i + j] = static_cast<std::uint64_t>(p);
            carry = p >> 64;
        }
    }
    return out;
}
wide of(u128 v) { return {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0, 0, 0, 0}; }
bool greater(const wide& a, const wide& b) {
    for (int i = 5; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i];
    return false;
}

// Counts the samples of `height` rows into `bins` bins, a bin per value, on
// threads for a large picture. Four part-histograms per thread keep a run
// of equal samples from waiting on its own count. An int sample outside
// 0 .. bins - 1 is counted nowhere and makes the result empty.
template <class T>
std::vector<std::uint64_t> histogram_of(const T* rows, std::size_t width, std::size_t height, std::ptrdiff_t stride,
                                        std::size_t bins) {
    using verdanta::detail::i64;
    const i64 h = static_cast<i64>(height);
    const auto threads = static_cast<unsigned>(
        std::min<i64>(verdanta::detail::threads_for(h * static_cast<i64>(width)), std::max<i64>(h, 1)));
    const i64 per = (h + threads - 1) / threads;
    std::vector<std::vector<std::uint64_t>> totals(threads);
    std::vector<char> outside(threads);
    verdanta::detail::parallel_for(threads, threads, [&](std::size_t k) {
        std::vector<std::uint32_t> c(4 * bins);
        std::vector<std::uint64_t>& total = totals[k];
        total.assign(bins, 0);
        std::uint64_t pending = 0;  // samples counted in c since it was last emptied
        auto empty = [&] {
            for (std::size_t v = 0; v < bins; ++v) {
                total[v] += std::uint64_t{c[v]} + c[v + bins] + c[v + 2 * bins] + c[v + 3 * bins];
                c[v] = c[v + bins] = c[v + 2 * bins] = c[v + 3 * bins] = 0;
            }
            pending = 0;
        };
        // The bin of a sample; ints are checked, all of a row at once.
        auto bin = [](T v) { return static_cast<std::make_unsigned_t<T>>(v); };
        const i64 from = static_cast<i64>(k) * per, to = std::min(h, from + per);
        for (i64 y = from; y < to; ++y) {
            // Part counts are 32 bits: emptied before any could wrap.
            if (pending + width > (std::uint64_t{1} << 31)) empty();
            const T* p = reinterpret_cast<const T*>(reinterpret_cast<const char*>(rows) + y * stride);
            if constexpr (sizeof(T) > 2) {
                std::make_unsigned_t<T> top = 0;
                for (std::size_t x = 0; x < width; ++x) top = std::max(top, bin(p[x]));
                if (top >= bins) {
                    outside[k] = 1;
                    return;
                }
            }
            std::size_t x = 0;
            for (; x + 4 <= width; x += 4) {
                ++c[bin(p[x])];
                ++c[bins + bin(p[x + 1])];
                ++c[2 * bins + bin(p[x + 2])];
                ++c[3 * bins + bin(p[x + 3])];
            }
            for (; x < width; ++x) ++c[bin(p[x])];
            pending += width;
        }
        empty();
    });
    if (std::find(outside.begin(), outside.end(), 1) != outside.end()) return {};
    std::vector<std::uint64_t> counts(bins);
    for (const std::vector<std::uint64_t>& t : totals)
        for (std::size_t v = 0; v < bins; ++v) counts[v] += t[v];
    return counts;
}

}  // namespace

int verdanta::otsu_threshold(const std::uint64_t* histogram, std::size_t bins) {
    // Exact in 128 bits for fewer than 2^56 samples below 2^16.
    u128 n = 0, s = 0;
    for (std::size_t v = 0; v < bins; ++v) {
        n += histogram[v];
        s += static_cast<u128>(histogram[v]) * v;
    }
    // The split after t: (n1, n2, spread) with spread = |N S1 - n1 S| =
    // |n2 S1 - n1 S2|, whose terms are the smaller; n1 = 0 or n2 = 0 is none.
    struct split {
        u128 n1, n2, spread;
    };
    auto each_split = [&](auto visit) {
        u128 n1 = 0, s1 = 0;
        for (std::size_t t = 0; t + 1 < bins; ++t) {
            n1 += histogram[t];
            s1 += static_cast<u128>(histogram[t]) * t;
            const u128 n2 = n - n1, s2 = s - s1;
            if (n1 == 0 || n2 == 0) continue;
            const u128 left = n2 * s1, right = n1 * s2;
            visit(t, split{n1, n2, left > right ? left - right : right - left});
        }
    };
    // First in double, each value within a few units of rounding of the
    // exact one; then exactly among the splits close enough to the greatest
    // to be it, the first of equal ones winning.
    auto rough = [](const split& p) {
        const double d = static_cast<double>(p.spread);
        return d / static_cast<double>(p.n1) * d / static_cast<double>(p.n2);
    };
    double most = 0;
    each_split([&](std::size_t, const split& p) { most = std::max(most, rough(p)); });
    int best = 0;
    wide best_top{};  // the best variance so far is best_top / best_bottom; none yet
    u128 best_bottom = 1;
    each_split([&](std::size_t t, const split& p) {
        if (rough(p) < most * (1 - 1e-12)) return;
        const wide top = times(of(p.spread), p.spread);
        const u128 bottom = p.n1 * p.n2;
        if (greater(times(top, best_bottom), times(best_top, bottom))) {
            best = static_cast<int>(t);
            best_top = top;
            best_bottom = bottom;
        }
    });
    return best;
}

int verdanta::otsu_threshold(const std::uint8_t* rows, std::size_t width, std::size_t height, std::ptrdiff_t stride) {
    const std::vector<std::uint64_t> h = histogram_of(rows, width, height, stride, 256);
    return otsu_threshold(h.data(), h.size());
}

int verdanta::otsu_threshold(const std::uint16_t* rows, std::size_t width, std::size_t height,
                             std::ptrdiff_t stride) {
    const std::vector<std::uint64_t> h = histogram_of(rows, width, height, stride, 65536);
    return otsu_threshold(h.data(), h.size());
}

int verdanta::otsu_threshold(const image_basic& source) {
    if (source.color_mode != 1 && source.color_mode != 2) {
        say.error(diagnostic_code::invalid_argument, "colour mode ", source.color_mode,
                  " is not a grey picture of 8 or 16 bits");
        return -1;
    }
    const std::size_t bins = source.color_mode == 1 ? 256 : 65536;
    const std::vector<std::uint64_t> h =
        histogram_of(source.pixels.data(), source.width, source.height,
                     static_cast<std::ptrdiff_t>(source.width) * static_cast<std::ptrdiff_t>(sizeof(int)), bins);
    if (h.empty()) {
        const auto v = std::find_if(source.pixels.begin(), source.pixels.end(),
                                    [&](int p) { return p < 0 || static_cast<std::size_t>(p) >= bins; });
        say.error(diagnostic_code::invalid_argument, "pixel value ", *v, " is outside colour mode ",
                  source.color_mode, "'s range 0..", bins - 1);
        return -1;
    }
    return otsu_threshold(h.data(), h.size());
}
