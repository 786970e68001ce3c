// Border tracing under 8- and 4-connectivity, and the scan that traces every
// border of a rectangle.
//
// The rule is written once (`step`, driven by `follow`) and read through a
// neighbourhood: the source and rectangle with bounds tests, or a bit plane
// of the region. A neighbourhood only says what a position is, how to reach
// a neighbour, whether a position is a region pixel and where its output
// pixel is.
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

// Neighbourhoods. Each has a position type `pos` (equality-comparable), and
//   at(x, y): the position of (x, y);
//   next(p, d): the neighbour of p in direction d;
//   region(p): whether p is a region pixel;
//   counts(p): whether a move onto p counts, its output pixel being 0 or
//     beyond the output;
//   mark(p, value): writes p's output pixel, when there is one.

// Every read through the field's own tests.
struct checked_hood {
    trace_field& f;
    struct pos {
        i64 x, y;
        bool operator==(const pos&) const = default;
    };
    pos at(i64 x, i64 y) const { return {x, y}; }
    pos next(pos p, const direction& d) const { return {p.x + d.dx, p.y + d.dy}; }
    bool region(pos p) const { return f.region(p.x, p.y); }
    bool counts(pos p) const { return !f.marked(p.x, p.y); }
    void mark(pos p, int value) const { f.mark(p.x, p.y, value); }
};

// Region and marks read from the planes: starts that they cover never reach
// beyond their frames, whose bits are 0.
struct plane_hood {
    trace_field& f;
    const bit_plane& region_bits;
    const bit_plane& marks;
    struct pos {
        i64 x, y, i;  // i: the bit index of (x, y)
        bool operator==(const pos& o) const { return i == o.i; }
    };
    pos at(i64 x, i64 y) const { return {x, y, region_bits.index(x, y)}; }
    pos next(pos p, const direction& d) const {
        return {p.x + d.dx, p.y + d.dy, p.i + d.dx + d.dy * region_bits.stride()};
    }
    bool region(pos p) const { return region_bits.bit(p.i); }
    bool counts(pos p) const { return !marks.bit(p.i); }
    void mark(pos p, int value) const { f.mark(p.x, p.y, p.i, value); }
};

template <class Hood>
struct state {
    typename Hood::pos p;
    int c, s;  // the current code and the saved one
    bool operator==(const state&) const = default;
};

enum class outcome { go_on, full_turn, start_examined };

// One step of the rule from `st`, counting in n the marks that it makes.
// Without Write it changes no pixel and counts what it would count now,
// which replays steps whose pixels are already as they left them.
template <const direction* Table, bool Write, class Hood>
inline outcome step(const Hood& h, const typename Hood::pos& start, state<Hood>& st, int mark, i64& n) {
    const direction& d = Table[st.c];
    const typename Hood::pos q = h.next(st.p, d);
    const bool reg = h.region(q);
    const int next_code = reg ? d.if_region : d.otherwise;
    if (next_code == st.s && st.p == start) {
        if (Write) h.mark(start, mark);
        ++n;
        return outcome::full_turn;
    }
    if (reg && h.counts(q)) {
        ++n;
        if (Write) h.mark(q, mark);
    }
    if (reg) {
        st.p = q;
        st.s = next_code;
    }
    st.c = next_code;
    return q == start ? outcome::start_examined : outcome::go_on;
}

