// verdanta._verdanta: image_basic as verdanta.Image, whose pixels numpy sees
// in place, and the library's operations as functions on images or arrays.
// This file holds the definitions; lines and errors (lines.hpp), arrays
// (arrays.hpp), the turn between the array's rows and the library's
// (coordinates.hpp) and files (files.hpp) live beside it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "coordinates.hpp"
#include "files.hpp"
#include "lines.hpp"
#include "regions.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/threads.hpp"
#include "verdanta/view_analysis.hpp"

namespace py = pybind11;
using namespace verdanta_python;

namespace {

// (count, array): op(output, source, r) run on a new image over rect of the
// image argument, as the library's analyses that write an output image are;
// a negative count is a refusal.
template <class Op>
py::tuple over_rect(py::handle image, py::handle rect, const char* operation, Op&& op) {
    // held is declared ahead of source because source is only a reference: whatever image_arg puts
    // into held has to live until op is done and the result is built.
    std::optional<image_basic> held;
    const image_basic& source = image_arg(image, held);
    // The rectangle is turned with the source's height, so this has to follow image_arg. It also
    // reads a Python object and therefore comes before run lets go of the GIL.
    const rect_range r = to_library_rect(rect, source);
    const auto [w, h] = size_over(r);
    // The output has the size of the rectangle, not of the source, so pixel (0, 0) of out stands
    // for the rectangle's own corner.
    image_basic out(w, h, 1);
    std::vector<kept_line> lines;
    // op runs without the GIL and must touch no Python object. When run returns, the GIL is back
    // and the lines have already been logged, yet they stay in this vector for the check below.
    const int n = run(lines, [&] { return op(out, source, r); });
    // A refusal is therefore both logged and raised. raise_refusal does not return; it takes the
    // last error line, or without one builds a plain line from operation, such as
    // "[image_basic::border] failed".
    if (n < 0) raise_refusal(lines, operation);
    // The move hands the image on to the array, so out must not be read after this. A count of 0
    // is a normal result and comes with its array.
    return py::make_tuple(n, array_owning(std::move(out)));
}

// (count, array): op(source, out) run on the samples of an array over rect
// (read in place where they can be), out a new C-ordered int32 array of
// rect's size, all 0 first when `cleared` (marks that go where they are 0;
// labels write every pixel), without the GIL; a negative count is a refusal.
template <class Op>
py::tuple over_view(py::handle image, py::handle rect, const char* operation, bool cleared, Op&& op) {
    // source stays in this frame through the whole call, because v below is a reference into it.
    // Both helpers work on Python objects and need the GIL.
    const samples source = samples_over(samples_of(image), rect);
    const verdanta::image_view& v = source.view;
    // numpy's order is (height, width) while view_of below takes width first. The array comes with
    // unset memory, which is why cleared matters.
    py::array_t<std::int32_t> out({static_cast<py::ssize_t>(v.height()), static_cast<py::ssize_t>(v.width())});
    const verdanta::writable_image_view view = verdanta::view_of(out.mutable_data(), v.width(), v.height());
    std::vector<kept_line> lines;
    // The GIL is released in here, so the arrays were made and their views taken beforehand, and
    // op may use nothing but the two views.
    const int n = run(lines, [&] {
        // Clearing happens inside the work so that other Python threads can run while a large
        // array is being filled.
        if (cleared) std::fill_n(out.mutable_data(), out.size(), 0);
        return op(v, view);
    });
    if (n < 0) raise_refusal(lines, operation);
    // This is the array that op wrote into, handed over without a copy. Unlike the result of
    // over_rect, its row 0 is simply the first row in memory.
    return py::make_tuple(n, out);
}

// The library's search over a rectangle of offsets (correlation_search_area),
// where the library has it; a library from before it refuses with a line.
template <class Image>
double search_area(const Image& a, const Image& b, const rect_range& r1, const rect_range& r2,
                   const rect_range& offsets, point_2d& best) {
    // The test depends on the template parameter, so a missing member makes it false instead of
    // stopping the build. That is why this is a template although it is called with image_basic
    // alone; with a plain parameter type the branch would have to compile.
    if constexpr (requires { a.correlation_search_area(b, r1, r2, offsets, best); }) {
        return a.correlation_search_area(b, r1, r2, offsets, best);
    } else {
        // This is thrown while run has released the GIL. That works because py::value_error is a
        // plain C++ exception, turned into a Python ValueError only after unwinding has taken the
        // GIL back.
        throw py::value_error("this build of the library has no search over a rectangle of offsets");
    }
}

// The largest or the smallest pixel; an image without pixels has neither.
int extreme(const image_basic& im, bool largest) {
    // Checked before the library is asked, since the start value passed below would otherwise be
    // the only number there is to give back.
    if (im.empty()) throw py::value_error("an image without pixels has no largest or smallest pixel");
    // INT_MIN is no larger than any pixel and INT_MAX no smaller, so neither argument can outdo a
    // real pixel, whatever the picture's mode.
    return run([&] { return largest ? im.max_get(INT_MIN) : im.min_get(INT_MAX); });
}

// ---------------------------------------------------------------------------
// Docstrings

constexpr const char* image_doc = R"(A picture: integer pixels, a width, a height and a colour mode.

``Image(array, color_mode=None)`` makes one from any 2-D integer (or
boolean) array, copying it once: the library keeps a picture's bottom row
first, so the copy reverses the rows. The array that an image hands out
(``numpy.asarray(image)`` or ``image.array``) is no copy: an int32 view of
the library's own pixels with a negative row stride, row 0 the picture's top
row, writable, and passing it back to any function uses the image in place.
``color_mode`` is 1 for 8-bit grey, 2 for 16-bit grey, 3 for colour packed as
``R | G << 8 | B << 16``; by default 2 for 16-bit arrays and 1 otherwise.

Images pickle as their array and colour mode.)";

