// Labelling's marks, kept aside while its scan traces: the output is left as
// it came until each row is written from them, once, so that a row that no
// later trace reaches can be finished on another thread while the scan goes
// on (see labeling.cpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/trace_field.hpp"
#include "core/basics.hpp"
#include "core/large_pages.hpp"

namespace verdanta::detail {

// The marks of each row of a field's planes, as (column, value) in the order
// made. A trace of a scan (started at a pixel with a dim left or right
// neighbour, with the region on its right) moves only onto border pixels,
// region pixels with a left, right, upper or lower neighbour outside the
// region, and marks each at most once: a row needs room for no more marks
// than it has border pixels. Where that room would pass half the output's
// size, no marks are kept (in_use() false) and they go to the output.
//
// One thread adds marks (the scan); other threads may write rows from them
// at the same time.
class kept_marks {
public:
    // The store for `f`'s planes, which f must have; reads them and the
    // output's non-zero pixels as they are now. Throws std::bad_alloc when
    // the memory cannot be had.
    explicit kept_marks(const trace_field& f);
    ~kept_marks() { give_back_scratch(block_); }
    kept_marks(const kept_marks&) = delete;
    kept_marks& operator=(const kept_marks&) = delete;

    // Whether marks are kept (false: there were too many border pixels).
    bool in_use() const { return block_.data() != nullptr; }

    // Keeps `value` for the position (x, y), which the planes cover and
    // whose marks() bit the caller sets. in_use() must be true.
    void add(i64 x, i64 y, int value) {
        touched_lo_ = std::min(touched_lo_, y);
        touched_hi_ = std::max(touched_hi_, y);
        row_marks& row = rows_[y - y0_];
        const auto column = static_cast<std::uint32_t>(x - x0_ + 1);
        if (const i64 n = row.next.load(std::memory_order_relaxed); n < row.end) {
            marks()[n] = {column, value};
            // Published after the mark itself: rows may be written on
            // another thread while the scan goes on (see write_row).
            row.next.store(n + 1, std::memory_order_release);
            return;
        }
        // More marks than the row's border pixels: no trace of a scan gets
        // here, but should one, the mark is kept all the same.
        spilled_.push_back({y, {column, value}});
        row.spilled.store(true, std::memory_order_release);
    }

    // The rows that add() was given since the last call, as [first, last]
    // (first > last: none); starts afresh.
    std::pair<i64, i64> take_touched() {
        const std::pair<i64, i64> t{touched_lo_, touched_hi_};
        touched_lo_ = INT64_MAX;
        touched_hi_ = INT64_MIN;
        return t;
    }

    // The value kept for (x, y), which the planes cover; 0 when none is.
    // Only on the thread that adds.
    int label(i64 x, i64 y) const;

    // What a row of the output holds when write_row is called.
    enum class row_before {
        untouched,  // as the output came: 0 under the planes' columns, the marks are all to write
        written,    // written by an earlier write_row: cleared first
    };
    // Marks that did not fit their row's room (see add()).
    enum class spilled_marks {
        take,    // only on the thread that adds, or once it is done
        refuse,  // on another thread while the scan goes on: such a row is left
    };

    // Writes row y of the planes into f's output from the kept marks, under
    // the planes' columns: 0, and the row's marks in their places; `nonzero`
    // (row_words() words of the planes) gets their bits. The marks are taken
    // as far as they are made, so this may run on another thread while the
    // scan goes on. Returns false, changing nothing, when the output held
    // non-zero pixels in the row when this store was made (write() brings
    // it up to date once the scan is over), or when spilled marks are
    // refused and the row has some.
    bool write_row(trace_field& f, i64 y, std::uint64_t* nonzero, row_before before, spilled_marks spilled) const;
    // Writes the kept marks of row y of the planes into f's output, over
    // what is there.
    void write(trace_field& f, i64 y) const;

private:
    struct mark {
        std::uint32_t column;  // of the plane's row: position x0 - 1 + column
        int value;
    };
    struct row_marks {
        i64 begin = 0, end = 0;            // the row's marks are marks()[begin .. next - 1]
        std::atomic<i64> next{0};          // (the scan adds, another thread may read)
        bool dirty = false;                // the output held non-zero pixels in the row
        std::atomic<bool> spilled{false};  // some of its marks are in spilled_
    };
    struct spilled_mark {
        i64 y;
        mark m;
    };

    // Calls visit(mark) for the row's first `next` kept marks in the order
    // made, then, when `spilled`, for its marks in spilled_; stops at the
    // first call that returns true.
    template <class Visit>
    void each(const row_marks& row, i64 y, i64 next, bool spilled, Visit visit) const;

    mark* marks() { return block_.as<mark>(); }
    const mark* marks() const { return block_.as<mark>(); }

    i64 x0_, y0_;                        // the planes' first column and row
    std::unique_ptr<row_marks[]> rows_;  // [y - y0_] for row y of the planes
    large_block block_;                  // the marks of all rows
    std::vector<spilled_mark> spilled_;
    i64 touched_lo_ = INT64_MAX, touched_hi_ = INT64_MIN;
};

}  // namespace verdanta::detail
