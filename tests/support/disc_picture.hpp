// The benchmarks' disc picture: tens of thousands of filled discs of radius
// 2 to 12, some overlapping, value 255 on 0, the same on every run. Shared
// so that the tests check the very picture that the benchmarks time.
#pragma once

#include <algorithm>
#include <cstdint>

#include "verdanta/image_basic.hpp"

namespace disc_picture {

// A small fixed generator, so that every run sees the same pictures.
struct lcg {
    std::uint64_t s;
    std::uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(s >> 33);
    }
    int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

constexpr int side = 4096;
constexpr int disc_count = 30000;

inline image_basic make() {
    image_basic d(side, side, 1);
    lcg g{7};
    for (int k = 0; k < disc_count; ++k) {
        const int cx = g.in(0, side - 1), cy = g.in(0, side - 1), r = g.in(2, 12);
        for (int y = std::max(cy - r, 0); y <= std::min(cy + r, side - 1); ++y)
            for (int x = std::max(cx - r, 0); x <= std::min(cx + r, side - 1); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) d.pixels[x + y * side] = 255;
    }
    return d;
}

}  // namespace disc_picture
