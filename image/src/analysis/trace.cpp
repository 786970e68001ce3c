// Border tracing under 8- and 4-connectivity, and the scan that traces every
// border of a rectangle.
//
// A trace ends by its two rules: a full turn on the start before the first
// move, or examining the start again. Some starts (inside a region, say) lead
// into a loop that never meets either rule. A trace is deterministic and both
// rules look only at the state (position, code, saved code), so the first time
// a state recurs proves such a loop; the trace then ends there with the count
// it has reached, which no trace that ends by the rules ever does. The
// recurrence is found with Brent's cycle search in constant memory; once found,
// the loop is replayed without side effects to fix the exact first recurrence,
// so the result does not depend on how late the search noticed it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/trace_field.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {
namespace {

using i64 = std::int64_t;

struct direction {
    int dx, dy;
    int if_region;  // next code after a move onto the neighbour
    int otherwise;  // next code when the neighbour is background
};

// Codes 0 to 7, clockwise as displayed; code 0 is the neighbour below.
constexpr direction eight[8] = {
    {0, 1, 6, 1}, {-1, 1, 7, 2}, {-1, 0, 0, 3}, {-1, -1, 1, 4},
    {0, -1, 2, 5}, {1, -1, 3, 6}, {1, 0, 4, 7}, {1, 1, 5, 0},
};
// Only the even codes are valid; code 0 is the neighbour above.
constexpr direction four[8] = {
    {0, -1, 6, 2}, {0, 0, 1, 1}, {1, 0, 0, 4}, {0, 0, 3, 3},
    {0, 1, 2, 6}, {0, 0, 5, 5}, {-1, 0, 4, 0}, {0, 0, 7, 7},
};

constexpr bool valid8(int c) { return c >= 0 && c < 8; }
constexpr bool valid4(int c) { return c >= 0 && c < 8 && c % 2 == 0; }

struct state {
    i64 x, y;
    int c, s;
    bool operator==(const state&) const = default;
};

template <const direction* Table>
struct tracer {
    const trace_field& f;

    // One step without side effects, for replaying a loop. `counted` tells
    // whether the step moves onto a position that would be counted now.
    state next(state st, bool& counted) const {
        const direction& d = Table[st.c];
        const i64 qx = st.x + d.dx, qy = st.y + d.dy;
        counted = false;
        if (f.region(qx, qy)) {
            const int* m = f.mark_at(qx, qy);
            counted = !m || *m == 0;
            return {qx, qy, d.if_region, d.if_region};
        }
        return {st.x, st.y, d.otherwise, st.s};
    }

    // The count at the first recurrence, given the count n_now after `steps`
    // steps from `first` and a proven loop of (some) length `period`.
    i64 count_at_first_recurrence(state first, i64 steps, i64 period, i64 n_now) const {
        bool counted;
        state a = first, b = first;
        for (i64 i = 0; i < period; ++i) b = next(b, counted);
        i64 mu = 0;
        while (!(a == b)) {
            a = next(a, counted);
            b = next(b, counted);
            ++mu;
        }
        i64 lambda = 0;
        b = a;
        do {
            b = next(b, counted);
            ++lambda;
        } while (!(a == b));
        // Past the first recurrence the steps repeat and change no pixel, so
        // only their counts have to be taken back.
        for (i64 k = mu + lambda; k < steps; ++k) {
            a = next(a, counted);
            n_now -= counted ? 1 : 0;
        }
        return n_now;
    }

    // Brent's search for a repeated state: `saved` is compared with every
    // later state, and replaced at steps 1, 2, 4, 8, ...
    struct loop_watch {
        state first, saved;
        i64 power = 1, lam = 0, steps = 0;
        explicit loop_watch(const state& s) : first(s), saved(s) {}
        bool repeated(const state& st) {
            ++steps;
            ++lam;
            if (st == saved) return true;
            if (lam == power) {
                saved = st;
                power *= 2;
                lam = 0;
            }
            return false;
        }
    };

    // The same rule on the bits of the region, for starts inside it.
    i64 run_bits(i64 sx, i64 sy, int mark, int code) const {
        const bright_bits& b = *f.bits_;
        i64 offset[8];
        for (int c = 0; c < 8; ++c) offset[c] = Table[c].dx + Table[c].dy * b.stride();
        const i64 start = b.index(sx, sy);
        i64 at = start, n = 0;
        state st{sx, sy, code, code};
        loop_watch watch(st);
        for (;;) {
            const direction& d = Table[st.c];
            const i64 q = at + offset[st.c];
            const bool reg = b.bit(q);
            const int next_code = reg ? d.if_region : d.otherwise;
            if (at == start && next_code == st.s) {
                if (int* m = f.mark_at(sx, sy)) *m = mark;
                return n + 1;
            }
            if (reg) {
                at = q;
                st.x += d.dx;
                st.y += d.dy;
                st.s = next_code;
                int* m = f.mark_at(st.x, st.y);
                if (!m || *m == 0) {
                    ++n;
                    if (m) *m = mark;
                }
            }
            st.c = next_code;
            if (q == start) return n;
            if (watch.repeated(st)) return count_at_first_recurrence(watch.first, watch.steps, watch.lam, n);
        }
    }

