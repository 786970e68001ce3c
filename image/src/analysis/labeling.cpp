// Connected-component labelling: pass 1 traces the outer border of every
// region with a new label and every hole border with the label of the region
// around it; pass 2 spreads the labels rightward along the rows.
//
// The scan of pass 1 is serial: whether a pixel starts a trace, and with
// which label, depends on every trace before it. Its marks are kept aside
// (kept_marks), so that the output is written once, a row at a time, and
// while the scan goes on a second thread puts together and fills the rows
// that the scan has left behind.
#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/kept_marks.hpp"
#include "analysis/labeling.hpp"
#include "analysis/trace_field.hpp"
#include "analysis/trace_loops.hpp"
#include "core/basics.hpp"
#include "core/threads.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::bit_plane;
using verdanta::detail::kept_marks;
using verdanta::detail::trace_field;
using verdanta::detail::trace_start;
using verdanta::detail::i64;
using verdanta::detail::parallel_rows;
using verdanta::detail::run_on_threads;
using verdanta::detail::threads_for;
using verdanta::detail::for_each_trace_start;

constexpr verdanta::detail::diag say("labeling");

// The label over (x, y): the output pixel there, or the mark kept aside
// for it; 0 when unmarked or beyond the output.
int label(const trace_field& f, const kept_marks* kept, i64 x, i64 y) {
    if (!f.marked(x, y)) return 0;
    // Marked (so within the output) and 0 there: a mark kept aside.
    const int v = *f.output_at(x, y);
    return v == 0 && kept ? kept->label(x, y) : v;
}

// The label that the walk left from (x, y) meets first, before a dim
// position or column x1 ends it; 0 when there is none.
int label_to_the_left(const trace_field& f, const kept_marks* kept, i64 x, i64 y) {
    if (y - f.y1() < 0 || y - f.y1() >= f.output_height()) return 0;  // no output row, no label
    if (const bit_plane* b = f.plane(); b && b->covers(x, y)) {
        // A word at a time: the walk stops only at a dim or a marked
        // position. Left of the planes lie positions left of column x1 or
        // outside the source, where it ends; their frame column is dim.
        const std::uint64_t *bright = b->row(y), *marked = f.marks()->row(y);
        for (i64 c = x - b->x0() + 1;; --c) {  // column c of the planes' rows is position x0 - 1 + c
            i64 k = c >> 6;
            std::uint64_t stops = (~bright[k] | marked[k]) & (~std::uint64_t{0} >> (63 - (c & 63)));
            while (stops == 0) {
                --k;
                stops = ~bright[k] | marked[k];
            }
            c = k * 64 + 63 - std::countl_zero(stops);
            if ((bright[k] >> (c & 63) & 1) == 0) return 0;
            // Marked: its label, unless it has none and the walk goes on.
            if (const int l = label(f, kept, b->x0() - 1 + c, y)) return l;
        }
    }
    // Beside the source every value is 0: all dim, or all bright and
    // unlabelled beyond the output's last column.
    if (x >= f.source_width()) {
        if (!f.bright(x, y)) return 0;
        if (const int l = label(f, kept, x, y)) return l;
        x = f.source_width() - 1;
    }
    const int t = f.threshold();
    if (x >= 0) {
        const int* row = f.source_row(y);
        for (; x >= 0 && x >= f.x1(); --x) {
            if (row[x] < t) return 0;
            if (const int l = label(f, kept, x, y)) return l;
        }
    }
    if (x < f.x1() || 0 < t) return 0;  // column x1 passed, or a dim position
    for (x = std::min(x, f.x1() + f.output_width() - 1); x >= f.x1(); --x)
        if (const int l = label(f, kept, x, y)) return l;
    return 0;
}

