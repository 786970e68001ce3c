// Connected-component labelling: pass 1 traces the outer border of every
// region with a new label and every hole border with the label of the region
// around it; pass 2 spreads the labels rightward along the rows.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "analysis/trace_field.hpp"
#include "diag.hpp"
#include "verdanta/image_basic.hpp"

namespace {

using verdanta::detail::trace_field;
using i64 = std::int64_t;

constexpr verdanta::detail::diag say("labeling");

// The label that the walk left from (x, y) meets first, before a dim
// position or column x1 ends it; 0 when there is none.
int label_to_the_left(const trace_field& f, i64 x, i64 y) {
    if (y - f.y1_ < 0 || y - f.y1_ >= f.oh_) return 0;  // no output row, no label
    // Beside the source every value is 0: all dim, or all bright and
    // unlabelled beyond the output's last column.
    if (x >= f.sw_) {
        if (!f.bright(x, y)) return 0;
        if (const int l = f.label(x, y)) return l;
        x = f.sw_ - 1;
    }
    const int t = f.threshold_;
    if (x >= 0) {
        const int* row = f.src_ + y * f.sw_;
        for (; x >= 0 && x >= f.x1_; --x) {
            if (row[x] < t) return 0;
            if (const int l = f.label(x, y)) return l;
        }
    }
    if (x < f.x1_ || 0 < t) return 0;  // column x1 passed, or a dim position
    for (x = std::min(x, f.x1_ + f.ow_ - 1); x >= f.x1_; --x)
        if (const int l = f.label(x, y)) return l;
    return 0;
}

}  // namespace

int image_basic::labeling(const image_basic& source, const rect_range& r, int threshold) {
    const std::optional<verdanta::detail::bright_bits> bits = verdanta::detail::make_bits(source, r, threshold);
    const trace_field f(source, r, threshold, *this, bits ? &*bits : nullptr);
    int labels = 0;

    const i64 y_end = std::min<i64>(r.y2, f.sh_ - 1);
    for (i64 y = std::max<i64>(r.y1, 0); y <= y_end; ++y) {
        verdanta::detail::prefetch_row(f, y + 32, r.x1, r.x2);
        verdanta::detail::scan_run_ends(f, y, r.x1, r.x2, [&](i64 x, bool left, bool) {
            if (f.label(x, y) != 0) return;
            if (!left) {
                ++labels;
                verdanta::detail::trace8(f, x, y, labels, 3);
            } else if (const int l = label_to_the_left(f, x, y)) {
                verdanta::detail::trace8(f, x, y, l, 7);
            } else {
                say.note("no outer boundary");
            }
        });
    }

    // Pass 2 writes only inside the output; a label can only come from the
    // output column 0 onward, so the rows and columns beyond it are left.
    const i64 ow = width, oh = height;
    const i64 x_end = std::min<i64>(i64{r.x2} - 1, r.x1 + ow - 1);
    const i64 y_last = ow == 0 ? r.y1 : std::min<i64>(i64{r.y2} - 1, r.y1 + oh - 1);
    for (i64 y = i64{r.y1} + 1; y <= y_last; ++y) {
        int* out = pixels.data() + (y - r.y1) * ow;  // out[x - x1] is the pixel over column x
        const i64 x1 = r.x1;
        int carry = out[0];
        if (y >= 0 && y < f.sh_ && x1 + 1 >= 0 && x_end < f.sw_) {
            const int* row = f.src_ + y * f.sw_;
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
