// Connected-component labelling: pass 1 traces the outer border of every
// region with a new label and every hole border with the label of the region
// around it; pass 2 spreads the labels rightward along the rows.
//
// The scan of pass 1 is serial: whether a pixel starts a trace, and with
// which label, depends on every trace before it. Its marks are kept aside
// (trace_field::use::scan_kept), so that the output is written once, a row
// at a time, and while the scan goes on a second thread puts together and
// fills the rows that the scan has left behind.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/trace_field.hpp"
#include "core/basics.hpp"
#include "core/threads.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::bit_plane;
using verdanta::detail::trace_field;
using verdanta::detail::i64;
using verdanta::detail::parallel_rows;

constexpr verdanta::detail::diag say("labeling");

// The label that the walk left from (x, y) meets first, before a dim
// position or column x1 ends it; 0 when there is none.
int label_to_the_left(const trace_field& f, i64 x, i64 y) {
    if (y - f.y1() < 0 || y - f.y1() >= f.output_height()) return 0;  // no output row, no label
    // Beside the source every value is 0: all dim, or all bright and
    // unlabelled beyond the output's last column.
    if (x >= f.source_width()) {
        if (!f.bright(x, y)) return 0;
        if (const int l = f.label(x, y)) return l;
        x = f.source_width() - 1;
    }
    const int t = f.threshold();
    if (x >= 0) {
        const int* row = f.source_row(y);
        for (; x >= 0 && x >= f.x1(); --x) {
            if (row[x] < t) return 0;
            if (const int l = f.label(x, y)) return l;
        }
    }
    if (x < f.x1() || 0 < t) return 0;  // column x1 passed, or a dim position
    for (x = std::min(x, f.x1() + f.output_width() - 1); x >= f.x1(); --x)
        if (const int l = f.label(x, y)) return l;
    return 0;
}

bool bit_at(const std::uint64_t* w, i64 c) { return (w[c >> 6] >> (c & 63)) & 1u; }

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
    int carry = out(xs - 1);  // positions before xs are dim or column x1 itself
    const i64 cs = xs - base, ce = end - base;
    i64 run = cs;  // first column of the current run
    bool on = bit_at(b, cs);
    auto finish = [&](i64 last) {  // the run from column `run` to `last` ends
        if (!on) {
            carry = bit_at(m, last) ? out(base + last) : 0;
            return;
        }
        i64 from = run;
        if (carry == 0) {  // the first non-zero pixel of the run gives the label
            from = bit_plane::next_bit(m, words, run, true);
            if (from > last) return;
            carry = out(base + from++);
        }
        std::fill(&out(base + from), &out(base + last) + 1, carry);
    };
    for (i64 k = cs >> 6; k <= ce >> 6; ++k) {
        const std::uint64_t w = b[k];
        // Bit i: column 64k + i differs from its left neighbour, so a run starts there.
        std::uint64_t starts = w ^ (w << 1 | (k > 0 ? b[k - 1] >> 63 : 0));
        if (k == cs >> 6) starts &= (cs & 63) == 63 ? 0 : ~std::uint64_t{0} << ((cs & 63) + 1);
        if (k == ce >> 6 && (ce & 63) != 63) starts &= (std::uint64_t{2} << (ce & 63)) - 1;
        for (; starts != 0; starts &= starts - 1) {
            const i64 c = k * 64 + __builtin_ctzll(starts);
            finish(c - 1);
            run = c;
            on = !on;
        }
    }
    finish(ce);
}

// Pass 2 with the planes, row by row: each row of the planes that the output
// covers is brought up to date with the marks kept for it and filled where
// it lies. Rows beside the source are dim and keep their pixels.
struct row_finisher {
    trace_field& f;
    const rect_range& r;
    i64 x_end, y_last;  // the last column and row that pass 2 fills
    const bit_plane& plane = *f.plane();
    const i64 columns = plane.x1() - plane.x0() + 1;
    const i64 first = plane.y0(), last = std::min<i64>(plane.y1(), r.y1 + f.output_height() - 1);

    using scratch = std::vector<std::uint64_t>;  // where a row is not 0, as a row of the planes
    scratch make_scratch() const { return scratch(static_cast<std::size_t>(plane.row_words())); }

