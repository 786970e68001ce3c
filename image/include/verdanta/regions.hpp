// Regions measured: a table with one row per region, filled in the same pass
// that labels the regions, and Otsu's threshold.
//
// A region's row is its label - 1. Positions are given as (row, column):
// the row is image_basic's own y (row 0 at the bottom) unless
// region_rows::from_top asks for rows counted down from the top row, as
// files and arrays hold them. The box, the centroid and the moments follow
// scikit-image's regionprops: the box is min row, min column, max row + 1,
// max column + 1; mu20 sums squared row distances from the centroid, mu02
// squared column distances, mu11 their products.
//
// Sums of positions and values are kept exactly in integers (128 bits where
// a sum or a product needs it: a squared coordinate sum reaches 2^90), so tables of
// parts of a picture merge into the table of the whole with no rounding, and
// a table does not depend on how many threads built it. The values derived
// from the sums (centroid, moments, axes, means) are computed from them once,
// in double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "verdanta/geometry.hpp"
#include "verdanta/image_view.hpp"

namespace verdanta {

// A signed 128-bit integer (GCC and Clang).
using int128 = __int128;

// Which columns of a region table to fill. Columns left out cost nothing;
// a column that another needs is filled with it (the centroid brings area
// and coordinate sums, the moments the centroid, intensity the area).
enum class region_columns : unsigned {
    none = 0,
    area = 1u << 0,       // area
    box = 1u << 1,        // box_min_row .. box_end_col
    centroid = 1u << 2,   // sum_row, sum_col, centroid_row, centroid_col
    moments = 1u << 3,    // the squared sums, mu20 .. eccentricity
    intensity = 1u << 4,  // intensity_sum .. intensity_mean (needs an intensity picture)
    all = (1u << 5) - 1,
};
constexpr region_columns operator|(region_columns a, region_columns b) {
    return static_cast<region_columns>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr region_columns operator&(region_columns a, region_columns b) {
    return static_cast<region_columns>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr region_columns operator~(region_columns a) {
    return static_cast<region_columns>(~static_cast<unsigned>(a) & static_cast<unsigned>(region_columns::all));
}
// True when `set` holds every column of `c`.
constexpr bool holds(region_columns set, region_columns c) { return (set & c) == c; }

// How a table counts rows.
enum class region_rows {
    image,     // image_basic's own y, row 0 at the bottom
    from_top,  // source.height - 1 - y: row 0 at the top, as a file or an array holds it
};

// One row per region, as parallel columns: row i is label i + 1. Only the
// columns in `columns` hold values (one per row); the others are empty.
struct region_table {
    // The columns that hold values; every column they need is included.
    region_columns columns = region_columns::none;

    // Exact columns.
    std::vector<std::int64_t> area;                          // positions
    std::vector<std::int64_t> box_min_row, box_min_col;      // the box's first row and column
    std::vector<std::int64_t> box_end_row, box_end_col;      // its last row and column, plus 1
    std::vector<int128> sum_row, sum_col;                    // sums of rows and of columns
    std::vector<int128> sum_row_row, sum_row_col, sum_col_col;  // sums of row², row * column, column²
    std::vector<std::int64_t> intensity_sum;                 // sum of the intensity picture's values
    std::vector<int> intensity_min, intensity_max;           // their least and greatest

    // Derived columns (derive() fills them from the exact ones).
    std::vector<double> centroid_row, centroid_col;  // sum_row / area, sum_col / area
    std::vector<double> mu20, mu11, mu02;            // central moments (row², row * column, column²)
    // scikit-image's orientation: the angle in (-pi/2, pi/2] between the
    // row axis and the major axis, 0.5 atan2(2 mu11, mu20 - mu02); when
    // mu20 == mu02, -pi/4 for a positive mu11, else pi/4 (mu11 0 included).
    std::vector<double> orientation;
    // 4 sqrt of the larger and smaller eigenvalue of the inertia tensor
    // [[mu02, -mu11], [-mu11, mu20]] / area; eccentricity sqrt(1 - small /
    // large), 0 when large is 0.
    std::vector<double> axis_major_length, axis_minor_length, eccentricity;
    std::vector<double> intensity_mean;  // intensity_sum / area

    // The number of rows (0 for a table with no columns).
    std::size_t size() const;

    // Makes `rows` empty rows holding `columns` (and the columns they need):
    // area and sums 0, boxes reversed (min at INT64_MAX, end at INT64_MIN),
    // intensity_min INT_MAX, intensity_max INT_MIN, derived values 0.
    // Columns not held are emptied.
    void reset(region_columns columns, std::size_t rows);

    // Merges row `from` of `other` into row `into` of this table, exactly:
    // areas and sums add, boxes widen, minima and maxima combine. Both tables
    // must hold the same columns. The derived columns are left as they were;
    // call derive() once the merging is done. This is how tables of parts of
    // a picture (stripes, bands) join into the table of the whole.
    void merge_row(std::size_t into, const region_table& other, std::size_t from);

    // Fills the derived columns from the exact ones, every row.
    void derive();
};

// What connected_components measures.
struct region_options {
    // The columns to fill; the intensity columns only with an intensity picture.
    region_columns columns = region_columns::all;
    // A grey picture of the source's size (8-bit, 16-bit or int samples, any
    // row stride; view_of(an image_basic) for one) whose values the intensity
    // columns sum, positions outside it reading 0; an empty view for none.
    image_view intensity{};
    region_rows rows = region_rows::image;
};

// The exact regions of source's rectangle r, as image_basic::
// connected_components numbers them, measured while they are labelled.
// Writes the labels into *labels when labels is not nullptr (exactly as
// labels->connected_components(source, r, threshold, connectivity) would)
// and the table into `table` (reset first). Every position of r is measured,
// also positions beyond the source (which read 0). Returns the number of
// regions; -1, with the table emptied and nothing written, for a
// connectivity other than 4 or 8 ("[image_basic::connected_components]
// connectivity N is neither 4 nor 8"), an intensity picture of another size
// ("[image_basic::connected_components] the intensity picture is WxH, the
// source WxH") or in colour ("... the intensity picture is in colour: pass one
// channel or a grey picture"), code invalid_argument. Throws std::bad_alloc when the working
// memory cannot be had, and std::length_error when r holds more than 2^32 - 1
// positions.
int connected_components(image_basic* labels, const image_basic& source, const rect_range& r, int threshold,
                         int connectivity, region_table& table, const region_options& options = {});

// The same on a view (verdanta/image_view.hpp): the regions of a grey view
// of 8-bit, 16-bit or int samples, numbered and measured in the view's own
// rows and scan order (row 0 up, each row from column 0; for a top-row-first
// array, its index order, as scikit-image numbers). Writes the labels into
// `labels`, a view of 1 channel of int samples of the source's size, or
// into nothing when `labels` is empty. Returns the number of regions, or -1
// with the table emptied and a line (code invalid_argument) for what the
// call above refuses, a colour source, or labels of another type or size.
int connected_components(const image_view& source, const writable_image_view& labels, int threshold,
                         int connectivity, region_table& table, const region_options& options = {});

// Otsu's threshold of a histogram of `bins` counts (bin v counts the samples
// of value v): the value t that splits the samples into those at or below t
// and those above it with the greatest variance between the two classes,
// compared exactly; the least such t on a tie. A histogram with one value or
// none gives 0. Pixels above t are the foreground, as in cv2.threshold with
// THRESH_OTSU; as a threshold of this library (bright at or above), use t + 1.
int otsu_threshold(const std::uint64_t* histogram, std::size_t bins);

// Otsu's threshold of a grey picture, from one exact histogram: 256 bins in
// mode 1, 65536 in mode 2. Returns -1 with the line
// "[image_basic::otsu_threshold] ..." (code invalid_argument) for another mode
// or for a pixel outside its mode's range. An empty picture gives 0.
int otsu_threshold(const image_basic& source);

// The same on rows of 8-bit or 16-bit samples in the caller's memory:
// `height` rows of `width` samples, row k at rows + k * stride bytes
// (stride may be negative).
int otsu_threshold(const std::uint8_t* rows, std::size_t width, std::size_t height, std::ptrdiff_t stride);
int otsu_threshold(const std::uint16_t* rows, std::size_t width, std::size_t height, std::ptrdiff_t stride);

}  // namespace verdanta
