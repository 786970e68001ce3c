// Border tracing, the border scan and labelling read literally, a pixel at a
// time through get and set: the oracle for the fast tracers, scan and
// labelling in the tests and their check in the benchmark. Nothing here calls
// the library's own tracers.
#pragma once

#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "verdanta/image_basic.hpp"

namespace reference {

enum class tracer { eight, four };

// A set of non-zero keys in one open-addressed table that is kept between
// traces, so that long random tests do not spend their time allocating.
class key_set {
public:
    void clear() {
        for (std::size_t i : used_) slots_[i] = 0;
        used_.clear();
    }
    // False when the key was there already.
    bool insert(std::uint64_t key) {
        if ((used_.size() + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = (key * 0x9E3779B97F4A7C15u) >> 20 & mask;; i = (i + 1) & mask) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                used_.push_back(i);
                return true;
            }
        }
    }

private:
    void grow() {
        std::vector<std::uint64_t> keys;
        for (std::size_t i : used_) keys.push_back(slots_[i]);
        slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
        used_.clear();
        for (std::uint64_t k : keys) insert(k);
    }
    std::vector<std::uint64_t> slots_;
    std::vector<std::size_t> used_;
};

// The tracing rule, plus the bound: a trace ends, with its count so far,
// when it is about to take a step from a state (position, code, saved code)
// that it has already stepped from; `looped` tells whether it did.
inline int trace(tracer t, image_basic& out, const image_basic& src, const rect_range& r, point_2d start,
                 int threshold, int mark, int code, bool* looped = nullptr) {
    static const int d8[8][2] = {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}};
    static const int d4[8][2] = {{0, -1}, {0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}, {-1, 0}, {0, 0}};
    using i64 = std::int64_t;
    auto region = [&](i64 x, i64 y) {
        return r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2 && src.get(static_cast<int>(x), static_cast<int>(y)) >= threshold;
    };
    auto inside = [&](i64 x, i64 y) {
        return x - r.x1 >= 0 && y - r.y1 >= 0 && x - r.x1 < i64{out.width} && y - r.y1 < i64{out.height};
    };
    auto put = [&](i64 x, i64 y) { out.set(static_cast<int>(x - r.x1), static_cast<int>(y - r.y1), mark); };
    auto held = [&](i64 x, i64 y) { return out.get(static_cast<int>(x - r.x1), static_cast<int>(y - r.y1)); };
    const bool valid = t == tracer::eight ? code >= 0 && code < 8 : code >= 0 && code < 8 && code % 2 == 0;
    i64 px = start.x, py = start.y;
    int c = code, s = code, n = 0;
    // Every state stepped from, packed (positions stay far inside 28 bits).
    static thread_local key_set seen;
    seen.clear();
    auto key = [](i64 x, i64 y, int c, int s) {
        return (static_cast<std::uint64_t>(x + (i64{1} << 27)) << 34) |
               (static_cast<std::uint64_t>(y + (i64{1} << 27)) << 6) | static_cast<std::uint64_t>((c * 8 + s) & 63);
    };
    for (;;) {
        if (!seen.insert(key(px, py, c, s))) {
            if (looped) *looped = true;
            return n;
        }
        i64 qx = px, qy = py;
        int next = c;
        bool reg = false;
        if (valid) {
            const auto& d = t == tracer::eight ? d8[c] : d4[c];
            qx = px + d[0], qy = py + d[1];
            reg = region(qx, qy);
            next = reg ? (c + 6) % 8 : (c + (t == tracer::eight ? 1 : 2)) % 8;
        }
        if (px == start.x && py == start.y && next == s) {
            if (inside(px, py)) put(px, py);
            return n + 1;
        }
        if (reg) {
            if (!inside(qx, qy) || held(qx, qy) == 0) {
                ++n;
                if (inside(qx, qy)) put(qx, qy);
            }
            px = qx, py = qy, s = next;
        }
        c = next;
        if (qx == start.x && qy == start.y) return n;
    }
}

inline int trace8(image_basic& out, const image_basic& src, const rect_range& r, point_2d start, int threshold,
                  int mark, int code) {
    return trace(tracer::eight, out, src, r, start, threshold, mark, code);
}

// The scan of border: the number of traces started.
inline int border(image_basic& out, const image_basic& src, const rect_range& r, int threshold) {
    int traces = 0;
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            if (src.get(x, y) < threshold || out.get(x - r.x1, y - r.y1) != 0) continue;
            if (src.get(x - 1, y) < threshold) {
                trace8(out, src, r, point_2d(x, y), threshold, 255, 3);
                ++traces;
            } else if (src.get(x + 1, y) < threshold) {
                trace8(out, src, r, point_2d(x, y), threshold, 128, 7);
                ++traces;
            }
        }
    return traces;
}

// Both passes of labeling; the lines that the walk prints are collected in
// `printed`. The result is the label count.
inline int labeling(image_basic& out, const image_basic& src, const rect_range& r, int threshold,
                    std::string& printed) {
    auto label = [&](int x, int y) { return out.get(x - r.x1, y - r.y1); };
    int labels = 0;
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            if (src.get(x, y) < threshold || label(x, y) != 0) continue;
            if (src.get(x - 1, y) < threshold) {
                trace8(out, src, r, point_2d(x, y), threshold, ++labels, 3);
            } else if (src.get(x + 1, y) < threshold) {
                int found = 0;
                for (int k = x; k >= r.x1 && src.get(k, y) >= threshold && found == 0; --k) found = label(k, y);
                if (found != 0) trace8(out, src, r, point_2d(x, y), threshold, found, 7);
                else printed += "[image_basic::labeling] no outer boundary\n";
            }
        }
    for (int y = r.y1 + 1; y <= r.y2 - 1; ++y)
        for (int x = r.x1 + 1; x <= r.x2 - 1; ++x)
            if (src.get(x, y) >= threshold && label(x - 1, y) != 0) out.set(x - r.x1, y - r.y1, label(x - 1, y));
    return labels;
}

}  // namespace reference
