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
#include <algorithm>
#include <climits>
#include <cstdint>

#include "core/threads.hpp"
#include "analysis/trace_field.hpp"
#include "analysis/trace_loops.hpp"
#include "verdanta/image_basic.hpp"

namespace verdanta::detail {
namespace {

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

}  // namespace

trace_field::trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                         use purpose)
    : src_(source.pixels.data()), sw_(source.width), sh_(source.height), x1_(r.x1), x2_(r.x2), y1_(r.y1),
      y2_(r.y2), threshold_(threshold), out_(output.pixels.data()), ow_(output.width), oh_(output.height) {
    const i64 x0 = std::max<i64>(x1_, 0), x1 = std::min<i64>(x2_, sw_ - 1);
    const i64 y0 = std::max<i64>(y1_, 0), y1 = std::min<i64>(y2_, sh_ - 1);
    // At or below 0 the region reaches beyond the source; left to the plain reads.
    if (purpose == use::trace || threshold <= 0 || x0 > x1 || y0 > y1) return;
    bit_plane& bits = plane_.emplace(x0, x1, y0, y1);
    bit_plane& marks = marks_.emplace(x0, x1, y0, y1);
    const i64 a = x0, b = std::min<i64>(x1, x1_ + ow_ - 1);  // the columns that the output covers
    const trace_loops& loops = kernels<trace_loops>();
    // Rows fill whole words of their own, so bands of rows can go to different threads.
    parallel_rows(y0, y1, 2 * (x1 - x0 + 1), [&](i64 from, i64 to) {
        for (i64 y = from; y <= to; ++y) {
            bits.fill_row(y, x0, x1, src_ + y * sw_ + x0, [&](const int* p) { return loops.at_least64(p, threshold); },
                          [&](int v) { return v >= threshold; });
            const i64 oy = y - y1_;
            if (oy < oh_ && a <= b)
                marks.fill_row(y, a, b, out_ + oy * ow_ + (a - x1_), loops.non_zero64, [](int v) { return v != 0; });
        }
    });
    if (purpose == use::scan_kept) keep_aside();
}

void trace_field::keep_aside() {
    const bit_plane& bits = *plane_;
    const bit_plane& marks = *marks_;
    const i64 y0 = bits.y0(), rows = bits.y1() - y0 + 1, n = bits.row_words();
    // Rows wider than a kept_mark can name: the marks go to the output.
    if (bits.stride() > i64{UINT32_MAX}) return;
    kept_rows_ = std::make_unique<kept_row[]>(static_cast<std::size_t>(rows));
    kept_row* kr = kept_rows_.get();
    // Each row's border pixels, counted; and whether the output held
    // anything there.
    parallel_rows(y0, bits.y1(), 2 * n, [&](i64 from, i64 to) {
        for (i64 y = from; y <= to; ++y) {
            const std::uint64_t *b = bits.row(y), *up = bits.row(y - 1), *down = bits.row(y + 1);
            const std::uint64_t* m = marks.row(y);
            i64 count = 0;
            std::uint64_t any = 0;
            for (i64 k = 0; k < n; ++k) {
                const std::uint64_t left = b[k] << 1 | (k > 0 ? b[k - 1] >> 63 : 0);
                const std::uint64_t right = b[k] >> 1 | (k + 1 < n ? b[k + 1] << 63 : 0);
                count += count_bits(b[k] & ~(left & right & up[k] & down[k]));
                any |= m[k];
            }
            kr[y - y0].end = count;
            kr[y - y0].dirty = any != 0;
        }
    });
    i64 total = 0;
    for (i64 r = 0; r < rows; ++r) {
        kr[r].begin = total;
        kr[r].next.store(total, std::memory_order_relaxed);
        total += kr[r].end;
        kr[r].end = total;
    }
    // At 8 bytes a mark, room for border pixels costs up to twice the
    // output (a picture of lone pixels); beyond half of it, the marks go to
    // the output as in a plain scan.
    if (total > rows * (bits.x1() - bits.x0() + 1) / 4) {
        kept_rows_.reset();
        return;
    }
    kept_block_ = large_block(static_cast<std::size_t>(std::max<i64>(total, 1)) * sizeof(kept_mark),
                              large_block::start::unspecified);
}

template <class Visit>
void trace_field::each_kept(const kept_row& row, i64 y, i64 next, bool spilled, Visit visit) const {
    for (i64 k = row.begin; k < next; ++k)
        if (visit(kept()[k])) return;
    if (spilled)
        for (const spilled_mark& s : spilled_)
            if (s.y == y && visit(s.mark)) return;
}

int trace_field::kept_label(i64 x, i64 y) const {
    const kept_row& row = kept_rows_[y - plane_->y0()];
    const auto column = static_cast<std::uint32_t>(x - plane_->x0() + 1);
    int value = 0;
    each_kept(row, y, row.next.load(std::memory_order_relaxed), row.spilled.load(std::memory_order_relaxed),
              [&](const kept_mark& m) {
                  if (m.column != column) return false;
                  value = m.value;
                  return true;
              });
    return value;
}

bool trace_field::write_kept_row(i64 y, std::uint64_t* nonzero, bool untouched, bool spilled_ok) const {
    if (!keeps_marks()) return false;
    const bit_plane& bits = *plane_;
    const kept_row& kr = kept_rows_[y - plane_->y0()];
    if (kr.dirty) return false;
    const bool spilled = kr.spilled.load(std::memory_order_acquire);
    if (spilled && !spilled_ok) return false;
    const i64 next = kr.next.load(std::memory_order_acquire);
    // The row held no non-zero pixel under the planes' columns: 0 there,
    // and the kept marks. Column c is output column x0() - 1 + c - x1.
    const i64 end = std::min(bits.x1(), x1_ + ow_ - 1);  // the last column that the output has
    int* row = out_ + (y - y1_) * ow_;
    const i64 base = bits.x0() - 1 - x1_;
    if (!untouched && bits.x0() <= end) std::fill(row + (bits.x0() - x1_), row + (end - x1_) + 1, 0);
    std::fill(nonzero, nonzero + bits.row_words(), std::uint64_t{0});
    each_kept(kr, y, next, spilled, [&](const kept_mark& m) {
        row[base + m.column] = m.value;
        nonzero[m.column >> 6] |= std::uint64_t{m.value != 0} << (m.column & 63);
        return false;
    });
    return true;
}

void trace_field::write_kept(i64 y) {
    if (!keeps_marks()) return;
    const kept_row& kr = kept_rows_[y - plane_->y0()];
    // Marks lie inside the output; column c is output column x0() - 1 + c - x1.
    const i64 base = (y - y1_) * ow_ + (plane_->x0() - 1 - x1_);
    each_kept(kr, y, kr.next.load(std::memory_order_relaxed), kr.spilled.load(std::memory_order_relaxed),
              [&](const kept_mark& m) {
                  out_[base + m.column] = m.value;
                  return false;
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
    trace_field f(source, r, threshold, *this, trace_field::use::scan);
    int traces = 0;
    for_each_trace_start(f, [&](i64 x, i64 y, bool left) {
        // A dim left neighbour: an outer border met at its first pixel.
        // Otherwise a dim right neighbour, such as the left side of a hole.
        trace8(f, x, y, left ? 128 : 255, left ? 7 : 3);
        ++traces;
    });
    return traces;
}
