// The correlation and its search read literally, one offset after the other,
// through get, clip_rect, intersect and average: the oracle for the fast
// search in the tests and its yardstick in the benchmark.
#pragma once

#include <cmath>
#include <string>

#include "verdanta/image_basic.hpp"

namespace reference {

inline double correlation(const image_basic& a, const image_basic& b, rect_range& r1, rect_range& r2) {
    const point_2d d(r2.x1 - r1.x1, r2.y1 - r1.y1);
    a.clip_rect(r1);
    b.clip_rect(r2);
    r2 -= d;
    r1.intersect(r2);
    r2 += d;
    const int w = r1.x2 - r1.x1 + 1, h = r1.y2 - r1.y1 + 1;
    if (w * h == 1) return 0.0;
    const double ma = a.average(r1), mb = b.average(r2);
    double saa = 0.0, sbb = 0.0, sab = 0.0;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const double va = a.get(r1.x1 + j, r1.y1 + i) - ma;
            const double vb = b.get(r2.x1 + j, r2.y1 + i) - mb;
            saa += va * va;
            sbb += vb * vb;
            sab += va * vb;
        }
    return sab / std::sqrt(saa * sbb);
}

// `line` receives what the search prints.
inline double correlation_search(const image_basic& a, const image_basic& b, const rect_range& r1, rect_range& r2,
                                 int n, std::string& line) {
    double best = 0.0;
    int bx = 0, by = 0;
    for (int dy = -n; dy <= n; ++dy)
        for (int dx = -n; dx <= n; ++dx) {
            rect_range c1 = r1, c2 = r2;
            c2 += point_2d(dx, dy);
            const double c = correlation(a, b, c1, c2);
            if (c > best) best = c, bx = dx, by = dy;
        }
    line.clear();
    if (best == 0.0) return 0.0;
    line = "[image_basic::correlation_serach] " + std::to_string(bx) + "," + std::to_string(by) + "\n";
    r2 += point_2d(bx, by);
    return best;
}

}  // namespace reference
