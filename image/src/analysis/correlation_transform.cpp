// The screen's sums of products of every place from one number-theoretic
// transform (analysis/number_transform.hpp), where the places allow it and
// it pays (analysis/correlation_costs.hpp).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/correlation_costs.hpp"
#include "analysis/correlation_search.hpp"
#include "analysis/number_transform.hpp"
#include "core/basics.hpp"

namespace verdanta::detail {
namespace {

// The span of the first picture that every place's overlap along one axis
// is cut from, when the overlaps are that span cut only by the second
// picture's edges (its size `size`) and the offsets follow each other: then
// the sums of products of all places are one correlation of the span with
// a window of the second picture that reads 0 outside it.
std::optional<std::pair<i64, i64>> common_span(const std::vector<axis_offset>& offsets, i64 size) {
    i64 lo = offsets[0].o.lo, hi = offsets[0].o.hi;
    for (const axis_offset& o : offsets) lo = std::min(lo, o.o.lo), hi = std::max(hi, o.o.hi);
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        const axis_overlap& o = offsets[k].o;
        if (offsets[k].d != offsets[0].d + static_cast<i64>(k) || o.lo != std::max(lo, -o.shift) ||
            o.hi != std::min(hi, size - 1 - o.shift))
            return std::nullopt;
    }
    return std::pair{lo, hi};
}

}  // namespace

bool transform_table(const plane& pa, const plane& pb, const image_basic& b, const search_places& places,
                     bool forced, std::vector<std::int16_t>& window, std::vector<std::int32_t>& dots) {
    const std::vector<axis_offset>&xs = places.xs, &ys = places.ys;
    const std::optional<std::pair<i64, i64>> sx = common_span(xs, b.width), sy = common_span(ys, b.height);
    if (!sx || !sy) return false;
    const i64 w = sx->second - sx->first + 1, h = sy->second - sy->first + 1;
    const i64 columns = static_cast<i64>(xs.size()), rows = static_cast<i64>(ys.size());
    const i64 work = transform_work(w, h, columns, rows);
    if (work < 0 || (!forced && !costs::transform_pays(work, w, h, columns, rows))) return false;
    // The window, 0 outside the second picture's region that the places cover.
    const i64 ww = w + columns - 1, wh = h + rows - 1;
    const i64 x0 = sx->first + xs[0].o.shift, y0 = sy->first + ys[0].o.shift;
    const i64 cx0 = std::max(x0, pb.x0()), cx1 = std::min(x0 + ww, pb.x0() + pb.width());
    window.assign(static_cast<std::size_t>(ww * wh), 0);
    for (i64 y = std::max(y0, pb.y0()); y < std::min(y0 + wh, pb.y0() + pb.height()); ++y)
        if (cx0 < cx1) std::copy(pb.at(cx0, y), pb.at(cx1, y), window.data() + (y - y0) * ww + cx0 - x0);
    const dot_window win{pa.at(sx->first, sy->first), pa.stride(), w, h, window.data(), ww, columns, rows};
    return transform_dots(win, dots, costs::transform_threads(costs::transform_price(work)));
}

}  // namespace verdanta::detail