// Pass 2 over row y with the planes: runs instead of pixels. `out(x)` is
// the pixel over column x, for x from the first column to fill less one;
// `m` (a row of bits as in the planes) tells where those pixels are not 0
// without reading them. Positions beside the source are dim and are never
// written, so only the columns of the planes need a look.
template <class Out>
void spread_row(const trace_field& f, Out out, const std::uint64_t* m, i64 y, i64 x1, i64 x_end) {
    const bit_plane& bright = *f.plane();
    const std::uint64_t* b = bright.row(y);
    const i64 words = bright.row_words(), base = bright.x0() - 1;  // column c is position base + c
    const i64 xs = std::max(x1 + 1, bright.x0()), end = std::min(x_end, bright.x1());
    if (xs > end) return;
    const i64 cs = xs - base, ce = end - base;
    // A run of bright columns s..e (cut to cs..ce) takes the value of the
    // pixel before it (dim, or column x1 itself before cs) or, where that is
    // 0, of its own first non-zero pixel; from there on it is filled.
    auto fill = [&](i64 s, i64 e) {
        int carry = s == cs ? out(xs - 1) : bit_plane::bit(m, s - 1) ? out(base + s - 1) : 0;
        if (carry == 0) {
            s = bit_plane::next_bit(m, words, s, true);
            if (s > e) return;
            carry = out(base + s++);
        }
        std::fill(&out(base + s), &out(base + e) + 1, carry);
    };
    const std::uint64_t one = 1;
    i64 open = -1;  // the first column of the run that has begun and not ended
    for (i64 k = cs >> 6; k <= ce >> 6; ++k) {
        std::uint64_t starts = bright.run_starts(y, k), ends = bright.run_ends(y, k);
        if (k == cs >> 6) {  // a run through cs begins there
            const std::uint64_t from = ~std::uint64_t{0} << (cs & 63);
            starts = (starts | (b[k] & one << (cs & 63))) & from;
            ends &= from;
        }
        if (k == ce >> 6) {  // and one through ce ends there
            const std::uint64_t to = (ce & 63) == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << (ce & 63)) - 1;
            ends = (ends | (b[k] & one << (ce & 63))) & to;
            starts &= to;
        }
        // Begins and ends alternate, a run's end at or after its beginning.
        while ((starts | ends) != 0) {
            if (open < 0) {
                open = k * 64 + std::countr_zero(starts);
                starts &= starts - 1;
            } else {
                fill(open, k * 64 + std::countr_zero(ends));
                ends &= ends - 1;
                open = -1;
            }
        }
    }
}

// Pass 2 with the planes, row by row: each row of the planes that the output
// covers is brought up to date with the marks kept for it and filled where
// it lies. Rows beside the source are dim and keep their pixels.
struct row_finisher {
    trace_field& f;
    const kept_marks& kept;
    const rect_range& r;
    i64 x_end, y_last;  // the last column and row that pass 2 fills
    const bit_plane& plane = *f.plane();
    const i64 columns = plane.x1() - plane.x0() + 1;
    const i64 first = plane.y0(), last = std::min<i64>(plane.y1(), r.y1 + f.output_height() - 1);

    using scratch = std::vector<std::uint64_t>;  // where a row is not 0, as a row of the planes
    scratch make_scratch() const { return scratch(static_cast<std::size_t>(plane.row_words())); }

    void spread(i64 y, const std::uint64_t* nonzero) {
        if (y <= r.y1 || y > y_last) return;
        int* out = f.output_row(y - r.y1);  // out[x - x1] is the pixel over column x
        spread_row(f, [&](i64 x) -> int& { return out[x - r.x1]; }, nonzero, y, r.x1, x_end);
    }
    // Row y from the kept marks, when the output held nothing there before
    // (see kept_marks::write_row); false otherwise.
    bool from_kept(i64 y, scratch& s, kept_marks::row_before before,
                   kept_marks::spilled_marks spilled = kept_marks::spilled_marks::take) {
        if (!kept.write_row(f, y, s.data(), before, spilled)) return false;
        spread(y, s.data());
        return true;
    }
    // Row y, once the scan is over; `before` as in from_kept.
    void finish(i64 y, scratch& s, kept_marks::row_before before) {
        if (from_kept(y, s, before)) return;
        kept.write(f, y);
        spread(y, f.marks()->row(y));
    }
};

// The rows behind the scan. The second thread takes the rows more than
// `open` above the scan's row, which later traces seldom reach; a trace that
// marks a row taken already has it finished again at the end.
struct finish_behind {
    row_finisher& rows;
    const i64 open;
    std::atomic<i64> frontier;  // rows before this one may be taken
    std::atomic<i64> taken;     // rows before this one have been taken
    std::atomic<bool> scanning{true};
    i64 published;                           // the scan's own copy of frontier
    std::vector<unsigned char> done, again;  // per row from rows.first

    finish_behind(row_finisher& r, i64 rows_left_open)
        : rows(r), open(rows_left_open), frontier(r.first), taken(r.first), published(r.first),
          done(static_cast<std::size_t>(std::max<i64>(r.last - r.first + 1, 0))), again(done.size()) {}

