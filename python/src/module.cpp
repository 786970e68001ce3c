// verdanta._verdanta: image_basic as verdanta.Image, whose pixels numpy sees
// in place, and the library's operations as functions on images or arrays.
//
// Rows: the library keeps a picture's bottom row first (its row 0); Python
// image libraries put the top row at array row 0. An image's array is
// therefore the library's pixels seen with a negative row stride: array row
// r is library row height - 1 - r, and numpy's data pointer is the library's
// top row. Rectangles and points arrive in array terms, (x, y, width, height)
// with y counted down from the top, and are turned into the library's rows
// here, in one place (to_library_rect, library_row).
//
// Lines: every call routes the library's lines to a sink of its own on the
// calling thread (the library's pool threads deliver there too), then hands
// them to the `verdanta` logger once the call is over and the GIL is back.
// A refusal raises verdanta.Error with the line and its code.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "verdanta/diagnostics.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_format.hpp"
#include "verdanta/threads.hpp"

namespace py = pybind11;

static_assert(sizeof(int) == sizeof(std::int32_t), "pixels are shared with numpy as int32");

namespace {

// ---------------------------------------------------------------------------
// Lines and errors

struct kept_line {
    verdanta::diagnostic_kind kind;
    std::string operation;
    std::string line;  // as the standard streams would show it, without the end of line
    std::string code;  // the code's name; empty when the line has none
    std::string reason;
};

// The code's name ("truncated"), empty for a line without one.
std::string code_name(const verdanta::diagnostic& d) {
    return d.code == verdanta::diagnostic_code::none ? std::string() : verdanta::diagnostic_code_name(d.code);
}

// Lives as long as the interpreter; never destroyed, so no Python object is
// released after the interpreter has gone.
struct python_side {
    py::object logger;
    py::object error;  // verdanta.Error
    int levels[3];     // logging levels for errors, notes and warnings
};

python_side& side() {
    static python_side* s = [] {
        auto* p = new python_side;
        py::module_ logging = py::module_::import("logging");
        p->logger = logging.attr("getLogger")("verdanta");
        p->error = py::module_::import("verdanta._errors").attr("Error");
        p->levels[0] = logging.attr("ERROR").cast<int>();
        p->levels[1] = logging.attr("INFO").cast<int>();
        p->levels[2] = logging.attr("WARNING").cast<int>();
        return p;
    }();
    return *s;
}

int level_of(verdanta::diagnostic_kind kind) {
    switch (kind) {
        case verdanta::diagnostic_kind::error:
            return side().levels[0];
        case verdanta::diagnostic_kind::note:
            return side().levels[1];
        case verdanta::diagnostic_kind::warning:
        default:
            return side().levels[2];
    }
}

// Hands the lines to the logger, in the order they came; needs the GIL.
void log_lines(const std::vector<kept_line>& lines) {
    if (lines.empty()) return;
    python_side& s = side();
    for (const kept_line& l : lines) {
        const int level = level_of(l.kind);
        if (s.logger.attr("isEnabledFor")(level).cast<bool>()) s.logger.attr("log")(level, "%s", l.line);
    }
}

// Raises verdanta.Error for a call that `operation` refused: its last error
// line, or a plain one when the library wrote none.
[[noreturn]] void raise_refusal(const std::vector<kept_line>& lines, const char* operation) {
    const kept_line* last = nullptr;
    for (const kept_line& l : lines)
        if (l.kind == verdanta::diagnostic_kind::error) last = &l;
    py::object code = py::none(), reason = py::none();
    std::string line = std::string("[") + operation + "] failed";
    std::string op = operation;
    if (last) {
        line = last->line;
        op = last->operation;
        if (!last->code.empty()) code = py::str(last->code);
        if (!last->reason.empty()) reason = py::str(last->reason);
    }
    py::object e = side().error(line, py::arg("code") = code, py::arg("operation") = op, py::arg("reason") = reason);
    PyErr_SetObject(side().error.ptr(), e.ptr());
    throw py::error_already_set();
}

// Runs `work` without the GIL, its lines caught on this thread; logs them
// afterwards, also when `work` throws.
template <class Work>
auto run(std::vector<kept_line>& lines, Work&& work) {
    struct logged {
        std::vector<kept_line>& lines;
        ~logged() {
            try {
                log_lines(lines);
            } catch (py::error_already_set& e) {
                e.discard_as_unraisable("verdanta: logging a line");
            } catch (...) {
            }
        }
    } log_after{lines};
    verdanta::scoped_diagnostic_sink guard([&lines](const verdanta::diagnostic& d) {
        try {
            lines.push_back(
                {d.kind, std::string(d.operation), verdanta::diagnostic_line(d), code_name(d), std::string(d.reason)});
        } catch (...) {  // a line that cannot be kept is lost, the call goes on
        }
    });
    py::gil_scoped_release nogil;
    return work();
}

// The same for work that refuses nothing: its lines are only logged.
template <class Work>
auto run(Work&& work) {
    std::vector<kept_line> lines;
    return run(lines, std::forward<Work>(work));
}

// ---------------------------------------------------------------------------
// Images and arrays

using ssize = py::ssize_t;

// The library's top row: where numpy's view of the image begins.
int* top_row(image_basic& im) {
    if (im.pixels.empty()) return nullptr;
    return im.pixels.data() + static_cast<std::size_t>(im.height - 1) * im.width;
}

// The image's pixels as an int32 array, top row first, sharing the memory
// and keeping `owner` (the Python image) alive.
py::array array_of(py::handle owner) {
    image_basic& im = owner.cast<image_basic&>();
    const ssize w = im.width, h = im.height;
    if (im.pixels.empty()) return py::array(py::dtype::of<std::int32_t>(), {h, w});
    return py::array(py::dtype::of<std::int32_t>(), {h, w}, {-ssize{4} * w, ssize{4}}, top_row(im), owner);
}

// The Python image that `a` is the whole view of, when it is one.
image_basic* viewed_image(py::handle obj) {
    if (!py::isinstance<py::array>(obj)) return nullptr;
    auto a = py::reinterpret_borrow<py::array>(obj);
    py::handle base = a.base();
    if (!base || !py::isinstance<image_basic>(base)) return nullptr;
    image_basic& im = base.cast<image_basic&>();
    const ssize w = im.width, h = im.height;
    if (a.ndim() != 2 || !a.dtype().is(py::dtype::of<std::int32_t>()) || a.shape(0) != h || a.shape(1) != w)
        return nullptr;
    if (im.pixels.empty() || a.strides(0) != -4 * w || a.strides(1) != 4 || a.data() != top_row(im)) return nullptr;
    return &im;
}

// out[x] = in[x] for a row: the two never overlap, which lets the compiler
// widen many pixels a step.
template <class T>
void widen(const T* __restrict in, int* __restrict out, ssize n) {
#pragma GCC ivdep
    for (ssize x = 0; x < n; ++x) out[x] = static_cast<int>(in[x]);
}

// Copies array rows [first, last) of T into the library's order: array row
// r becomes library row height - 1 - r. Returns false when a value does not
// fit an int.
template <class T>
bool copy_rows(const py::array& a, image_basic& im, ssize first, ssize last) {
    const ssize h = a.shape(0), w = a.shape(1);
    const ssize rs = a.strides(0), cs = a.strides(1);
    const auto* base = static_cast<const char*>(a.data());
    bool fits = true;
    for (ssize r = first; r < last; ++r) {
        int* out = im.pixels.data() + static_cast<std::size_t>(h - 1 - r) * static_cast<std::size_t>(w);
        const char* row = base + r * rs;
        if constexpr (std::numeric_limits<T>::digits > 31) {
            for (ssize x = 0; x < w; ++x) {
                const T v = *reinterpret_cast<const T*>(row + x * cs);
                if constexpr (std::is_signed_v<T>) {
                    if (v < INT_MIN || v > INT_MAX) fits = false;
                } else {
                    if (v > static_cast<T>(INT_MAX)) fits = false;
                }
                out[x] = static_cast<int>(v);
            }
        } else if (cs == static_cast<ssize>(sizeof(T))) {
            widen(reinterpret_cast<const T*>(row), out, w);
        } else {
            for (ssize x = 0; x < w; ++x) out[x] = static_cast<int>(*reinterpret_cast<const T*>(row + x * cs));
        }
    }
    return fits;
}

// copy_rows over all rows, in bands on up to the library's thread limit of
// threads for a large picture: the copy is mostly memory traffic and the
// first touch of the new image's pages, which threads share out.
template <class T>
bool copy_all_rows(const py::array& a, image_basic& im) {
    const ssize h = a.shape(0);
    const ssize pixels = h * a.shape(1);
    const ssize bands = std::min<ssize>({verdanta::thread_limit(), h, pixels >> 20});
    if (bands <= 1) return copy_rows<T>(a, im, 0, h);
    std::vector<char> fits(static_cast<std::size_t>(bands), 1);
    std::vector<std::thread> helpers;
    auto band = [&](ssize k) { fits[static_cast<std::size_t>(k)] = copy_rows<T>(a, im, h * k / bands, h * (k + 1) / bands); };
    for (ssize k = 1; k < bands; ++k) helpers.emplace_back(band, k);
    band(0);
    for (std::thread& t : helpers) t.join();
    return std::all_of(fits.begin(), fits.end(), [](char f) { return f != 0; });
}

// A new image holding the values of a 2-D integer (or boolean) array, rows
// reversed into the library's order. mode: the colour mode, or by default 2
// for 16-bit arrays and 1 for any other.
image_basic image_from_array(py::handle obj, std::optional<int> mode) {
    if (py::isinstance<image_basic>(obj)) return obj.cast<const image_basic&>();
    py::array a = py::array::ensure(obj);
    if (!a)
        throw py::type_error("an image is made from a 2-D integer array; got " +
                             std::string(py::str(py::type::of(obj))));
    const char kind = a.dtype().kind();
    const ssize item = a.dtype().itemsize();
    if (kind != 'i' && kind != 'u' && kind != 'b')
        throw py::type_error("an image is made from integer pixels; dtype " + std::string(py::str(a.dtype())) +
                             " is not an integer type");
    if (a.ndim() != 2)
        throw py::value_error("an image is made from a 2-D array; this one has " + std::to_string(a.ndim()) +
                              " dimensions");
    const ssize h = a.shape(0), w = a.shape(1);
    if (static_cast<std::uint64_t>(h) * static_cast<std::uint64_t>(w) > UINT32_MAX)
        throw py::value_error("an image holds at most 2^32 - 1 pixels; this array has " + std::to_string(h) + " x " +
                              std::to_string(w));
    image_basic im(static_cast<unsigned>(w), static_cast<unsigned>(h), mode.value_or(item == 2 ? 2 : 1));
    bool fits = true;
    {
        py::gil_scoped_release nogil;
        if (kind == 'b' || (kind == 'u' && item == 1))
            fits = copy_all_rows<std::uint8_t>(a, im);
        else if (kind == 'i' && item == 1)
            fits = copy_all_rows<std::int8_t>(a, im);
        else if (kind == 'u' && item == 2)
            fits = copy_all_rows<std::uint16_t>(a, im);
        else if (kind == 'i' && item == 2)
            fits = copy_all_rows<std::int16_t>(a, im);
        else if (kind == 'i' && item == 4)
            fits = copy_all_rows<std::int32_t>(a, im);
        else if (kind == 'u' && item == 4)
            fits = copy_all_rows<std::uint32_t>(a, im);
        else if (kind == 'i' && item == 8)
            fits = copy_all_rows<std::int64_t>(a, im);
        else if (kind == 'u' && item == 8)
            fits = copy_all_rows<std::uint64_t>(a, im);
        else
            fits = false;
    }
    if (!fits)
        throw py::value_error("pixels are 32-bit signed integers; this " + std::string(py::str(a.dtype())) +
                              " array holds a value outside that range");
    return im;
}

// An operation's image argument: a verdanta.Image, or the whole view of one,
// used in place; any other array through a copy kept in `held`.
const image_basic& image_arg(py::handle obj, std::optional<image_basic>& held) {
    if (py::isinstance<image_basic>(obj)) return obj.cast<const image_basic&>();
    if (image_basic* im = viewed_image(obj)) return *im;
    held.emplace(image_from_array(obj, std::nullopt));
    return *held;
}

// A new Python image that owns `im`, and the array that shares its pixels.
py::array array_owning(image_basic&& im) { return array_of(py::cast(std::move(im))); }

// ---------------------------------------------------------------------------
// Rectangles and points, in array terms

int as_int(long long v, const char* what) {
    if (v < INT_MIN || v > INT_MAX) throw py::value_error(std::string(what) + " is out of the range of a 32-bit int");
    return static_cast<int>(v);
}

// The library's row for array row y of an image `height` rows high.
int library_row(long long y, std::uint32_t height) { return as_int(static_cast<long long>(height) - 1 - y, "a row"); }

// (x, y, width, height) with y down from the array's top row, as the
// library's rectangle over the same pixels; None is the whole image.
rect_range to_library_rect(py::handle rect, const image_basic& im) {
    if (rect.is_none()) return {0, static_cast<int>(im.width) - 1, 0, static_cast<int>(im.height) - 1};
    auto v = rect.cast<std::array<long long, 4>>();
    const long long x = v[0], y = v[1], w = v[2], h = v[3];
    if (w < 0 || h < 0) throw py::value_error("a rectangle is (x, y, width, height) with width and height at least 0");
    return {as_int(x, "the rectangle"), as_int(x + w - 1, "the rectangle"), library_row(y + h - 1, im.height),
            library_row(y, im.height)};
}

// The array-terms rectangle of a library rectangle with ordered bounds.
py::tuple from_library_rect(const rect_range& r, const image_basic& im) {
    const long long w = static_cast<long long>(r.x2) - r.x1 + 1, h = static_cast<long long>(r.y2) - r.y1 + 1;
    return py::make_tuple(r.x1, static_cast<long long>(im.height) - 1 - r.y2, w, h);
}

// The size of the output image that lies over r: 0 along a reversed axis.
std::pair<unsigned, unsigned> size_over(const rect_range& r) {
    const long long w = static_cast<long long>(r.x2) - r.x1 + 1, h = static_cast<long long>(r.y2) - r.y1 + 1;
    if (w > 0 && h > 0 && static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > UINT32_MAX)
        throw py::value_error("the rectangle holds more than 2^32 - 1 pixels");
    return {static_cast<unsigned>(w > 0 ? w : 0), static_cast<unsigned>(h > 0 ? h : 0)};
}

// Direction codes in array terms (0 the next row down, as in the C++ header
// with the array's rows) to the library's, which count rows upward: the
// vertical mirror, 4 - c modulo 8, for both tracers. Other codes pass as they are.
int library_code(int c) { return c >= 0 && c <= 7 ? (12 - c) % 8 : c; }

// ---------------------------------------------------------------------------
// Files

verdanta::image_format format_named(const std::string& name) {
    const verdanta::image_format f = verdanta::image_format_named(name);
    if (f == verdanta::image_format::unknown) throw py::value_error("no picture format is named '" + name + "'");
    return f;
}

image_basic read_from_path(const std::string& path, bool bmp_palette) {
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    if (run(lines, [&] { return im.file_read(path, options); }) != 0) raise_refusal(lines, "image_basic::file_read");
    return im;
}

// Bytes in one block, from any object that offers them (bytes, bytearray,
// memoryview, a uint8 array); the buffer is held while the library reads.
std::pair<const unsigned char*, std::size_t> bytes_of(const py::buffer_info& info) {
    if (info.ndim > 1 || (info.ndim == 1 && info.strides[0] != info.itemsize))
        throw py::type_error("the picture's bytes must lie in one contiguous block");
    return {static_cast<const unsigned char*>(info.ptr), static_cast<std::size_t>(info.size * info.itemsize)};
}

image_basic read_from_bytes(const py::buffer& data, const std::string& name, bool bmp_palette) {
    const py::buffer_info info = data.request();
    const auto [bytes, size] = bytes_of(info);
    std::vector<kept_line> lines;
    image_basic im;
    verdanta::read_options options;
    options.bmp_palette = bmp_palette;
    if (run(lines, [&] { return im.file_read(bytes, size, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_read");
    return im;
}

// What a picture's header declares: (format, width, height, color_mode,
// bits_per_sample, photometric, orientation).
py::tuple header_of(py::handle source, const std::string& name) {
    std::vector<kept_line> lines;
    std::optional<verdanta::image_info> info;
    if (py::isinstance<py::str>(source)) {
        const std::string path = source.cast<std::string>();
        info = run(lines, [&] { return verdanta::image_info_of(path); });
    } else {
        const py::buffer_info b = py::reinterpret_borrow<py::buffer>(source).request();
        const auto [bytes, size] = bytes_of(b);
        info = run(lines, [&] { return verdanta::image_info_of(bytes, size, name); });
    }
    if (!info) raise_refusal(lines, "image_basic::image_info_of");
    return py::make_tuple(std::string(verdanta::image_format_name(info->format)), info->width, info->height,
                          info->color_mode, info->bits_per_sample, info->photometric, info->orientation);
}

// Writes to `path`, or to bytes that it returns when path is None. format:
// a name, or None for the path's extension (TIFF without a path).
py::object write_image(py::handle image, py::object format_name, py::object path, const std::string& name, int quality,
                       int compression) {
    std::optional<image_basic> held;
    const image_basic& im = image_arg(image, held);
    verdanta::image_format format = verdanta::image_format::tiff;
    if (!format_name.is_none()) {
        format = format_named(format_name.cast<std::string>());
    } else if (!path.is_none()) {
        format = verdanta::image_format_of_path(path.cast<std::string>());
        if (format == verdanta::image_format::unknown)
            throw py::value_error("no format for '" + path.cast<std::string>() + "': name one with format=");
    }
    verdanta::write_options options;
    options.quality = quality;
    options.compression = compression;
    std::vector<kept_line> lines;
    if (!path.is_none()) {
        const std::string p = path.cast<std::string>();
        if (run(lines, [&] { return im.file_write(p, format, options); }) != 0)
            raise_refusal(lines, "image_basic::file_write");
        return py::none();
    }
    std::ostringstream out;
    if (run(lines, [&] { return im.file_write(out, format, name, options); }) != 0)
        raise_refusal(lines, "image_basic::file_write");
    const std::string bytes = std::move(out).str();
    return py::bytes(bytes.data(), bytes.size());
}

// The names of the formats this build writes, and of those it reads.
py::tuple formats_that(bool (*can)(verdanta::image_format)) {
    py::list names;
    for (auto f : {verdanta::image_format::tiff, verdanta::image_format::bmp, verdanta::image_format::pgm,
                   verdanta::image_format::png, verdanta::image_format::jpeg})
        if (can(f)) names.append(std::string(verdanta::image_format_name(f)));
    return py::tuple(names);
}

// ---------------------------------------------------------------------------
// Affine transforms, in array terms

using mat3 = std::array<double, 9>;

mat3 multiply(const mat3& a, const mat3& b) {
    mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return c;
}

mat3 inverse(const mat3& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (det == 0 || !std::isfinite(det)) throw py::value_error("the transform cannot be inverted");
    return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
            B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
            C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

// Array rows to library rows (and back) for an image `height` rows high.
mat3 row_flip(std::uint32_t height) { return {1, 0, 0, 0, -1, static_cast<double>(height) - 1, 0, 0, 1}; }

mat3 forward_of(py::handle matrix) {
    py::array_t<double, py::array::c_style | py::array::forcecast> m(py::reinterpret_borrow<py::object>(matrix));
    if (m.ndim() != 2 || m.shape(1) != 3 || (m.shape(0) != 2 && m.shape(0) != 3))
        throw py::value_error("a transform is a 2 x 3 or 3 x 3 matrix");
    mat3 out{0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (ssize k = 0; k < m.shape(0) * 3; ++k) out[static_cast<std::size_t>(k)] = m.data()[k];
    return out;
}

// (count, array): op(output, source, r) run on a new image over rect of the
// image argument, as the library's analyses that write an output image are;
// a negative count is a refusal.
template <class Op>
py::tuple over_rect(py::handle image, py::handle rect, const char* operation, Op&& op) {
    std::optional<image_basic> held;
    const image_basic& source = image_arg(image, held);
    const rect_range r = to_library_rect(rect, source);
    const auto [w, h] = size_over(r);
    image_basic out(w, h, 1);
    std::vector<kept_line> lines;
    const int n = run(lines, [&] { return op(out, source, r); });
    if (n < 0) raise_refusal(lines, operation);
    return py::make_tuple(n, array_owning(std::move(out)));
}

// The library's search over a rectangle of offsets (correlation_search_area),
// where the library has it; a library from before it refuses with a line.
template <class Image>
double search_area(const Image& a, const Image& b, const rect_range& r1, const rect_range& r2,
                   const rect_range& offsets, point_2d& best) {
    if constexpr (requires { a.correlation_search_area(b, r1, r2, offsets, best); }) {
        return a.correlation_search_area(b, r1, r2, offsets, best);
    } else {
        throw py::value_error("this build of the library has no search over a rectangle of offsets");
    }
}

// The largest or the smallest pixel; an image without pixels has neither.
int extreme(const image_basic& im, bool largest) {
    if (im.empty()) throw py::value_error("an image without pixels has no largest or smallest pixel");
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

constexpr const char* rect_note = R"(

Rectangles are ``(x, y, width, height)``: x the first column, y the first
row counted down from the top row (row 0 of the array), as OpenCV's; None
means the whole image.)";

std::string doc(const char* text, bool with_rect = true) { return std::string(text) + (with_rect ? rect_note : ""); }

}  // namespace

PYBIND11_MODULE(_verdanta, m) {
    m.doc() = "The Verdanta image library: regions, border tracing, correlation and files, on numpy arrays.";
    m.attr("__version__") = VERDANTA_PYTHON_VERSION;

    py::class_<image_basic> image(m, "Image", image_doc);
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
                py::array a = array_of(self);
                if (!dtype.is_none() && !a.dtype().is(py::dtype::from_args(dtype))) return a.attr("astype")(dtype);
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
                double deviation = std::nan(""), mean = std::nan("");
                run([&] {
                    im.deviation(r, deviation, mean);
                    return 0;
                });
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
                const int n = run([&] { return im.point_center(c, value); });
                if (n == 0) return py::make_tuple(0, py::none());
                return py::make_tuple(n, py::make_tuple(c.x, static_cast<long long>(im.height) - 1 - c.y));
            },
            py::arg("value"),
            "(count, (x, y)) of the pixels equal to value: the library's column and row means, truncated in its own "
            "rows (bottom up), the row then counted from the top; (0, None) when there are none.");

    m.def(
        "zeros",
        [](py::handle shape, int color_mode) {
            auto s = shape.cast<std::array<long long, 2>>();
            if (s[0] < 0 || s[1] < 0 ||
                static_cast<std::uint64_t>(s[0]) * static_cast<std::uint64_t>(s[1]) > UINT32_MAX)
                throw py::value_error("an image is (height, width), at least 0 each and at most 2^32 - 1 pixels");
            return image_basic(static_cast<unsigned>(s[1]), static_cast<unsigned>(s[0]), color_mode);
        },
        py::arg("shape"), py::arg("color_mode") = 1, "A new image of shape (height, width), every pixel 0.");

    // --- files ---------------------------------------------------------------
    m.def("_read_path", &read_from_path, py::arg("path"), py::arg("bmp_palette"));
    m.def("_read_bytes", &read_from_bytes, py::arg("data"), py::arg("name"), py::arg("bmp_palette"));
    m.def("_info", &header_of, py::arg("source"), py::arg("name"));
    m.def("_write", &write_image, py::arg("image"), py::arg("format"), py::arg("path"), py::arg("name"),
          py::arg("quality"), py::arg("compression"));
    m.attr("write_formats") = formats_that(&verdanta::image_format_writable);
    m.attr("read_formats") = formats_that(&verdanta::image_format_readable);

    // --- regions and borders -------------------------------------------------
    m.def(
        "connected_components",
        [](py::handle image, int threshold, int connectivity, py::handle rect) {
            return over_rect(image, rect, "image_basic::connected_components",
                             [&](image_basic& out, const image_basic& source, const rect_range& r) {
                                 return out.connected_components(source, r, threshold, connectivity);
                             });
        },
        py::arg("image"), py::kw_only(), py::arg("threshold") = 1, py::arg("connectivity") = 8,
        py::arg("rect") = py::none(),
        doc(R"((count, labels): every region of pixels at or above threshold, joined to their 8 neighbours
(connectivity 8) or to the 4 that share an edge (connectivity 4), gets one
label 1, 2, ..., count; other pixels get 0. Exact, unlike ``labeling``.
labels is an int32 array over rect, top row first, that owns its memory (no
copy). Labels are numbered in the library's scan order (rows from the bottom
up), so they equal OpenCV's and scikit-image's up to renumbering. Raises
verdanta.Error (code invalid_argument) for a connectivity other than 4 or 8.)")
            .c_str());
    m.def(
        "labeling",
        [](py::handle image, int threshold, py::handle rect) {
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
            return over_rect(image, rect, "image_basic::border",
                             [&](image_basic& out, const image_basic& source, const rect_range& r) {
                                 return out.border(source, r, threshold, 0);
                             });
        },
        py::arg("image"), py::kw_only(), py::arg("threshold") = 1, py::arg("rect") = py::none(),
        doc(R"((count, marks): traces every border of the regions at or above threshold; count is the
number of traces started. Borders begun at a pixel with a dim left neighbour
(outer borders) are marked 255, those begun at a pixel with a dim right
neighbour (hole borders) 128. The scan runs in the library's row order,
from the bottom row up.)")
            .c_str());
    m.def(
        "border_trace",
        [](py::handle image, py::handle start, int connectivity, int threshold, int mark, std::optional<int> first_code,
           py::handle rect, py::object out) {
            std::optional<image_basic> held;
            const image_basic& source = image_arg(image, held);
            const rect_range r = to_library_rect(rect, source);
            if (connectivity != 4 && connectivity != 8)
                throw py::value_error("connectivity " + std::to_string(connectivity) + " is neither 4 nor 8");
            const auto p = start.cast<std::array<long long, 2>>();
            const point_2d at(as_int(p[0], "the start"), library_row(p[1], source.height));
            const int code = library_code(first_code.value_or(connectivity == 8 ? 1 : 6));
            if (out.is_none()) {
                const auto [w, h] = size_over(r);
                out = py::cast(image_basic(w, h, 1));
            } else if (!py::isinstance<image_basic>(out)) {
                throw py::type_error("out is a verdanta.Image (the marks are written into it)");
            }
            image_basic& marks = out.cast<image_basic&>();
            const int n = run([&] {
                return connectivity == 8 ? marks.border_trace8(source, r, at, threshold, mark, code)
                                         : marks.border_trace4(source, r, at, threshold, mark, code);
            });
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
            std::optional<image_basic> held1, held2;
            const image_basic& a = image_arg(first, held1);
            const image_basic& b = image_arg(second, held2);
            std::vector<kept_line> lines;
            if (!at.is_none()) {
                if (!first_rect.is_none() || !second_rect.is_none())
                    throw py::value_error("correlation takes either at or rectangles, not both");
                const auto p = at.cast<std::array<long long, 2>>();
                // a's top-left pixel on b's (x, y): in the library's rows a's
                // bottom-left pixel lands on b's row height_b - height_a - y.
                const point_2d place(as_int(p[0], "at"),
                                     as_int(static_cast<long long>(b.height) - a.height - p[1], "at"));
                return run(lines, [&] { return a.correlation(b, place); });
            }
            rect_range r1 = to_library_rect(first_rect, a);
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
            if (radius.has_value() == !offsets.is_none())
                throw py::value_error("correlation_search takes a radius or a rectangle of offsets, one of them");
            std::optional<image_basic> held1, held2;
            const image_basic& a = image_arg(first, held1);
            const image_basic& b = image_arg(second, held2);
            rect_range r1 = to_library_rect(first_rect, a);
            rect_range r2 = to_library_rect(second_rect.is_none() ? first_rect : second_rect, b);
            if (radius) {
                const double c = run([&] { return a.correlation_search(b, r1, r2, *radius); });
                return py::make_tuple(c, from_library_rect(r2, b));  // r2 moved, its bounds in their order
            }
            // Offsets in array terms, dy counted down; the library's dy counts up.
            const auto o = offsets.cast<std::array<long long, 4>>();
            if (o[2] < 0 || o[3] < 0) throw py::value_error("offsets is (dx, dy, width, height), width and height at least 0");
            const rect_range library_offsets(as_int(o[0], "offsets"), as_int(o[0] + o[2] - 1, "offsets"),
                                             as_int(-(o[1] + o[3] - 1), "offsets"), as_int(-o[1], "offsets"));
            point_2d best;
            const double c = run([&] { return search_area(a, b, r1, r2, library_offsets, best); });
            if (c > 0) r2 += best;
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
            const auto [w, h] = size_over(r);
            image_basic out(w, h, 1);
            run([&] {
                out.binarize(s, r, threshold, high, low);
                return 0;
            });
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
            t.forward_matrix = multiply(row_flip(h), multiply(forward_array, row_flip(s.height)));
            t.reverse_matrix = multiply(row_flip(s.height), multiply(inverse(forward_array), row_flip(h)));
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
            if (n < 0) throw py::value_error("set_threads takes 0 (the default) or a count from 1 to 256");
            verdanta::set_thread_limit(static_cast<unsigned>(n > 256 ? 256 : n));
        },
        py::arg("n"),
        R"(Sets how many threads the library's operations may use, the calling thread included: 1 to 256
(more counts as 256), or 0 for the default (VERDANTA_THREADS, else the CPUs this process may run on).)");
    m.def(
        "threads", [] { return verdanta::thread_limit(); }, "The thread limit in force.");
}
