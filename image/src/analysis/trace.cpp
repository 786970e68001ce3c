// Border tracing under 8- and 4-connectivity, and the scan that traces every
// border of a rectangle.
//
// The rule is written once (`step`, driven by `follow`) and read through a
// neighbourhood: the source and rectangle with bounds tests, or the bit
// planes of a scan. A neighbourhood only says what a position is, how to
// reach a neighbour, whether a position is a region pixel, whether its output
// pixel is still 0 and how it is marked.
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
#include <climits>
#include <optional>
#include <utility>
#include <cstdint>

#include "analysis/kept_marks.hpp"
#include "analysis/trace_field.hpp"
#include "analysis/view_checks.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/view_analysis.hpp"

namespace verdanta::detail {
namespace {

struct direction {
    int dx, dy;
    int if_region;  // next code after a move onto the neighbour
    int otherwise;  // next code when the neighbour is background
};

// Codes 0 to 7, clockwise in the row order of image_basic.hpp (row 0 at the
// top, as a matrix is printed); code 0 is the neighbour below (y + 1).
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

// Every read through the field's own tests; marks that the planes cover
// go to `kept`, when given.
struct checked_hood {
    trace_field& f;
    kept_marks* kept;
    struct pos {
        i64 x, y;
        bool operator==(const pos&) const = default;
    };
    pos at(i64 x, i64 y) const { return {x, y}; }
    pos next(pos p, const direction& d) const { return {p.x + d.dx, p.y + d.dy}; }
    bool region(pos p) const { return f.region(p.x, p.y); }
    bool counts(pos p) const { return !f.marked(p.x, p.y); }
    void mark(pos p, int value) const {
        const bit_plane* b = f.marks();
        if (!kept || !b || !b->covers(p.x, p.y)) return f.mark(p.x, p.y, value);
        if (f.mark_bit(p.x, p.y, b->index(p.x, p.y), value != 0)) kept->add(p.x, p.y, value);
    }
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

// The same with the marks' values kept aside for labelling.
struct kept_hood : plane_hood {
    kept_marks& kept;
    void mark(pos p, int value) const {
        if (f.mark_bit(p.x, p.y, p.i, value != 0)) kept.add(p.x, p.y, value);
    }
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
int trace(trace_field& f, kept_marks* kept, i64 x, i64 y, int mark, int code, bool valid) {
    const bit_plane* b = f.plane();
    if (b && b->covers(x, y)) {
        const plane_hood h{f, *b, *f.marks()};
        if (kept) return clamp_count(follow<Table>(kept_hood{h, *kept}, x, y, mark, code, valid));
        return clamp_count(follow<Table>(h, x, y, mark, code, valid));
    }
    return clamp_count(follow<Table>(checked_hood{f, kept}, x, y, mark, code, valid));
}

}  // namespace

int trace8(trace_field& f, i64 x, i64 y, int mark, int code) {
    return trace<eight>(f, nullptr, x, y, mark, code, valid8(code));
}

int trace8(trace_field& f, kept_marks& kept, i64 x, i64 y, int mark, int code) {
    return trace<eight>(f, &kept, x, y, mark, code, valid8(code));
}

}  // namespace verdanta::detail

using verdanta::detail::eight;
using verdanta::detail::for_each_trace_start;
using verdanta::detail::four;
using verdanta::detail::i64;
using verdanta::detail::trace;
using verdanta::detail::trace8;
using verdanta::detail::trace_field;
using verdanta::detail::trace_start;
using verdanta::detail::valid4;
using verdanta::detail::valid8;

int image_basic::border_trace8(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    trace_field f(source, r, threshold, *this);
    return trace<eight>(f, nullptr, start.x, start.y, mark_value, first_code, valid8(first_code));
}

int image_basic::border_trace4(const image_basic& source, const rect_range& r, const point_2d& start, int threshold,
                               int mark_value, int first_code) {
    trace_field f(source, r, threshold, *this);
    return trace<four>(f, nullptr, start.x, start.y, mark_value, first_code, valid4(first_code));
}

int image_basic::border(const image_basic& source, const rect_range& r, int threshold, int /*unused*/) {
    trace_field f(source, r, threshold, *this, trace_field::use::scan);
    int traces = 0;
    for_each_trace_start(f, [&](i64 x, i64 y, trace_start start) {
        if (start == trace_start::outer) trace8(f, x, y, 255, 3);
        else trace8(f, x, y, 128, 7);
        ++traces;
    });
    return traces;
}

namespace {

constexpr verdanta::detail::diag border_say("border"), trace8_say("border_trace8"), trace4_say("border_trace4");

// The field of a grey view and its marks, over the whole view; nullopt (a
// line written on `say`) when either cannot be used.
std::optional<trace_field> view_field(const verdanta::detail::diag& say, const verdanta::image_view& source,
                                      const verdanta::writable_image_view& marks, int threshold, trace_field::use use) {
    if (!verdanta::detail::grey_source(say, source) || !verdanta::detail::label_target(say, source, marks, "marks"))
        return std::nullopt;
    const rect_range whole(0, static_cast<int>(source.width()) - 1, 0, static_cast<int>(source.height()) - 1);
    return std::optional<trace_field>(std::in_place, source, whole, threshold, reinterpret_cast<int*>(marks.data()),
                                      marks.stride() / static_cast<std::ptrdiff_t>(sizeof(int)), marks.width(),
                                      marks.height(), use);
}

}  // namespace

int verdanta::border(const image_view& source, const writable_image_view& marks, int threshold) {
    std::optional<trace_field> f = view_field(border_say, source, marks, threshold, trace_field::use::scan);
    if (!f) return -1;
    int traces = 0;
    for_each_trace_start(*f, [&](i64 x, i64 y, trace_start start) {
        if (start == trace_start::outer) trace8(*f, x, y, 255, 3);
        else trace8(*f, x, y, 128, 7);
        ++traces;
    });
    return traces;
}

int verdanta::border_trace8(const image_view& source, const writable_image_view& marks, std::uint32_t x,
                            std::uint32_t y, int threshold, int mark_value, int first_code) {
    std::optional<trace_field> f = view_field(trace8_say, source, marks, threshold, trace_field::use::trace);
    if (!f) return -1;
    return trace<eight>(*f, nullptr, x, y, mark_value, first_code, valid8(first_code));
}

int verdanta::border_trace4(const image_view& source, const writable_image_view& marks, std::uint32_t x,
                            std::uint32_t y, int threshold, int mark_value, int first_code) {
    std::optional<trace_field> f = view_field(trace4_say, source, marks, threshold, trace_field::use::trace);
    if (!f) return -1;
    return trace<four>(*f, nullptr, x, y, mark_value, first_code, valid4(first_code));
}
