// Labelling's marks kept aside (analysis/kept_marks.hpp): the room each row
// needs, and writing rows from them.
#include "analysis/kept_marks.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "analysis/trace_field.hpp"
#include "analysis/trace_loops.hpp"
#include "core/basics.hpp"
#include "core/threads.hpp"

namespace verdanta::detail {

kept_marks::kept_marks(const trace_field& f) : x0_(f.plane()->x0()), y0_(f.plane()->y0()) {
    const bit_plane& bits = *f.plane();
    const bit_plane& marked = *f.marks();
    const i64 rows = bits.y1() - y0_ + 1, n = bits.row_words();
    // Rows wider than a mark's column can name: the marks go to the output.
    if (bits.stride() > i64{UINT32_MAX}) return;
    rows_ = std::make_unique<row_marks[]>(static_cast<std::size_t>(rows));
    row_marks* kr = rows_.get();
    const trace_loops& loops = kernels<trace_loops>();
    // Each row's border pixels, counted (about 16 steps a word); and
    // whether the output held anything there.
    parallel_rows(y0_, bits.y1(), 16 * n, [&](i64 from, i64 to) {
        std::vector<std::uint64_t> border(static_cast<std::size_t>(n));
        for (i64 y = from; y <= to; ++y) {
            const std::uint64_t *b = bits.row(y), *up = bits.row(y - 1), *down = bits.row(y + 1);
            const std::uint64_t* m = marked.row(y);
            std::uint64_t any = 0;
            for (i64 k = 0; k < n; ++k) {
                border[static_cast<std::size_t>(k)] =
                    b[k] & ~(bits.left_neighbours(y, k) & bits.right_neighbours(y, k) & up[k] & down[k]);
                any |= m[k];
            }
            kr[y - y0_].end = loops.count_ones(border.data(), n);
            kr[y - y0_].dirty = any != 0;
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
        rows_.reset();
        return;
    }
    block_ = take_scratch(static_cast<std::size_t>(std::max<i64>(total, 1)) * sizeof(mark),
                          large_block::start::unspecified);
}

template <class Visit>
void kept_marks::each(const row_marks& row, i64 y, i64 next, bool spilled, Visit visit) const {
    for (i64 k = row.begin; k < next; ++k)
        if (visit(marks()[k])) return;
    if (spilled)
        for (const spilled_mark& s : spilled_)
            if (s.y == y && visit(s.m)) return;
}

int kept_marks::label(i64 x, i64 y) const {
    const row_marks& row = rows_[y - y0_];
    const auto column = static_cast<std::uint32_t>(x - x0_ + 1);
    int value = 0;
    each(row, y, row.next.load(std::memory_order_relaxed), row.spilled.load(std::memory_order_relaxed),
         [&](const mark& m) {
             if (m.column != column) return false;
             value = m.value;
             return true;
         });
    return value;
}

bool kept_marks::write_row(trace_field& f, i64 y, std::uint64_t* nonzero, row_before before,
                           spilled_marks spilled_ok) const {
    if (!in_use()) return false;
    const bit_plane& bits = *f.plane();
    const row_marks& kr = rows_[y - y0_];
    if (kr.dirty) return false;
    const bool spilled = kr.spilled.load(std::memory_order_acquire);
    if (spilled && spilled_ok == spilled_marks::refuse) return false;
    const i64 next = kr.next.load(std::memory_order_acquire);
    // The row held no non-zero pixel under the planes' columns: 0 there,
    // and the kept marks. Column c is output column x0 - 1 + c - x1.
    const i64 end = std::min(bits.x1(), f.x1() + f.output_width() - 1);  // the last column that the output has
    int* row = f.output_row(y - f.y1());
    const i64 base = x0_ - 1 - f.x1();
    if (before == row_before::written && x0_ <= end) std::fill(row + (x0_ - f.x1()), row + (end - f.x1()) + 1, 0);
    std::fill(nonzero, nonzero + bits.row_words(), std::uint64_t{0});
    each(kr, y, next, spilled, [&](const mark& m) {
        row[base + m.column] = m.value;
        nonzero[m.column >> 6] |= std::uint64_t{m.value != 0} << (m.column & 63);
        return false;
    });
    return true;
}

void kept_marks::write(trace_field& f, i64 y) const {
    if (!in_use()) return;
    const row_marks& kr = rows_[y - y0_];
    // Marks lie inside the output; column c is output column x0 - 1 + c - x1.
    int* row = f.output_row(y - f.y1()) + (x0_ - 1 - f.x1());
    each(kr, y, kr.next.load(std::memory_order_relaxed), kr.spilled.load(std::memory_order_relaxed),
         [&](const mark& m) {
             row[m.column] = m.value;
             return false;
         });
}

}  // namespace verdanta::detail