// The text opens with a blank line so that it forms a paragraph of its own when doc appends it to
// a docstring.
constexpr const char* rect_note = R"(

Rectangles are ``(x, y, width, height)``: x the first column, y the first
row counted down from the top row (row 0 of the array), as OpenCV's; None
means the whole image.)";

// Returns a temporary string. Callers take c_str() within the same def call, which is long enough
// because pybind11 copies a docstring while it registers the function.
std::string doc(const char* text, bool with_rect = true) { return std::string(text) + (with_rect ? rect_note : ""); }

}  // namespace

// Runs once, at import. The Image class is registered before the functions, so their generated
// signatures can show the Python name, and any result of type image_basic finds its Python type by
// the time a function is called.
PYBIND11_MODULE(_verdanta, m) {
    m.doc() = "The Verdanta image library: regions, border tracing, correlation and files, on numpy arrays.";
    m.attr("__version__") = VERDANTA_PYTHON_VERSION;

    py::class_<image_basic> image(m, "Image", image_doc);
    // An omitted or None color_mode arrives as an empty optional through pybind11/stl.h. Setting
    // the color_mode property later changes that field alone and converts no pixel; convert is the
    // method that does. copy, __copy__ and __deepcopy__ each return by value, so the image's copy
    // constructor makes the new pixels, and memo is ignored.
    image
        .def(py::init(
                 [](py::handle array, std::optional<int> color_mode) { return image_from_array(array, color_mode); }),
             py::arg("array"), py::arg("color_mode") = py::none())
        .def_property_readonly(
            "width", [](const image_basic& im) { return im.width; }, "Columns.")
        .def_property_readonly(
            "height", [](const image_basic& im) { return im.height; }, "Rows.")
        .def_property_readonly(
            "shape", [](const image_basic& im) { return py::make_tuple(im.height, im.width); },
            "(height, width), as numpy's shape.")
        .def_property(
            "color_mode", [](const image_basic& im) { return im.color_mode; },
            [](image_basic& im, int mode) { im.color_mode = mode; },
            "1 8-bit grey, 2 16-bit grey, 3 colour (R | G << 8 | B << 16).")
        .def_property_readonly(
            "array", [](py::handle self) { return array_of(self); },
            "The pixels as an int32 array, row 0 the top row, sharing the image's memory.")
        .def(
            "__array__",
            [](py::handle self, py::object dtype, py::object copy) -> py::object {
                // This array shares the image's memory, so each return below that is not a
                // conversion or a copy lets numpy write into the picture.
                py::array a = array_of(self);
                // from_args turns any spelling, such as "int32" or numpy.int32, into a dtype
                // object. The comparison is by identity, which suits numpy's built-in types as
                // they exist once each; an equal but distinct dtype merely goes through astype.
                if (!dtype.is_none() && !a.dtype().is(py::dtype::from_args(dtype))) return a.attr("astype")(dtype);
                // None and False both fall through to the shared array; only a true value pays for
                // a copy here.
                if (!copy.is_none() && copy.cast<bool>()) return a.attr("copy")();
                return a;
            },
            py::arg("dtype") = py::none(), py::arg("copy") = py::none())
        .def(
            "copy", [](const image_basic& im) { return im; }, "A copy with pixels of its own.")
        .def("__copy__", [](const image_basic& im) { return im; })
        .def(
            "__deepcopy__", [](const image_basic& im, py::handle) { return im; }, py::arg("memo"))
        .def("__reduce__",
             [](py::handle self) {
                 // Unpickling calls the type with these two arguments, so they must match the
                 // constructor above. The mode is stored explicitly because the array is int32,
                 // for which the constructor's default is 1: a 16-bit or colour picture would come
                 // back as 8-bit grey. Taking the type from self keeps a Python subclass.
                 return py::make_tuple(py::type::of(self),
                                       py::make_tuple(array_of(self), self.cast<const image_basic&>().color_mode));
             })
        .def("__repr__",
             [](const image_basic& im) {
                 return "verdanta.Image(width=" + std::to_string(im.width) + ", height=" + std::to_string(im.height) +
                        ", color_mode=" + std::to_string(im.color_mode) + ")";
             })
        // pixel operations, in place
        .def(
            "convert", [](image_basic& im, int mode) { run([&] { return im.convert(mode); }); }, py::arg("mode"),
            "Turns a colour image (mode 3) grey when mode is 1: (299 R + 587 G + 114 B) // 1000. Otherwise nothing.")
        .def(
            "scale",
            [](image_basic& im, int low, int high) {
                // The pixels change while the GIL is released, so other Python threads can run
                // meanwhile and must leave this image alone. The same holds for the other in-place
                // methods here. The 0 is a dummy result that nothing reads.
                run([&] {
                    im.scale(low, high);
                    return 0;
                });
            },
            py::arg("low"), py::arg("high"),
            "Stretches low..high onto 0..255 (mode 1) or 0..65535 (mode 2), in place; high <= low clears the image.")
        .def(
            "replace",
            [](image_basic& im, int old, int new_value) { return run([&] { return im.transpose(old, new_value); }); },
            py::arg("old"), py::arg("new"), "Sets every pixel equal to old to new; returns how many there were.")
        .def(
            "binarize",
            [](image_basic& im, int threshold, int high, int low) {
                // Note the order: high comes before low, as in the Python signature. With
                // threshold 100 and the defaults, a pixel of 99 becomes 0 and one of 100 becomes
                // 255.
                run([&] {
                    im.binarize(threshold, high, low);
                    return 0;
                });
            },
            py::arg("threshold"), py::kw_only(), py::arg("high") = 255, py::arg("low") = 0,
            "In place: low below threshold, high at or above it.")
        // statistics
        .def(
            "mean",
            [](const image_basic& im, py::handle rect) {
                // Converted outside run because rect is a Python object and reading it needs the
                // GIL; the lambda below then uses the plain C++ rectangle.
                const rect_range r = to_library_rect(rect, im);
                return run([&] { return im.average(r); });
            },
            py::arg("rect") = py::none(),
            doc("The mean of the pixels in rect, cut to the image; 0.0 when that is a single pixel or the image is in "
                "colour.")
                .c_str())
        .def(
            "deviation",
            [](const image_basic& im, py::handle rect) {
                const rect_range r = to_library_rect(rect, im);
                // Both start as NaN, so a result that the library leaves unwritten reaches the
                // caller as nan and not as a stray number.
                double deviation = std::nan(""), mean = std::nan("");
                run([&] {
                    im.deviation(r, deviation, mean);
                    return 0;
                });
                // The deviation comes first, in the order of the library call; swapping the two
                // would break callers that unpack the tuple.
                return py::make_tuple(deviation, mean);
            },
            py::arg("rect") = py::none(),
            doc("(standard deviation, mean) of rect cut to the image, the deviation divided by the count. A single "
                "pixel gives (nan, nan); a colour image (nan, 0.0).")
                .c_str())
        .def(
            "max", [](const image_basic& im) { return extreme(im, true); }, "The largest pixel.")
        .def(
            "min", [](const image_basic& im) { return extreme(im, false); }, "The smallest pixel.")
        .def(
            "count", [](const image_basic& im, int value) { return run([&] { return im.count_pixel(value); }); },
            py::arg("value"), "How many pixels equal value.")
        .def(
            "centroid",
            [](const image_basic& im, int value) -> py::tuple {
                point_2d c;
                // The count is the return value and the centre comes back through c, which has a
                // meaning only when the count is not 0.
                const int n = run([&] { return im.point_center(c, value); });
                // Without this test the caller would get a point for a value that does not occur
                // in the picture.
                if (n == 0) return py::make_tuple(0, py::none());
                // Only the row needs turning, as columns run the same way in both systems. In a
                // picture of 10 rows the library's row 2 is row 7 of the array. The library has
                // truncated before the turn, so a mean row of 2.6 also gives 7.
                return py::make_tuple(n, py::make_tuple(c.x, flipped_row(c.y, im.height)));
            },
            py::arg("value"),
            "(count, (x, y)) of the pixels equal to value: the library's column and row means, truncated in its own "
            "rows (bottom up), the row then counted from the top; (0, None) when there are none.");

    m.def(
        "zeros",
        [](py::handle shape, int color_mode) {
            // Takes a sequence of exactly two integers; one of another length fails the cast. The
            // wide type lets negative values arrive as they are, so that they can be refused by
            // name.
            auto s = shape.cast<std::array<long long, 2>>();
            if (s[0] < 0 || s[1] < 0 ||
                static_cast<std::uint64_t>(s[0]) * static_cast<std::uint64_t>(s[1]) > UINT32_MAX)
                throw py::value_error("an image is (height, width), at least 0 each and at most 2^32 - 1 pixels");
            // The shape names the height first and the constructor takes the width first, hence
            // the swapped indices. The mode is passed on as given.
            return image_basic(static_cast<unsigned>(s[1]), static_cast<unsigned>(s[0]), color_mode);
        },
        py::arg("shape"), py::arg("color_mode") = 1, "A new image of shape (height, width), every pixel 0.");

    // --- files ---------------------------------------------------------------
    m.def("_read_path", &read_from_path, py::arg("path"), py::arg("bmp_palette"));
    // The functions with a leading underscore take every argument explicitly and set no defaults,
    // so any defaults have to come from the Python code that calls them.
    m.def("_read_bytes", &read_from_bytes, py::arg("data"), py::arg("name"), py::arg("bmp_palette"));
    m.def("_info", &header_of, py::arg("source"), py::arg("name"));
    m.def("_imread", &imread_array, py::arg("source"), py::arg("name"), py::arg("as_gray"), py::arg("bmp_palette"));
    m.def("_imwrite", &imwrite_array, py::arg("array"), py::arg("format"), py::arg("path"), py::arg("name"),
          py::arg("quality"), py::arg("compression"));
    m.def("_write", &write_image, py::arg("image"), py::arg("format"), py::arg("path"), py::arg("name"),
          py::arg("quality"), py::arg("compression"));
    // Both tuples are worked out once, at import, by asking the library about its formats, so
    // Python code can read them as plain attributes without a call.
    m.attr("write_formats") = formats_that(&verdanta::image_format_writable);
    m.attr("read_formats") = formats_that(&verdanta::image_format_readable);

    // --- regions and borders -------------------------------------------------
    define_regions(m);
    m.def(
        "connected_components",
        [](py::handle image, int threshold, int connectivity, py::handle rect) -> py::tuple {
            // The two routes differ in more than speed: over_rect numbers the regions from the
            // bottom row up, over_view from the array's row 0 down. The same picture can therefore
            // get the same regions under different numbers, and moving an input from one route to
            // the other changes results.
            if (is_image(image))  // the library's own model keeps its own numbering
                return over_rect(image, rect, "image_basic::connected_components",
                                 [&](image_basic& out, const image_basic& source, const rect_range& r) {
                                     return out.connected_components(source, r, threshold, connectivity);
                                 });
            // Passing false skips the clearing, which is sound as long as the library writes each
            // output pixel, the zeros of the background included.
            return over_view(image, rect, "image_basic::connected_components", false,
                             [&](const verdanta::image_view& v, const verdanta::writable_image_view& out) {
                                 return verdanta::connected_components(v, out, threshold, connectivity);
                             });
        },
        py::arg("image"), py::kw_only(), py::arg("threshold") = 1, py::arg("connectivity") = 8,
        py::arg("rect") = py::none(),
        doc(R"((count, labels): every region of samples at or above threshold, joined to their 8 neighbours
(connectivity 8) or to the 4 that share an edge (connectivity 4), gets one
label 1, 2, ..., count; other pixels get 0. Exact, unlike ``labeling``.

image is any 2-D integer or boolean array, or a verdanta.Image. An array is
read in place, with no copy, wherever its rows hold contiguous uint8, bool,
uint16 or int32 samples in the machine's byte order, at any row stride
(negative too); other arrays (column strides, Fortran order, another byte
order, other integer types) are copied once. labels is a new C-ordered
int32 array over rect, numbered in the array's own scan order (row 0 first,
each row from column 0): equal to ``skimage.measure.label(image >=
threshold)``, and to OpenCV's up to renumbering. A verdanta.Image (or its
own array) is the library's model and keeps its numbering: rows from the
bottom up. Raises verdanta.Error (code invalid_argument) for a connectivity
other than 4 or 8 and for a colour (height, width, 3) array: pass one
channel or a grey picture.)")
            .c_str());
    m.def(
        "labeling",
        [](py::handle image, int threshold, py::handle rect) {
            // Unlike connected_components and border, this has a single route: an array also goes
            // through image_arg and is labelled as an image, in the library's row order.
            return over_rect(image, rect, "image_basic::labeling",
                             [&](image_basic& out, const image_basic& source, const rect_range& r) {
                                 return out.labeling(source, r, threshold);
                             });
        },
        py::arg("image"), py::kw_only(), py::arg("threshold") = 1, py::arg("rect") = py::none(),
        doc(R"((count, labels) by the library's traced labelling: borders traced, then labels spread along
the rows. One 8-connected region can carry two labels (a one-pixel wall left
of a hole, for instance); use connected_components for exact regions. A
hole border whose region has no label is logged as "no outer boundary".)")
            .c_str());
    m.def(
        "border",
        [](py::handle image, int threshold, py::handle rect) {
            // As in connected_components, the argument's kind decides the scan direction, and with
            // it the pixel at which each border is begun.
            if (is_image(image))
                return over_rect(image, rect, "image_basic::border",
                                 [&](image_basic& out, const image_basic& source, const rect_range& r) {
                                     return out.border(source, r, threshold, 0);
                                 });
            // Passing true clears the new array first. Marks go only where the output is still 0,
            // so leftover memory would pass for borders already traced.
            return over_view(image, rect, "image_basic::border", true,
                             [&](const verdanta::image_view& v, const verdanta::writable_image_view& out) {
                                 return verdanta::border(v, out, threshold);
                             });
        },
        py::arg("image"), py::kw_only(), py::arg("threshold") = 1, py::arg("rect") = py::none(),
        doc(R"((count, marks): traces every border of the regions at or above threshold; count is the
number of traces started. Borders begun at a pixel with a dim left neighbour
(outer borders) are marked 255, those begun at a pixel with a dim right
neighbour (hole borders) 128. An array is read in place as by
connected_components and scanned from its row 0 down, as OpenCV's
findContours scans; a verdanta.Image in the library's row order, from the
bottom row up. marks is an int32 array over rect.)")
            .c_str());
    m.def(
        "border_trace",
        [](py::handle image, py::handle start, int connectivity, int threshold, int mark, std::optional<int> first_code,
           py::handle rect, py::object out) {
            std::optional<image_basic> held;
            const image_basic& source = image_arg(image, held);
            const rect_range r = to_library_rect(rect, source);
            // Refused here because the choice further down tests for 8 alone and would run any
            // other number as connectivity 4.
            if (connectivity != 4 && connectivity != 8)
                throw py::value_error("connectivity " + std::to_string(connectivity) + " is neither 4 nor 8");
            const auto p = start.cast<std::array<long long, 2>>();
            // The row is turned with the height of the whole source, not of rect, so start is
            // given in the picture's coordinates even when a rectangle is set. In a picture of 10
            // rows the start (3, 9) lies in the bottom row, the library's row 0.
            const point_2d at(as_int(p[0], "the start"), library_row(p[1], source.height));
            // The defaults 1 and 6 are directions in array terms, just like a caller's own code,
            // so they go through the same conversion. Writing them in the library's terms here
            // would turn them twice.
            const int code = library_code(first_code.value_or(connectivity == 8 ? 1 : 6));
            if (out.is_none()) {
                const auto [w, h] = size_over(r);
                // The new image is made a Python object at once, because the array returned at the
                // end shares its memory and needs an owner that outlives this call.
                out = py::cast(image_basic(w, h, 1));
            } else if (!py::isinstance<image_basic>(out)) {
                throw py::type_error("out is a verdanta.Image (the marks are written into it)");
            }
            // A reference into the Python object, not a copy: the marks land in the caller's own
            // image, which is how several traces add up.
            image_basic& marks = out.cast<image_basic&>();
            const int n = run([&] {
                return connectivity == 8 ? marks.border_trace8(source, r, at, threshold, mark, code)
                                         : marks.border_trace4(source, r, at, threshold, mark, code);
            });
            // The array shows the memory of out. When the same out is passed again, arrays
            // returned by earlier calls show the new marks too.
            return py::make_tuple(n, array_of(out));
        },
        py::arg("image"), py::arg("start"), py::kw_only(), py::arg("connectivity") = 8, py::arg("threshold") = 1,
        py::arg("mark") = 255, py::arg("first_code") = py::none(), py::arg("rect") = py::none(),
        py::arg("out") = py::none(),
        doc(R"((count, marks): follows the one border through start, an (x, y) point, writing mark on
each border pixel whose mark is still 0, and returns how many it marked.
out, a verdanta.Image over rect, lets traces add up; by default a new one.

first_code is the direction looked at first, in array terms: for
connectivity 8, 0 below (the next array row), 1 below left, 2 left, 3 above
left, 4 above, 5 above right, 6 right, 7 below right; for connectivity 4, 0
above, 2 right, 4 below, 6 left. The library follows its rule in its own rows
(bottom up), which turns the other way round in the array: from the leftmost
pixel of a region's bottom row, the default codes (1 for connectivity 8, 6
for 4) trace the region's outer border anticlockwise as displayed. A trace
from a start off the border ends when its state recurs.)")
            .c_str());

    // --- correlation -----------------------------------------------------------
    m.def(
        "correlation",
        [](py::handle first, py::handle second, py::handle first_rect, py::handle second_rect, py::handle at) {
            // Each argument has a holder of its own, since both may be arrays and both references
            // have to stay valid until the correlation is done.
            std::optional<image_basic> held1, held2;
            const image_basic& a = image_arg(first, held1);
            const image_basic& b = image_arg(second, held2);
            std::vector<kept_line> lines;
            if (!at.is_none()) {
                // Even one rectangle is too many here, because at lays down the whole first image
                // and a rectangle would otherwise be silently ignored.
                if (!first_rect.is_none() || !second_rect.is_none())
                    throw py::value_error("correlation takes either at or rectangles, not both");
                // Worked through for a first image of 3 rows, a second of 10 and at = (2, 4): the
                // first image's bottom row falls on array row 4 + 3 - 1 = 6, which is row 3
                // counted from the bottom, so place is (2, 3).
                const auto p = at.cast<std::array<long long, 2>>();
                // a's top-left pixel on b's (x, y): a's bottom row lands on b's
                // array row y + height_a - 1, the library's bottom-left corner.
                const point_2d place(as_int(p[0], "at"),
                                     as_int(flipped_row(p[1] + a.height - 1, b.height), "at"));
                return run(lines, [&] { return a.correlation(b, place); });
            }
            rect_range r1 = to_library_rect(first_rect, a);
            // The default takes over the Python rectangle and converts it again for b; copying r1
            // would be wrong when the heights differ. The top two rows are library rows 8 and 9 in
            // a picture of 10 rows, but 4 and 5 in one of 6.
            rect_range r2 = to_library_rect(second_rect.is_none() ? first_rect : second_rect, b);
            return run(lines, [&] { return a.correlation(b, r1, r2); });
        },
        py::arg("first"), py::arg("second"), py::kw_only(), py::arg("first_rect") = py::none(),
        py::arg("second_rect") = py::none(), py::arg("at") = py::none(),
        doc(R"(The zero-mean normalised correlation coefficient (-1 to 1) of first_rect in first and
second_rect in second (by default the same rectangle as first_rect), both cut
to their common size within both images, laid corner on corner (the library
lays the bottom-left corners together; for rectangles of one size that is
the top-left too). Or, with at=(x, y), the whole first image laid with its
top-left pixel on second's pixel (x, y). 0.0 for a single-pixel overlap,
nan for a flat area.)")
            .c_str());
    m.def(
        "correlation_search",
        [](py::handle first, py::handle second, std::optional<int> radius, py::handle offsets, py::handle first_rect,
           py::handle second_rect) {
            // The two sides are equal exactly when both arguments are given or both are missing,
            // so this one comparison refuses both cases.
            if (radius.has_value() == !offsets.is_none())
                throw py::value_error("correlation_search takes a radius or a rectangle of offsets, one of them");
            std::optional<image_basic> held1, held2;
            const image_basic& a = image_arg(first, held1);
            const image_basic& b = image_arg(second, held2);
            rect_range r1 = to_library_rect(first_rect, a);
            // Not const, because both searches below end by moving r2 to the best place: the
            // library does so itself for a radius, the code further down for offsets.
            rect_range r2 = to_library_rect(second_rect.is_none() ? first_rect : second_rect, b);
            if (radius) {
                const double c = run([&] { return a.correlation_search(b, r1, r2, *radius); });
                return py::make_tuple(c, from_library_rect(r2, b));  // r2 moved, its bounds in their order
            }
            // Offsets in array terms, dy counted down; the library's dy counts up.
            const auto o = offsets.cast<std::array<long long, 4>>();
            if (o[2] < 0 || o[3] < 0) throw py::value_error("offsets is (dx, dy, width, height), width and height at least 0");
            // The bounds go in as lowest and highest dx, then lowest and highest dy. Negating dy
            // swaps its ends, so the last array row gives the lowest library value: offsets (-2,
            // 1, 5, 3) mean dx -2 to 2 and dy 1 to 3 downwards, hence -3 to -1 here. A width or
            // height of 0 puts the highest bound one below the lowest, a range without offsets.
            const rect_range library_offsets(as_int(o[0], "offsets"), as_int(o[0] + o[2] - 1, "offsets"),
                                             as_int(-(o[1] + o[3] - 1), "offsets"), as_int(-o[1], "offsets"));
            point_2d best;
            const double c = run([&] { return search_area(a, b, r1, r2, library_offsets, best); });
            // best counts only for a positive coefficient. For 0, a negative value or nan the
            // comparison is false and the rectangle is returned where it was.
            if (c > 0) r2 += best;
            // r2 lies in the second image, so its height is the one to turn the rows back with,
            // not the first image's.
            return py::make_tuple(c, from_library_rect(r2, b));
        },
        py::arg("first"), py::arg("second"), py::kw_only(), py::arg("radius") = py::none(),
        py::arg("offsets") = py::none(), py::arg("first_rect") = py::none(), py::arg("second_rect") = py::none(),
        doc(R"((coefficient, second_rect): tries second_rect moved by every offset within radius each
way, or by every (dx, dy) of offsets, a rectangle (dx, dy, width, height) of
offsets with dy counted down like the rows, and returns the best coefficient
with the rectangle moved there; (0.0, second_rect unmoved) when no offset
gave a positive one. Among equal coefficients the first the library tries
wins: its rows of offsets run from the bottom up. With radius the offset
found is logged as "[image_basic::correlation_serach] dx,dy" in the
library's rows, where dy counts upward (the array's -dy); with offsets
nothing is logged.)")
            .c_str());

    // --- pixels into a new image ----------------------------------------------
    m.def(
        "binarize",
        [](py::handle source, int threshold, int high, int low, py::handle rect) {
            std::optional<image_basic> held;
            const image_basic& s = image_arg(source, held);
            const rect_range r = to_library_rect(rect, s);
            // The result covers the rectangle as it was asked for, even where that reaches beyond
            // the source.
            const auto [w, h] = size_over(r);
            image_basic out(w, h, 1);
            run([&] {
                // Called on the new image with the source as an argument. This form leaves the
                // source as it was, unlike the Image method of the same name, which overwrites its
                // own pixels.
                out.binarize(s, r, threshold, high, low);
                return 0;
            });
            // Returned by value, so pybind11 makes a new verdanta.Image of it; the other functions
            // over a rectangle return an array instead.
            return out;
        },
        py::arg("source"), py::arg("threshold"), py::kw_only(), py::arg("high") = 255, py::arg("low") = 0,
        py::arg("rect") = py::none(),
        doc("A new image over rect: low where source is below threshold, high elsewhere (positions outside source read "
            "0).")
            .c_str());
    m.def(
        "affine_copy",
        [](py::handle source, py::handle matrix, py::handle shape) {
            std::optional<image_basic> held;
            const image_basic& s = image_arg(source, held);
            // The source's size is the default, and a given shape replaces both numbers together.
            // The matrices below need the final height, so they are built after this.
            std::uint32_t w = s.width, h = s.height;
            if (!shape.is_none()) {
                const auto sh = shape.cast<std::array<long long, 2>>();
                if (sh[0] < 0 || sh[1] < 0 ||
                    static_cast<std::uint64_t>(sh[0]) * static_cast<std::uint64_t>(sh[1]) > UINT32_MAX)
                    throw py::value_error("shape is (height, width), at least 0 each and at most 2^32 - 1 pixels");
                h = static_cast<std::uint32_t>(sh[0]);
                w = static_cast<std::uint32_t>(sh[1]);
            }
            const mat3 forward_array = forward_of(matrix);
            matrix_2d t;
            // Read from right to left: a library row of the source becomes an array row, the
            // caller's mapping is applied, and the result turns back into a library row of the
            // output, whose height may differ. With 10 rows on both sides and y' = y + 1, library
            // row 4 is array row 5, goes to 6 and ends as library row 3.
            t.forward_matrix = multiply(row_flip(h), multiply(forward_array, row_flip(s.height)));
            // The inverse of the product above: the factors in reverse order, each flip being its
            // own inverse. The example runs back from library row 3 over array rows 6 and 5 to row
            // 4. The two matrices describe one mapping and have to be changed together.
            t.reverse_matrix = multiply(row_flip(s.height), multiply(inverse(forward_array), row_flip(h)));
            // The output takes the source's mode because pixels are moved and not converted;
            // packed colour in a picture marked as grey would be misread.
            image_basic out(w, h, s.color_mode);
            run([&] {
                out.copy(s, t);
                return 0;
            });
            return out;
        },
        py::arg("source"), py::arg("matrix"), py::kw_only(), py::arg("shape") = py::none(),
        R"(A new image of shape (height, width), by default source's, each pixel taken from the source
pixel that the inverse of matrix points to (0 outside source). matrix is the
forward mapping in array terms, 2 x 3 or 3 x 3: x' = m00 x + m01 y + m02,
y' = m10 x + m11 y + m12, y counted down from the top row. Positions are
truncated toward zero in the library's rows (bottom up).)");

    // --- threads ----------------------------------------------------------------
    m.def(
        "set_threads",
        [](long long n) {
            // Tested while the number is still signed; converted to unsigned, -1 would turn into a
            // huge count.
            if (n < 0) throw py::value_error("set_threads takes 0 (the default) or a count from 1 to 256");
            // The cap is applied before narrowing, so 300 gives 256, and a number beyond the range
            // of unsigned gives 256 as well instead of wrapping round to something small. 0 passes
            // through and asks for the default.
            verdanta::set_thread_limit(static_cast<unsigned>(n > 256 ? 256 : n));
        },
        py::arg("n"),
        R"(Sets how many threads the library's operations may use, the calling thread included: 1 to 256
(more counts as 256), or 0 for the default (VERDANTA_THREADS, else the CPUs this process may run on).)");
    // Goes straight to the library without run: the GIL stays held for this short query and no
    // lines are caught.
    m.def(
        "threads", [] { return verdanta::thread_limit(); }, "The thread limit in force.");
}