    // The scan reached row y.
    void scan_at(i64 y) { frontier.store(published = y - open, std::memory_order_release); }
    // A trace marked rows touched.first .. touched.second.
    void marked(std::pair<i64, i64> touched) {
        if (touched.first > touched.second || touched.first >= published) return;  // none taken
        // This fence and the one in help() let no mark slip between a row's
        // being taken and being read: either the row is read with the mark,
        // or it counts as taken here.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const i64 t = taken.load(std::memory_order_relaxed);
        for (i64 y = std::max(touched.first, rows.first); y <= std::min(touched.second, t - 1); ++y)
            again[static_cast<std::size_t>(y - rows.first)] = 1;
    }
    // The second thread: rows as the scan leaves them behind, until it ends.
    void help() noexcept {
        try {
            row_finisher::scratch s = rows.make_scratch();
            unsigned idle = 0;
            for (i64 y = rows.first; y <= rows.last;) {
                if (y >= frontier.load(std::memory_order_acquire)) {
                    if (!scanning.load(std::memory_order_acquire)) return;
                    if (++idle % 64 == 0) std::this_thread::yield();
                    continue;
                }
                taken.store(y + 1, std::memory_order_relaxed);
                std::atomic_thread_fence(std::memory_order_seq_cst);
                done[static_cast<std::size_t>(y - rows.first)] =
                    rows.from_kept(y, s, kept_marks::row_before::untouched, kept_marks::spilled_marks::refuse);
                ++y;
            }
        } catch (...) {
            // No room for the scratch row: the rows are left for the end.
        }
    }
    // After the scan: every row not done, or marked since, on all threads.
    void finish_rest() {
        parallel_rows(rows.first, rows.last, rows.columns, [&](i64 from, i64 to) {
            row_finisher::scratch s = rows.make_scratch();
            for (i64 y = from; y <= to; ++y) {
                const auto k = static_cast<std::size_t>(y - rows.first);
                if (!done[k]) rows.finish(y, s, kept_marks::row_before::untouched);
                else if (again[k]) rows.finish(y, s, kept_marks::row_before::written);
            }
        });
    }
};

}  // namespace

int verdanta::detail::labeling(image_basic& output, const image_basic& source, const rect_range& r, int threshold,
                               i64 rows_left_open) {
    trace_field f(source, r, threshold, output, trace_field::use::scan);
    // Pass 2 writes only inside the output; a label can only come from the
    // output column 0 onward, so the rows and columns beyond it are left.
    const i64 ow = output.width, oh = output.height;
    const i64 x_end = std::min<i64>(i64{r.x2} - 1, r.x1 + ow - 1);
    const i64 y_last = ow == 0 ? r.y1 : std::min<i64>(i64{r.y2} - 1, r.y1 + oh - 1);

    int labels = 0;
    // The traces of pass 1; their marks go to `kept` when it is in use.
    auto pass_one = [&](kept_marks* kept, finish_behind* behind) {
        i64 row = INT64_MIN;
        for_each_trace_start(f, [&](i64 x, i64 y, trace_start start) {
            if (behind && y != row) behind->scan_at(row = y);
            int mark = 0, code = 3;
            if (start == trace_start::outer) {
                mark = ++labels;
            } else if (const int l = label_to_the_left(f, kept, x, y)) {
                mark = l;
                code = 7;
            } else {
                say.note("no outer boundary");
                return;
            }
            if (!kept) {
                trace8(f, x, y, mark, code);
                return;
            }
            trace8(f, *kept, x, y, mark, code);
            if (behind) behind->marked(kept->take_touched());
        });
    };

    if (!f.plane()) {
        pass_one(nullptr, nullptr);
        for (i64 y = i64{r.y1} + 1; y <= y_last; ++y) {
            int* out = f.output_row(y - r.y1);  // out[x - x1] is the pixel over column x
            int carry = out[0];
            for (i64 x = i64{r.x1} + 1; x <= x_end; ++x) {
                if (f.bright(x, y) && carry != 0) out[x - r.x1] = carry;
                else carry = out[x - r.x1];
            }
        }
        return labels;
    }

    kept_marks kept(f);
    row_finisher rows{f, kept, r, x_end, y_last};
    finish_behind behind(rows, rows_left_open);
    if (!kept.in_use()) {  // marks straight into the output, the rows after the scan
        pass_one(nullptr, nullptr);
        behind.finish_rest();
        return labels;
    }
    // The scan on this thread, the rows behind it on a second one when one
    // is to be had (not else: the pool may be serving another call);
    // whatever is left after the scan on all.
    struct job {
        decltype(pass_one)& scan;
        kept_marks& kept;
        finish_behind& behind;
        std::exception_ptr failed;
    } both{pass_one, kept, behind, nullptr};
    const bool share = threads_for((rows.last - rows.first + 1) * rows.columns) > 1;
    run_on_threads(share ? 2 : 1, [](void* context, unsigned index) {
        job& j = *static_cast<job*>(context);
        if (index != 0) return j.behind.help();
        try {
            j.scan(&j.kept, &j.behind);
        } catch (...) {
            j.failed = std::current_exception();
        }
        j.behind.scanning.store(false, std::memory_order_release);
    }, &both);
    if (both.failed) std::rethrow_exception(both.failed);
    behind.finish_rest();
    return labels;
}

int image_basic::labeling(const image_basic& source, const rect_range& r, int threshold) {
    return verdanta::detail::labeling(*this, source, r, threshold, verdanta::detail::default_rows_left_open);
}