    i64 run(i64 sx, i64 sy, int mark, int code, bool valid) const {
        state st{sx, sy, code, code};
        if (!valid) {  // the neighbour is the start itself: a full turn at once
            if (int* m = f.mark_at(sx, sy)) *m = mark;
            return 1;
        }
        if (f.bits_) return run_bits(sx, sy, mark, code);
        i64 n = 0;
        loop_watch watch(st);
        bool moved = false;
        for (;;) {
            if (moved && f.inner(st.x, st.y)) {
                // Away from every edge the neighbours are read directly. The
                // start is behind: only examining it again ends the trace.
                const i64 sw = f.sw_, ow = f.ow_;
                i64 ps = st.x + st.y * sw, po = (st.x - f.x1_) + (st.y - f.y1_) * ow;
                for (;;) {
                    const direction& d = Table[st.c];
                    const i64 qx = st.x + d.dx, qy = st.y + d.dy;
                    const bool reg = f.src_[ps + d.dx + d.dy * sw] >= f.threshold_;
                    const int next_code = reg ? d.if_region : d.otherwise;
                    if (reg) {
                        ps += d.dx + d.dy * sw;
                        po += d.dx + d.dy * ow;
                        int* m = f.out_ + po;
                        if (*m == 0) {
                            ++n;
                            *m = mark;
                        }
                        st.x = qx;
                        st.y = qy;
                        st.s = next_code;
                    }
                    st.c = next_code;
                    if (qx == sx && qy == sy) return n;
                    if (watch.repeated(st)) return count_at_first_recurrence(watch.first, watch.steps, watch.lam, n);
                    if (reg && !f.inner(st.x, st.y)) break;
                }
                continue;
            }
            const direction& d = Table[st.c];
            const i64 qx = st.x + d.dx, qy = st.y + d.dy;
            const bool reg = f.region(qx, qy);
            const int next_code = reg ? d.if_region : d.otherwise;
            if (next_code == st.s && st.x == sx && st.y == sy) {
                if (int* m = f.mark_at(sx, sy)) *m = mark;
                return n + 1;
            }
            if (reg) {
                int* m = f.mark_at(qx, qy);
                if (!m || *m == 0) {
                    ++n;
                    if (m) *m = mark;
                }
                st.x = qx;
                st.y = qy;
                st.s = next_code;
                moved = true;
            }
            st.c = next_code;
            if (qx == sx && qy == sy) return n;
            if (watch.repeated(st)) return count_at_first_recurrence(watch.first, watch.steps, watch.lam, n);
        }
    }
};

int clamp_count(i64 n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

// Bit k of the result: whether p[k] >= threshold, for 64 values.
std::uint64_t bright_mask(const int* p, int threshold) {
    std::uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(threshold - 1);  // threshold > INT_MIN here
    for (int k = 0; k < 64; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        m |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, below)))) << k;
    }
#else
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(p[k] >= threshold) << k;
#endif
    return m;
}

}  // namespace

bright_bits::bright_bits(const image_basic& source, i64 x0, i64 x1, i64 y0, i64 y1, int threshold)
    : x0_(x0), x1_(x1), y0_(y0), y1_(y1), stride_((x1 - x0 + 3 + 63) / 64 * 64),
      words_(static_cast<std::size_t>((y1 - y0 + 3) * (stride_ / 64)), 0) {
    const i64 w = x1 - x0 + 1;
    for (i64 y = y0; y <= y1; ++y) {
        const int* p = source.pixels.data() + y * i64{source.width} + x0;
        std::uint64_t* out = words_.data() + (y - y0 + 1) * (stride_ / 64);
        // Position x0 + j is bit j + 1 of the row.
        i64 j = 0;
        for (; j + 64 <= w; j += 64) {
            const std::uint64_t m = bright_mask(p + j, threshold);
            out[j / 64] |= m << 1;
            out[j / 64 + 1] |= m >> 63;
        }
        for (; j < w; ++j)
            if (p[j] >= threshold) out[(j + 1) / 64] |= std::uint64_t{1} << ((j + 1) % 64);
    }
}

std::optional<bright_bits> make_bits(const image_basic& source, const rect_range& r, int threshold) {
    const i64 x0 = std::max<i64>(r.x1, 0), x1 = std::min<i64>(r.x2, i64{source.width} - 1);
    const i64 y0 = std::max<i64>(r.y1, 0), y1 = std::min<i64>(r.y2, i64{source.height} - 1);
    if (threshold <= 0 || x0 > x1 || y0 > y1) return std::nullopt;
    return std::optional<bright_bits>(std::in_place, source, x0, x1, y0, y1, threshold);
}

int trace8(const trace_field& f, i64 x, i64 y, int mark, int code) {
    return clamp_count(tracer<eight>{f}.run(x, y, mark, code, true));
}

}  // namespace verdanta::detail

using namespace verdanta::detail;

int image_basic::border_trace8(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    const trace_field f(source, r, threshold, *this);
    return clamp_count(tracer<eight>{f}.run(start.x, start.y, mark_value, first_code, valid8(first_code)));
}

int image_basic::border_trace4(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    const trace_field f(source, r, threshold, *this);
    return clamp_count(tracer<four>{f}.run(start.x, start.y, mark_value, first_code, valid4(first_code)));
}

int image_basic::border(const image_basic& source, const rect_range& r, int threshold, int /*unused*/) {
    const std::optional<bright_bits> bits = make_bits(source, r, threshold);
    const trace_field f(source, r, threshold, *this, bits ? &*bits : nullptr);
    int traces = 0;
    // Rows beside the source hold no position with a dim neighbour.
    const i64 y_end = std::min<i64>(r.y2, f.sh_ - 1);
    for (i64 y = std::max<i64>(r.y1, 0); y <= y_end; ++y) {
        prefetch_row(f, y + 32, r.x1, r.x2);
        scan_run_ends(f, y, r.x1, r.x2, [&](i64 x, bool left, bool) {
            if (f.label(x, y) != 0) return;
            // A dim left neighbour: an outer border met at its first pixel.
            // Otherwise a dim right neighbour, such as the left side of a hole.
            trace8(f, x, y, left ? 128 : 255, left ? 7 : 3);
            ++traces;
        });
    }
    return traces;
}
