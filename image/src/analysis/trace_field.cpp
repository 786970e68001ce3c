// The field that border traces read: its bit planes, built once per scan.
#include "analysis/trace_field.hpp"

#include <algorithm>

#include "analysis/threshold_bits.hpp"
#include "analysis/trace_loops.hpp"
#include "core/threads.hpp"

namespace verdanta::detail {

trace_field::trace_field(const image_basic& source, const rect_range& r, int threshold, image_basic& output,
                         use purpose)
    : trace_field(view_of(source), r, threshold, output.pixels.data(), output.width, output.width, output.height,
                  purpose) {}

trace_field::trace_field(const image_view& source, const rect_range& r, int threshold, int* out, i64 out_stride,
                         i64 ow, i64 oh, use purpose)
    : src_(source), sw_(source.width()), sh_(source.height()), x1_(r.x1), x2_(r.x2), y1_(r.y1), y2_(r.y2),
      threshold_(threshold), out_(out), out_stride_(out_stride), ow_(ow), oh_(oh) {
    const i64 x0 = std::max<i64>(x1_, 0), x1 = std::min<i64>(x2_, sw_ - 1);
    const i64 y0 = std::max<i64>(y1_, 0), y1 = std::min<i64>(y2_, sh_ - 1);
    // At or below 0 the region reaches beyond the source; left to the plain reads.
    if (purpose == use::trace || threshold <= 0 || x0 > x1 || y0 > y1) return;
    // Each row is cleared where it is filled, on the thread that fills it.
    bit_plane& bits = plane_.emplace(x0, x1, y0, y1, large_block::start::unspecified);
    bit_plane& marks = marks_.emplace(x0, x1, y0, y1, large_block::start::unspecified);
    for (const i64 y : {y0 - 1, y1 + 1}) {
        bits.clear_row(y);
        marks.clear_row(y);
    }
    const i64 a = x0, b = std::min<i64>(x1, x1_ + ow_ - 1);  // the columns that the output covers
    const trace_loops& loops = kernels<trace_loops>();
    // Rows fill whole words of their own, so bands of rows can go to different threads.
    parallel_rows(y0, y1, 2 * (x1 - x0 + 1), [&](i64 from, i64 to) {
        for (i64 y = from; y <= to; ++y) {
            bits.clear_row(y);
            marks.clear_row(y);
            threshold_samples(src_.type(), bits, y, x0, x1,
                              src_.row(static_cast<std::uint32_t>(y)) + static_cast<std::size_t>(x0) * src_.pixel_bytes(),
                              threshold, loops);
            const i64 oy = y - y1_;
            if (oy < oh_ && a <= b)
                marks.fill_row(y, a, b, out_ + oy * out_stride_ + (a - x1_), loops.non_zero64,
                               [](int v) { return v != 0; });
        }
    });
}

}  // namespace verdanta::detail
