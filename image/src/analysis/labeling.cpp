// Connected-component labelling: pass 1 traces the outer border of every
// region with a new label and every hole border with the label of the region
// around it; pass 2 spreads the labels rightward along the rows.
#include <algorithm>
#include <cstdint>

#include "analysis/parallel.hpp"
#include "analysis/trace_field.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::bit_plane;
using verdanta::detail::trace_field;
using i64 = std::int64_t;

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

// The first column c' >= c of a plane's row whose bit is `want`; past the
// row's end when there is none.
i64 find_bit(const std::uint64_t* w, i64 words, i64 c, bool want) {
    i64 k = c >> 6;
    if (k >= words) return words * 64;
    std::uint64_t word = (want ? w[k] : ~w[k]) & (~std::uint64_t{0} << (c & 63));
    while (word == 0) {
        if (++k >= words) return words * 64;
        word = want ? w[k] : ~w[k];
    }
    return k * 64 + __builtin_ctzll(word);
}

bool bit_at(const std::uint64_t* w, i64 c) { return (w[c >> 6] >> (c & 63)) & 1u; }

// Pass 2 over row y with the planes: runs instead of pixels. `row[x - x1]`
// is the output pixel over column x. Positions beside the source are dim and
// are never written, so only the columns of the planes need a look; the
// marks tell where the output is not 0 without reading it.
void spread_row(const trace_field& f, int* row, i64 y, i64 x1, i64 x_end) {
    const bit_plane& bright = *f.plane();
    auto out = [&](i64 x) -> int& { return row[x - x1]; };
    const std::uint64_t* b = bright.row(y);
    const std::uint64_t* m = f.marks()->row(y);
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
            from = find_bit(m, words, run, true);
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

}  // namespace

int image_basic::labeling(const image_basic& source, const rect_range& r, int threshold) {
    trace_field f(source, r, threshold, *this, true);
    int labels = 0;
    verdanta::detail::for_each_trace_start(f, [&](i64 x, i64 y, bool left) {
        if (!left) {
            ++labels;
            verdanta::detail::trace8(f, x, y, labels, 3);
        } else if (const int l = label_to_the_left(f, x, y)) {
            verdanta::detail::trace8(f, x, y, l, 7);
        } else {
            say.note("no outer boundary");
        }
    });

    // Pass 2 writes only inside the output; a label can only come from the
    // output column 0 onward, so the rows and columns beyond it are left.
    const i64 ow = width, oh = height;
    const i64 x_end = std::min<i64>(i64{r.x2} - 1, r.x1 + ow - 1);
    const i64 y_last = ow == 0 ? r.y1 : std::min<i64>(i64{r.y2} - 1, r.y1 + oh - 1);
    if (const bit_plane* plane = f.plane()) {
        // Rows are independent here, and rows beside the source are dim and keep their pixels.
        const i64 first = std::max<i64>(i64{r.y1} + 1, plane->y0()), last = std::min(y_last, plane->y1());
        verdanta::detail::parallel_rows(first, last, x_end - r.x1, [&](i64 from, i64 to) {
            for (i64 y = from; y <= to; ++y) spread_row(f, f.output_row(y - r.y1), y, r.x1, x_end);
        });
        return labels;
    }
    for (i64 y = i64{r.y1} + 1; y <= y_last; ++y) {
        int* out = f.output_row(y - r.y1);  // out[x - x1] is the pixel over column x
        const i64 x1 = r.x1;
        int carry = out[0];
        if (y >= 0 && y < f.source_height() && x1 + 1 >= 0 && x_end < f.source_width()) {
            const int* row = f.source_row(y);
            for (i64 x = x1 + 1; x <= x_end; ++x) {
                if (row[x] >= threshold && carry != 0) out[x - x1] = carry;
                else carry = out[x - x1];
            }
        } else {
            for (i64 x = x1 + 1; x <= x_end; ++x) {
                if (f.bright(x, y) && carry != 0) out[x - x1] = carry;
                else carry = out[x - x1];
            }
        }
    }
    return labels;
}