    void spread(i64 y, const std::uint64_t* nonzero) const {
        if (y <= r.y1 || y > y_last) return;
        int* out = f.output_row(y - r.y1);  // out[x - x1] is the pixel over column x
        spread_row(f, [&](i64 x) -> int& { return out[x - r.x1]; }, nonzero, y, r.x1, x_end);
    }
    // Row y from the kept marks, when the output held nothing there before
    // (see trace_field::write_kept_row); false otherwise.
    bool from_kept(i64 y, scratch& s, bool untouched, bool spilled_ok = true) const {
        if (!f.write_kept_row(y, s.data(), untouched, spilled_ok)) return false;
        spread(y, s.data());
        return true;
    }
    // Row y, once the scan is over; `untouched` as in from_kept.
    void finish(i64 y, scratch& s, bool untouched) const {
        if (from_kept(y, s, untouched)) return;
        f.write_kept(y);
        spread(y, f.marks()->row(y));
    }
};

// The rows behind the scan. The second thread takes the rows more than
// rows_left_open above the scan's row, which later traces seldom reach; a
// trace that marks a row taken already has it finished again at the end.
struct finish_behind {
    const row_finisher& rows;
    const i64 open = verdanta::detail::rows_left_open;
    std::atomic<i64> frontier;  // rows before this one may be taken
    std::atomic<i64> taken;     // rows before this one have been taken
    std::atomic<bool> scanning{true};
    i64 published;                           // the scan's own copy of frontier
    std::vector<unsigned char> done, again;  // per row from rows.first

    explicit finish_behind(const row_finisher& r)
        : rows(r), frontier(r.first), taken(r.first), published(r.first),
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
                done[static_cast<std::size_t>(y - rows.first)] = rows.from_kept(y, s, true, false);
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
                if (!done[k] || again[k]) rows.finish(y, s, !done[k]);
            }
        });
    }
};

}  // namespace

int image_basic::labeling(const image_basic& source, const rect_range& r, int threshold) {
    trace_field f(source, r, threshold, *this, trace_field::use::scan_kept);
    // Pass 2 writes only inside the output; a label can only come from the
    // output column 0 onward, so the rows and columns beyond it are left.
    const i64 ow = width, oh = height;
    const i64 x_end = std::min<i64>(i64{r.x2} - 1, r.x1 + ow - 1);
    const i64 y_last = ow == 0 ? r.y1 : std::min<i64>(i64{r.y2} - 1, r.y1 + oh - 1);

    int labels = 0;
    auto pass_one = [&](finish_behind* behind) {
        i64 row = INT64_MIN;
        verdanta::detail::for_each_trace_start(f, [&](i64 x, i64 y, bool left) {
            if (behind && y != row) behind->scan_at(row = y);
            if (!left) {
                ++labels;
                verdanta::detail::trace8(f, x, y, labels, 3);
            } else if (const int l = label_to_the_left(f, x, y)) {
                verdanta::detail::trace8(f, x, y, l, 7);
            } else {
                say.note("no outer boundary");
                return;
            }
            if (behind) behind->marked(f.take_touched());
        });
    };

    if (!f.plane()) {
        pass_one(nullptr);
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

    const row_finisher rows{f, r, x_end, y_last};
    finish_behind behind(rows);
    // The scan on this thread, the rows behind it on a second one when one
    // is to be had (not else: the pool may be serving another call);
    // whatever is left after the scan on all.
    struct job {
        decltype(pass_one)& scan;
        finish_behind& behind;
        std::exception_ptr failed;
    } both{pass_one, behind, nullptr};
    const bool share = f.keeps_marks() && verdanta::detail::threads_for((rows.last - rows.first + 1) * rows.columns) > 1;
    verdanta::detail::run_on_threads(share ? 2 : 1, [](void* context, unsigned index) {
        job& j = *static_cast<job*>(context);
        if (index != 0) return j.behind.help();
        try {
            j.scan(&j.behind);
        } catch (...) {
            j.failed = std::current_exception();
        }
        j.behind.scanning.store(false, std::memory_order_release);
    }, &both);
    if (both.failed) std::rethrow_exception(both.failed);
    behind.finish_rest();
    return labels;
}
