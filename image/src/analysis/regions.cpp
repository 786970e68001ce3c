// The region table's rows: made, merged exactly, and the derived values
// computed once from the exact sums. The measuring itself happens while
// connected_components labels (components.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "analysis/region_sums.hpp"
#include "verdanta/regions.hpp"

namespace {

using verdanta::int128;
using verdanta::region_columns;
using verdanta::holds;

template <class T>
void keep(bool held, std::vector<T>& column, std::size_t rows, T value) {
    if (held) column.assign(rows, value);
    else column = std::vector<T>();
}

// floor(a / n) and the remainder a - n floor(a / n), in [0, n), for n > 0.
struct floor_division {
    int128 quotient, remainder;
};
floor_division divide(int128 a, int128 n) {
    int128 q = a / n, r = a % n;
    if (r < 0) {
        --q;
        r += n;
    }
    return {q, r};
}

// A value known as whole - fraction / n, whole an integer and 0 <= fraction
// < n: an exact quotient of integers too large to form as one.
struct split_value {
    int128 whole, fraction;
};
// sum((u - mean_u)(v - mean_v)) over n positions from su = sum u, sv = sum v,
// suv = sum u v: with u's floor quotient qu and remainder ru, it is
// sum((u - qu)(v - qv)) - ru rv / n, where the first sum is an integer of
// the size of suv.
split_value central(int128 suv, int128 su, int128 sv, int128 n) {
    const floor_division u = divide(su, n), v = divide(sv, n);
    const int128 around = suv - u.quotient * sv - v.quotient * su + u.quotient * v.quotient * n;
    const floor_division tail = divide(u.remainder * v.remainder, n);
    return {around - tail.quotient, tail.remainder};
}
// The value whole - fraction / n as one quotient, rounded once where the
// numerator is a double as it stands (within 2^53).
double value_of(const split_value& s, int128 n) {
    constexpr int128 far = int128{1} << 90;  // whole * n stays within 128 bits below this
    if (s.whole < far && s.whole > -far)
        return static_cast<double>(s.whole * n - s.fraction) / static_cast<double>(n);
    return static_cast<double>(s.whole) - static_cast<double>(s.fraction) / static_cast<double>(n);
}

// The mean sum / n. A sum within 2^53 is a double as it stands, and one
// division rounds the quotient once, as a peer computing in double does;
// beyond, the whole quotient and the remainder's part are added.
double mean_of(int128 sum, int128 n) {
    constexpr int128 exact = int128{1} << 53;
    if (sum <= exact && sum >= -exact) return static_cast<double>(sum) / static_cast<double>(n);
    const floor_division d = divide(sum, n);
    return static_cast<double>(d.quotient) + static_cast<double>(d.remainder) / static_cast<double>(n);
}

}  // namespace

std::size_t verdanta::region_table::size() const {
    if (holds(columns, region_columns::area)) return area.size();
    if (holds(columns, region_columns::box)) return box_min_row.size();
    return 0;
}

void verdanta::region_table::reset(region_columns asked, std::size_t rows) {
    columns = detail::needed_columns(asked & region_columns::all);
    const bool a = holds(columns, region_columns::area), b = holds(columns, region_columns::box),
               c = holds(columns, region_columns::centroid), m = holds(columns, region_columns::moments),
               v = holds(columns, region_columns::intensity);
    keep<std::int64_t>(a, area, rows, 0);
    keep<std::int64_t>(b, box_min_row, rows, INT64_MAX);
    keep<std::int64_t>(b, box_min_col, rows, INT64_MAX);
    keep<std::int64_t>(b, box_end_row, rows, INT64_MIN);
    keep<std::int64_t>(b, box_end_col, rows, INT64_MIN);
    keep<int128>(c, sum_row, rows, 0);
    keep<int128>(c, sum_col, rows, 0);
    keep<int128>(m, sum_row_row, rows, 0);
    keep<int128>(m, sum_row_col, rows, 0);
    keep<int128>(m, sum_col_col, rows, 0);
    keep<std::int64_t>(v, intensity_sum, rows, 0);
    keep<int>(v, intensity_min, rows, INT_MAX);
    keep<int>(v, intensity_max, rows, INT_MIN);
    keep<double>(c, centroid_row, rows, 0.0);
    keep<double>(c, centroid_col, rows, 0.0);
    for (std::vector<double>* d : {&mu20, &mu11, &mu02, &orientation, &axis_major_length, &axis_minor_length,
                                   &eccentricity})
        keep<double>(m, *d, rows, 0.0);
    keep<double>(v, intensity_mean, rows, 0.0);
}

