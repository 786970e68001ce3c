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

    i64 run(i64 sx, i64 sy, int mark, int code, bool valid) const {
        state st{sx, sy, code, code};
        if (!valid) {  // the neighbour is the start itself: a full turn at once
            if (int* m = f.mark_at(sx, sy)) *m = mark;
            return 1;
        }
        i64 n = 0;
        // Brent's search: `saved` is compared with every later state.
        const state first = st;
        state saved = st;
        i64 power = 1, lam = 0, steps = 0;
        for (;;) {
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
            }
            st.c = next_code;
            if (qx == sx && qy == sy) return n;
            ++steps;
            ++lam;
            if (st == saved) return count_at_first_recurrence(first, steps, lam, n);
            if (lam == power) {
                saved = st;
                power *= 2;
                lam = 0;
            }
        }
    }
};

int clamp_count(i64 n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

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
    const trace_field f(source, r, threshold, *this);
    int traces = 0;
    // Rows beside the source hold no position with a dim neighbour.
    const i64 y_end = std::min<i64>(r.y2, f.sh_ - 1);
    for (i64 y = std::max<i64>(r.y1, 0); y <= y_end; ++y) {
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
