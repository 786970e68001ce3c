// The region table as a dict of numpy columns keyed as scikit-image's
// regionprops_table keys them, and Otsu's threshold on arrays.
//
// Rows: an array is measured in place in its own rows and scan order, so
// every position and every label agrees with scikit-image's; a
// verdanta.Image keeps the library's numbering, its rows counted from the
// top (region_rows::from_top) as the array's are.
#include "regions.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrays.hpp"
#include "lines.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/regions.hpp"

namespace verdanta_python {

namespace {

namespace py = pybind11;
using verdanta::region_columns;

// A numpy array that takes over `v`.
template <class T>
py::array column(std::vector<T>&& v) {
    auto* held = new std::vector<T>(std::move(v));
    py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(static_cast<py::ssize_t>(held->size()), held->data(), owner);
}

// The table's columns by scikit-image's keys (and intensity_sum): those
// asked for, empty where the table holds none (no pixels, so no intensity).
py::dict columns_of(verdanta::region_table& t, region_columns asked) {
    if (t.size() == 0) t.reset(asked, 0);
    py::dict out;
    const std::size_t n = t.size();
    std::vector<std::int64_t> label(n);
    for (std::size_t i = 0; i < n; ++i) label[i] = static_cast<std::int64_t>(i) + 1;
    out["label"] = column(std::move(label));
    if (holds(t.columns, region_columns::area)) out["area"] = column(std::move(t.area));
    if (holds(t.columns, region_columns::box)) {
        out["bbox-0"] = column(std::move(t.box_min_row));
        out["bbox-1"] = column(std::move(t.box_min_col));
        out["bbox-2"] = column(std::move(t.box_end_row));
        out["bbox-3"] = column(std::move(t.box_end_col));
    }
    if (holds(t.columns, region_columns::centroid)) {
        out["centroid-0"] = column(std::move(t.centroid_row));
        out["centroid-1"] = column(std::move(t.centroid_col));
    }
    if (holds(t.columns, region_columns::moments)) {
        out["orientation"] = column(std::move(t.orientation));
        out["axis_major_length"] = column(std::move(t.axis_major_length));
        out["axis_minor_length"] = column(std::move(t.axis_minor_length));
        out["eccentricity"] = column(std::move(t.eccentricity));
        out["moments_central-2-0"] = column(std::move(t.mu20));
        out["moments_central-1-1"] = column(std::move(t.mu11));
        out["moments_central-0-2"] = column(std::move(t.mu02));
    }
    if (holds(t.columns, region_columns::intensity)) {
        out["intensity_sum"] = column(std::move(t.intensity_sum));
        out["intensity_min"] = column(std::move(t.intensity_min));
        out["intensity_max"] = column(std::move(t.intensity_max));
        out["intensity_mean"] = column(std::move(t.intensity_mean));
    }
    return out;
}

py::tuple measure(py::handle image, int threshold, int connectivity, unsigned columns, py::handle intensity,
                  bool with_labels) {
    verdanta::region_options options;
    options.columns = static_cast<region_columns>(columns) & region_columns::all;
    // The intensity picture as the array's rows see it, in place where it can be.
    std::optional<samples> values;
    if (!intensity.is_none()) {
        values = samples_of(intensity);
        options.intensity = values->view;
    }
    verdanta::region_table table;
    std::vector<kept_line> lines;
    py::object label_array = py::none();
    int n;
    if (is_image(image)) {
        // The library's own model keeps its numbering, its rows turned to
        // count from the top as the array's do.
        std::optional<image_basic> held;
        const image_basic& source = image_arg(image, held);
        options.rows = verdanta::region_rows::from_top;
        options.intensity = options.intensity.flipped();
        std::optional<image_basic> labels;
        if (with_labels) labels.emplace(source.width, source.height, 1);
        const rect_range whole(0, static_cast<int>(source.width) - 1, 0, static_cast<int>(source.height) - 1);
        n = run(lines, [&] {
            return verdanta::connected_components(labels ? &*labels : nullptr, source, whole, threshold,
                                                  connectivity, table, options);
        });
        if (labels && n >= 0) label_array = array_owning(std::move(*labels));
    } else {
        // An array in place, numbered and measured in its own rows.
        const samples source = samples_of(image);
        const verdanta::image_view& v = source.view;
        verdanta::writable_image_view out;
        if (with_labels) {
            py::array_t<std::int32_t> labels({static_cast<py::ssize_t>(v.height()), static_cast<py::ssize_t>(v.width())});
            out = verdanta::view_of(labels.mutable_data(), v.width(), v.height());
            label_array = labels;
        }
        n = run(lines, [&] { return verdanta::connected_components(v, out, threshold, connectivity, table, options); });
    }
    if (n < 0) raise_refusal(lines, "image_basic::connected_components");
    return py::make_tuple(columns_of(table, options.columns), label_array);
}

int otsu_of(py::handle image) {
    std::vector<kept_line> lines;
    if (is_image(image)) {
        std::optional<image_basic> held;
        const image_basic& im = image_arg(image, held);
        const int t = run(lines, [&] { return verdanta::otsu_threshold(im); });
        if (t < 0) raise_refusal(lines, "image_basic::otsu_threshold");
        return t;
    }
    const py::array a = py::array::ensure(image);
    if (!a || a.ndim() != 2 || a.dtype().kind() != 'u' || (a.dtype().itemsize() != 1 && a.dtype().itemsize() != 2))
        throw py::type_error("threshold_otsu takes a 2-D uint8 or uint16 array or a grey verdanta.Image");
    const samples s = samples_of(a);  // in place, or one copy in the machine's byte order
    const verdanta::image_view& v = s.view;
    return run([&] {
        return v.type() == verdanta::sample_type::u8
                   ? verdanta::otsu_threshold(v.data(), v.width(), v.height(), v.stride())
                   : verdanta::otsu_threshold(reinterpret_cast<const std::uint16_t*>(v.data()), v.width(),
                                              v.height(), v.stride());
    });
}

}  // namespace

void define_regions(py::module_& m) {
    m.def("_regions", &measure, py::arg("image"), py::arg("threshold"), py::arg("connectivity"), py::arg("columns"),
          py::arg("intensity"), py::arg("with_labels"));
    m.def("threshold_otsu", &otsu_of, py::arg("image"),
          R"(Otsu's threshold of a uint8 or uint16 array (or a grey verdanta.Image), from one exact
histogram: the value t whose split into pixels at or below t and pixels above
it has the greatest between-class variance, the least such t on a tie, 0
for a picture of one value. Equal to cv2.threshold(..., THRESH_OTSU)'s value
on 8-bit pictures. Pixels above t are the foreground, as in cv2 and
scikit-image; the library's threshold= counts pixels at or above its value,
so the same split is threshold=t + 1. scikit-image's threshold_otsu gives
the same t on pictures of two values or more, and the value itself on a
picture of one.)");
}

}  // namespace verdanta_python
