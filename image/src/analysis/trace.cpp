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

#include "analysis/parallel.hpp"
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
        const bit_plane& b = *f.bits_;
        bit_plane& marked = *f.marks_;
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
                if (int* m = f.mark_at(sx, sy)) {
                    *m = mark;
                    marked.assign(start, mark != 0);
                }
                return n + 1;
            }
            if (reg) {
                at = q;
                st.x += d.dx;
                st.y += d.dy;
                st.s = next_code;
                // The marks tell without a look at the output whether it is 0 there.
                if (!marked.bit(q)) {
                    ++n;
                    if (int* m = f.mark_at(st.x, st.y)) {
                        *m = mark;
                        marked.assign(q, mark != 0);
                    }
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

// Bit k of the result: whether p[k] >= threshold (or p[k] != 0), for 64 values.
std::uint64_t mask64(const int* p, int threshold, bool non_zero) {
    std::uint64_t m = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(threshold - 1), zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i on = non_zero ? _mm_xor_si128(_mm_cmpeq_epi32(v, zero), _mm_set1_epi32(-1))
                                    : _mm_cmpgt_epi32(v, below);
        m |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(on))) << k;
    }
#else
    for (int k = 0; k < 64; ++k) m |= static_cast<std::uint64_t>(non_zero ? p[k] != 0 : p[k] >= threshold) << k;
#endif
    return m;
}

}  // namespace

int trace8(const trace_field& f, i64 x, i64 y, int mark, int code) {
    return clamp_count(tracer<eight>{f}.run(x, y, mark, code, true));
}

scan_planes::scan_planes(const image_basic& source, const rect_range& r, int threshold, const image_basic& output) {
    const i64 x0 = std::max<i64>(r.x1, 0), x1 = std::min<i64>(r.x2, i64{source.width} - 1);
    const i64 y0 = std::max<i64>(r.y1, 0), y1 = std::min<i64>(r.y2, i64{source.height} - 1);
    // At or below 0 the region reaches beyond the source; left to the plain reads.
    if (threshold <= 0 || x0 > x1 || y0 > y1) return;
    bits.emplace(x0, x1, y0, y1);
    marks.emplace(x0, x1, y0, y1);
    const i64 ow = output.width, oh = output.height;
    const i64 a = x0, b = std::min<i64>(x1, r.x1 + ow - 1);  // the columns that the output covers
    // Rows fill whole words of their own, so bands of rows can go to different threads.
    parallel_rows(y0, y1, 2 * (x1 - x0 + 1), [&](i64 from, i64 to) {
        for (i64 y = from; y <= to; ++y) {
            bits->fill_row(y, x0, x1, source.pixels.data() + y * i64{source.width} + x0,
                           [&](const int* p) { return mask64(p, threshold, false); },
                           [&](int v) { return v >= threshold; });
            const i64 oy = y - r.y1;
            if (oy < oh && a <= b)
                marks->fill_row(y, a, b, output.pixels.data() + oy * ow + (a - r.x1),
                                [&](const int* p) { return mask64(p, threshold, true); },
                                [](int v) { return v != 0; });
        }
    });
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
    scan_planes planes(source, r, threshold, *this);
    const trace_field f(source, r, threshold, *this, planes.bits_or_null(), planes.marks_or_null());
    int traces = 0;
    for_each_trace_start(f, r, [&](i64 x, i64 y, bool left) {
        // A dim left neighbour: an outer border met at its first pixel.
        // Otherwise a dim right neighbour, such as the left side of a hole.
        trace8(f, x, y, left ? 128 : 255, left ? 7 : 3);
        ++traces;
    });
    return traces;
}