void verdanta::region_table::merge_row(std::size_t into, const region_table& other, std::size_t from) {
    if (holds(columns, region_columns::area)) area[into] += other.area[from];
    if (holds(columns, region_columns::box)) {
        box_min_row[into] = std::min(box_min_row[into], other.box_min_row[from]);
        box_min_col[into] = std::min(box_min_col[into], other.box_min_col[from]);
        box_end_row[into] = std::max(box_end_row[into], other.box_end_row[from]);
        box_end_col[into] = std::max(box_end_col[into], other.box_end_col[from]);
    }
    if (holds(columns, region_columns::centroid)) {
        sum_row[into] += other.sum_row[from];
        sum_col[into] += other.sum_col[from];
    }
    if (holds(columns, region_columns::moments)) {
        sum_row_row[into] += other.sum_row_row[from];
        sum_row_col[into] += other.sum_row_col[from];
        sum_col_col[into] += other.sum_col_col[from];
    }
    if (holds(columns, region_columns::intensity))
        detail::region_sums(*this).add_values(into, other.intensity_sum[from], other.intensity_min[from],
                                               other.intensity_max[from]);
}

void verdanta::region_table::derive() {
    const std::size_t rows = size();
    const bool c = holds(columns, region_columns::centroid), m = holds(columns, region_columns::moments),
               v = holds(columns, region_columns::intensity);
    for (std::size_t i = 0; i < rows; ++i) {
        const int128 n = area.empty() ? 0 : area[i];
        if (n <= 0) continue;  // an empty row keeps its zeros
        const double nd = static_cast<double>(n);
        if (v) intensity_mean[i] = mean_of(intensity_sum[i], n);
        if (!c) continue;
        centroid_row[i] = mean_of(sum_row[i], n);
        centroid_col[i] = mean_of(sum_col[i], n);
        if (!m) continue;
        const split_value rr = central(sum_row_row[i], sum_row[i], sum_row[i], n),
                          rc = central(sum_row_col[i], sum_row[i], sum_col[i], n),
                          cc = central(sum_col_col[i], sum_col[i], sum_col[i], n);
        mu20[i] = value_of(rr, n);
        mu11[i] = value_of(rc, n);
        mu02[i] = value_of(cc, n);
        // mu20 - mu02, exactly zero or not, and the sign of mu11, from the
        // integers: 0 <= fraction / n < 1, so mu11 > 0 exactly when its
        // whole part is.
        const split_value difference{rr.whole - cc.whole + (rr.fraction < cc.fraction ? 1 : 0),
                                     rr.fraction < cc.fraction ? rr.fraction - cc.fraction + n
                                                               : rr.fraction - cc.fraction};
        if (difference.whole == 0 && difference.fraction == 0)
            orientation[i] = rc.whole > 0 ? -std::numbers::pi / 4 : std::numbers::pi / 4;
        else
            orientation[i] = 0.5 * std::atan2(2 * mu11[i], value_of(difference, n));
        // The inertia tensor [[mu02, -mu11], [-mu11, mu20]] / n: its larger
        // eigenvalue without cancellation, the smaller as determinant / larger.
        const double a = mu02[i] / nd, b = -mu11[i] / nd, d = mu20[i] / nd;
        const double half = 0.5 * (a - d);
        const double large = std::max(0.5 * (a + d) + std::sqrt(half * half + b * b), 0.0);
        const double small = large > 0 ? std::clamp((a * d - b * b) / large, 0.0, large) : 0.0;
        axis_major_length[i] = 4 * std::sqrt(large);
        axis_minor_length[i] = 4 * std::sqrt(small);
        eccentricity[i] = large == 0 ? 0.0 : std::sqrt(1 - small / large);
    }
}
