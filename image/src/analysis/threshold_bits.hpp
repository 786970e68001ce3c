// Samples to bits: the one step that turns a row of 8-bit, 16-bit or int
// samples into a row of a bit plane, bright where a sample is at or above
// the threshold.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "analysis/bit_plane.hpp"
#include "analysis/trace_loops.hpp"
#include "core/basics.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta::detail {

// Sets the bits of positions a..b of row y of `bits` (covered, all 0
// before) from the samples of T (std::uint8_t, std::uint16_t or int) from
// p, at any alignment: 1 where the sample is at or above threshold. A
// threshold at or below T's least value makes every bit 1, one above its
// greatest none.
template <class T>
void threshold_samples(bit_plane& bits, i64 y, i64 a, i64 b, const unsigned char* p, int threshold,
                       const trace_loops& loops) {
    if (threshold > std::numeric_limits<T>::max()) return;
    constexpr std::size_t n = sizeof(T);
    if (threshold <= std::numeric_limits<T>::min()) {
        bits.fill_row_samples<n>(y, a, b, p, [](const unsigned char*) { return ~std::uint64_t{0}; },
                                 [](const unsigned char*) { return true; });
        return;
    }
    auto keep = [threshold](const unsigned char* q) {
        T v;
        std::memcpy(&v, q, n);
        return v >= threshold;
    };
    if constexpr (n == 1) {
        bits.fill_row_samples<n>(y, a, b, p, [&](const unsigned char* q) { return loops.at_least64_u8(q, threshold); },
                                 keep);
    } else if constexpr (n == 2) {
        bits.fill_row_samples<n>(y, a, b, p, [&](const unsigned char* q) { return loops.at_least64_u16(q, threshold); },
                                 keep);
    } else if (reinterpret_cast<std::uintptr_t>(p) % alignof(int) == 0) {
        bits.fill_row_samples<n>(
            y, a, b, p, [&](const unsigned char* q) { return loops.at_least64(reinterpret_cast<const int*>(q), threshold); },
            keep);
    } else {  // ints off their alignment (an odd row stride): one at a time
        bits.fill_row_samples<n>(
            y, a, b, p,
            [&](const unsigned char* q) {
                std::uint64_t m = 0;
                for (int k = 0; k < 64; ++k) m |= std::uint64_t{keep(q + k * n)} << k;
                return m;
            },
            keep);
    }
}

// threshold_samples for samples of `type`.
inline void threshold_samples(sample_type type, bit_plane& bits, i64 y, i64 a, i64 b, const unsigned char* p,
                              int threshold, const trace_loops& loops) {
    switch (type) {
        case sample_type::u8:
            return threshold_samples<std::uint8_t>(bits, y, a, b, p, threshold, loops);
        case sample_type::u16:
            return threshold_samples<std::uint16_t>(bits, y, a, b, p, threshold, loops);
        case sample_type::i32:
            return threshold_samples<int>(bits, y, a, b, p, threshold, loops);
    }
}

}  // namespace verdanta::detail
