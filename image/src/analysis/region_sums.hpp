// Adding positions and values to a region table's exact columns, a block of
// positions at a time: a run of one row is a block one row high, and the rows
// that a rectangle reaches beyond the source repeat an edge row's runs.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/basics.hpp"
#include "verdanta/regions.hpp"

namespace verdanta::detail {

// Sum of k for k = a..b and sum of k² (a <= b), exactly: the products are
// even and k(k+1)(2k+1) is a multiple of 6 for every integer k.
inline int128 sum_of(i64 a, i64 b) { return (int128{a} + b) * (int128{b} - a + 1) / 2; }
inline int128 sum_of_squares(i64 a, i64 b) {
    auto f = [](int128 k) { return k * (k + 1) * (2 * k + 1) / 6; };
    return f(b) - f(int128{a} - 1);
}

// The columns of a table that a measurement fills, looked up once.
class region_sums {
public:
    region_sums(region_table& t)
        : t_(t),
          area_(holds(t.columns, region_columns::area)),
          box_(holds(t.columns, region_columns::box)),
          sums_(holds(t.columns, region_columns::centroid)),
          squares_(holds(t.columns, region_columns::moments)),
          values_(holds(t.columns, region_columns::intensity)) {}

    bool values() const { return values_; }

    // Rows r0..r1 by columns c0..c1 (table coordinates, r0 <= r1, c0 <= c1) into row i.
    void add_block(std::size_t i, i64 r0, i64 r1, i64 c0, i64 c1) {
        const i64 h = r1 - r0 + 1, w = c1 - c0 + 1;
        if (area_) t_.area[i] += h * w;
        if (box_) {
            t_.box_min_row[i] = std::min(t_.box_min_row[i], r0);
            t_.box_min_col[i] = std::min(t_.box_min_col[i], c0);
            t_.box_end_row[i] = std::max(t_.box_end_row[i], r1 + 1);
            t_.box_end_col[i] = std::max(t_.box_end_col[i], c1 + 1);
        }
        if (!sums_) return;
        const int128 sc = sum_of(c0, c1), sr = sum_of(r0, r1);
        t_.sum_row[i] += sr * w;
        t_.sum_col[i] += sc * h;
        if (!squares_) return;
        t_.sum_row_row[i] += sum_of_squares(r0, r1) * w;
        t_.sum_row_col[i] += sr * sc;
        t_.sum_col_col[i] += sum_of_squares(c0, c1) * h;
    }
    // One row's run c0..c1 at row r.
    void add_run(std::size_t i, i64 r, i64 c0, i64 c1) {
        const i64 w = c1 - c0 + 1;
        if (area_) t_.area[i] += w;
        if (box_) {
            t_.box_min_row[i] = std::min(t_.box_min_row[i], r);
            t_.box_min_col[i] = std::min(t_.box_min_col[i], c0);
            t_.box_end_row[i] = std::max(t_.box_end_row[i], r + 1);
            t_.box_end_col[i] = std::max(t_.box_end_col[i], c1 + 1);
        }
        if (!sums_) return;
        const int128 sc = sum_of(c0, c1);
        t_.sum_row[i] += int128{r} * w;
        t_.sum_col[i] += sc;
        if (!squares_) return;
        t_.sum_row_row[i] += int128{r} * r * w;
        t_.sum_row_col[i] += r * sc;
        t_.sum_col_col[i] += sum_of_squares(c0, c1);
    }
    // Values of the intensity picture in row i: their sum, least and greatest.
    void add_values(std::size_t i, i64 sum, int least, int greatest) {
        t_.intensity_sum[i] += sum;
        t_.intensity_min[i] = std::min(t_.intensity_min[i], least);
        t_.intensity_max[i] = std::max(t_.intensity_max[i], greatest);
    }

private:
    region_table& t_;
    bool area_, box_, sums_, squares_, values_;
};

// The columns that `asked` needs, itself included.
inline region_columns needed_columns(region_columns asked) {
    if (holds(asked, region_columns::moments)) asked = asked | region_columns::centroid;
    if (holds(asked, region_columns::centroid) || holds(asked, region_columns::intensity))
        asked = asked | region_columns::area;
    return asked;
}

}  // namespace verdanta::detail