// Brent's search for a repeated state: `saved` is compared with every later
// state, and replaced at steps 1, 2, 4, 8, ...
template <class State>
struct loop_watch {
    State first, saved;
    i64 power = 1, lam = 0, steps = 0;
    explicit loop_watch(const State& s) : first(s), saved(s) {}
    bool repeated(const State& st) {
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

// The count at the first recurrence, given the count n_now after `steps`
// steps from `first` and a proven loop of (some) length `period`.
template <const direction* Table, class Hood>
i64 count_at_first_recurrence(const Hood& h, const state<Hood>& first, i64 steps, i64 period, i64 n_now) {
    i64 ignored = 0;
    auto replay = [&](state<Hood>& st, i64& n) { step<Table, false>(h, first.p, st, 0, n); };
    state<Hood> a = first, b = first;
    for (i64 i = 0; i < period; ++i) replay(b, ignored);
    i64 mu = 0;
    while (!(a == b)) {
        replay(a, ignored);
        replay(b, ignored);
        ++mu;
    }
    i64 lambda = 0;
    b = a;
    do {
        replay(b, ignored);
        ++lambda;
    } while (!(a == b));
    // Past the first recurrence the steps repeat and change no pixel, so
    // only their counts have to be taken back.
    i64 again = 0;
    for (i64 k = mu + lambda; k < steps; ++k) replay(a, again);
    return n_now - again;
}

// A whole trace from (x, y) with first code `code`.
template <const direction* Table, class Hood>
i64 follow(const Hood& h, i64 x, i64 y, int mark, int code, bool valid) {
    const typename Hood::pos start = h.at(x, y);
    if (!valid) {  // the neighbour is the start itself: a full turn at once
        h.mark(start, mark);
        return 1;
    }
    state<Hood> st{start, code, code};
    loop_watch<state<Hood>> watch(st);
    i64 n = 0;
    for (;;) {
        if (step<Table, true>(h, start, st, mark, n) != outcome::go_on) return n;
        if (watch.repeated(st)) return count_at_first_recurrence<Table>(h, watch.first, watch.steps, watch.lam, n);
    }
}

int clamp_count(i64 n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

template <const direction* Table>
int trace(trace_field& f, i64 x, i64 y, int mark, int code, bool valid) {
    const bit_plane* b = f.plane();
    if (b && b->covers(x, y)) return clamp_count(follow<Table>(plane_hood{f, *b, *f.marks()}, x, y, mark, code, valid));
    return clamp_count(follow<Table>(checked_hood{f}, x, y, mark, code, valid));
}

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

trace_field::trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                         bool scan)
    : src_(source.pixels.data()), sw_(source.width), sh_(source.height), x1_(r.x1), x2_(r.x2), y1_(r.y1),
      y2_(r.y2), threshold_(threshold), out_(output.pixels.data()), ow_(output.width), oh_(output.height) {
    const i64 x0 = std::max<i64>(x1_, 0), x1 = std::min<i64>(x2_, sw_ - 1);
    const i64 y0 = std::max<i64>(y1_, 0), y1 = std::min<i64>(y2_, sh_ - 1);
    // At or below 0 the region reaches beyond the source; left to the plain reads.
    if (!scan || threshold <= 0 || x0 > x1 || y0 > y1) return;
    bit_plane& bits = plane_.emplace(x0, x1, y0, y1);
    bit_plane& marks = marks_.emplace(x0, x1, y0, y1);
    const i64 a = x0, b = std::min<i64>(x1, x1_ + ow_ - 1);  // the columns that the output covers
    // Rows fill whole words of their own, so bands of rows can go to different threads.
    parallel_rows(y0, y1, 2 * (x1 - x0 + 1), [&](i64 from, i64 to) {
        for (i64 y = from; y <= to; ++y) {
            bits.fill_row(y, x0, x1, src_ + y * sw_ + x0, [&](const int* p) { return mask64(p, threshold, false); },
                          [&](int v) { return v >= threshold; });
            const i64 oy = y - y1_;
            if (oy < oh_ && a <= b)
                marks.fill_row(y, a, b, out_ + oy * ow_ + (a - x1_),
                               [](const int* p) { return mask64(p, 0, true); }, [](int v) { return v != 0; });
        }
    });
}

int trace8(trace_field& f, i64 x, i64 y, int mark, int code) {
    return trace<eight>(f, x, y, mark, code, valid8(code));
}

}  // namespace verdanta::detail

using namespace verdanta::detail;

int image_basic::border_trace8(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    trace_field f(source, r, threshold, *this);
    return trace<eight>(f, start.x, start.y, mark_value, first_code, valid8(first_code));
}

int image_basic::border_trace4(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    trace_field f(source, r, threshold, *this);
    return trace<four>(f, start.x, start.y, mark_value, first_code, valid4(first_code));
}

int image_basic::border(const image_basic& source, const rect_range& r, int threshold, int /*unused*/) {
    trace_field f(source, r, threshold, *this, true);
    int traces = 0;
    for_each_trace_start(f, [&](i64 x, i64 y, bool left) {
        // A dim left neighbour: an outer border met at its first pixel.
        // Otherwise a dim right neighbour, such as the left side of a hole.
        trace8(f, x, y, left ? 128 : 255, left ? 7 : 3);
        ++traces;
    });
    return traces;
}
