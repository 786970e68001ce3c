// Images and arrays: the image's pixels seen by numpy in place, and arrays
// copied once into the library's model.
#include "arrays.hpp"

#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "coordinates.hpp"
#include "verdanta/threads.hpp"

static_assert(sizeof(int) == sizeof(std::int32_t), "pixels are shared with numpy as int32");

namespace verdanta_python {

namespace {

using ssize = py::ssize_t;

// The library's top row: where numpy's view of the image begins.
int* top_row(image_basic& im) {
    if (im.pixels.empty()) return nullptr;
    return im.pixels.data() + static_cast<std::size_t>(flipped_row(0, im.height)) * im.width;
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
// r becomes library row flipped_row(r, height). Returns false when a value
// does not fit an int.
template <class T>
bool copy_rows(const py::array& a, image_basic& im, ssize first, ssize last) {
    const ssize h = a.shape(0), w = a.shape(1);
    const ssize rs = a.strides(0), cs = a.strides(1);
    const auto* base = static_cast<const char*>(a.data());
    bool fits = true;
    for (ssize r = first; r < last; ++r) {
        int* out = im.pixels.data() + static_cast<std::size_t>(flipped_row(r, h)) * static_cast<std::size_t>(w);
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

}  // namespace

py::array array_of(py::handle owner) {
    image_basic& im = owner.cast<image_basic&>();
    const ssize w = im.width, h = im.height;
    if (im.pixels.empty()) return py::array(py::dtype::of<std::int32_t>(), {h, w});
    return py::array(py::dtype::of<std::int32_t>(), {h, w}, {-ssize{4} * w, ssize{4}}, top_row(im), owner);
}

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

bool is_image(py::handle obj) { return py::isinstance<image_basic>(obj) || viewed_image(obj) != nullptr; }

const image_basic& image_arg(py::handle obj, std::optional<image_basic>& held) {
    if (py::isinstance<image_basic>(obj)) return obj.cast<const image_basic&>();
    if (image_basic* im = viewed_image(obj)) return *im;
    held.emplace(image_from_array(obj, std::nullopt));
    return *held;
}

py::array array_owning(image_basic&& im) { return array_of(py::cast(std::move(im))); }

namespace {

// The sample type that views take for samples of `dt` (kind and size
// alone, whatever the byte order), if any.
std::optional<verdanta::sample_type> view_type_of(const py::dtype& dt) {
    const char kind = dt.kind();
    const ssize item = dt.itemsize();
    if (kind == 'b' || (kind == 'u' && item == 1)) return verdanta::sample_type::u8;
    if (kind == 'u' && item == 2) return verdanta::sample_type::u16;
    if (kind == 'i' && item == 4) return verdanta::sample_type::i32;
    return std::nullopt;
}

// The view of an array whose samples views take and whose pixels lie
// contiguous within each row; nullopt for any other.
std::optional<verdanta::image_view> view_in_place(const py::array& a) {
    const auto type = view_type_of(a.dtype());
    // numpy writes the machine's own order as '=': an explicit one is the other.
    const std::string order = a.dtype().attr("byteorder").cast<std::string>();
    if (!type || order == ">" || order == "<") return std::nullopt;
    const ssize item = a.itemsize(), channels = a.ndim() == 3 ? a.shape(2) : 1;
    if (a.ndim() == 3 && a.strides(2) != item && a.shape(1) * a.shape(2) > 1) return std::nullopt;
    if (a.strides(1) != item * channels && a.shape(1) > 1) return std::nullopt;
    const ssize h = a.shape(0), w = a.shape(1);
    // A one-row array's stride may be anything: the view needs one of a row's bytes at least.
    const ssize stride = h > 1 ? a.strides(0) : w * item * channels;
    if (std::abs(stride) < w * item * channels) return std::nullopt;  // rows that overlap (a broadcast)
    return verdanta::image_view(static_cast<const unsigned char*>(a.data()), static_cast<std::uint32_t>(w),
                                static_cast<std::uint32_t>(h), stride, *type, static_cast<int>(channels));
}

}  // namespace

samples samples_of(py::handle obj) {
    py::array a = py::array::ensure(obj);
    if (!a)
        throw py::type_error("a picture is a 2-D integer array; got " + std::string(py::str(py::type::of(obj))));
    const char kind = a.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'b')
        throw py::type_error("a picture's samples are integers; dtype " + std::string(py::str(a.dtype())) +
                             " is not an integer type");
    if (a.ndim() != 2 && !(a.ndim() == 3 && a.shape(2) == 3))
        throw py::value_error("a picture is a 2-D array, or (height, width, 3) in colour; this one has shape " +
                              std::string(py::str(a.attr("shape"))));
    if (a.shape(0) > INT_MAX || a.shape(1) > INT_MAX)
        throw py::value_error("a picture has at most 2^31 - 1 rows and columns");
    if (auto v = view_in_place(a)) return {*v, a};
    // One copy: in C order, in the machine's byte order, as int32 where
    // views take no samples of the type.
    py::dtype target = a.dtype().attr("newbyteorder")("=");
    if (!view_type_of(a.dtype())) {
        if (a.size() > 0) {
            const py::object lo = a.attr("min")(), hi = a.attr("max")();
            if (lo.cast<long double>() < INT_MIN || hi.cast<long double>() > INT_MAX)
                throw py::value_error("samples are at most 32-bit signed integers; this " +
                                      std::string(py::str(a.dtype())) + " array holds a value outside that range");
        }
        target = py::dtype::of<std::int32_t>();
    }
    py::array copy = a.attr("astype")(target, py::arg("order") = "C");
    return {*view_in_place(copy), copy};
}

samples samples_over(const samples& s, py::handle rect) {
    if (rect.is_none()) return s;
    auto v = rect.cast<std::array<long long, 4>>();
    const long long x = v[0], y = v[1], w = v[2], h = v[3];
    if (w < 0 || h < 0) throw py::value_error("a rectangle is (x, y, width, height) with width and height at least 0");
    const long long W = s.view.width(), H = s.view.height();
    if (x >= 0 && y >= 0 && x + w <= W && y + h <= H)
        return {s.view.sub(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
                           static_cast<std::uint32_t>(h)),
                s.array};
    if (w > INT_MAX || h > INT_MAX) throw py::value_error("a rectangle has at most 2^31 - 1 rows and columns");
    // Beyond the array every sample reads 0: the rectangle's samples in an array of their own.
    py::module_ np = py::module_::import("numpy");
    py::tuple shape = s.view.channels() == 3 ? py::make_tuple(h, w, 3) : py::make_tuple(h, w);
    py::array out = np.attr("zeros")(shape, s.array.dtype());
    const long long x0 = std::max(x, 0LL), y0 = std::max(y, 0LL), x1 = std::min(x + w, W), y1 = std::min(y + h, H);
    if (x0 < x1 && y0 < y1) {
        py::object from = s.array[py::make_tuple(py::slice(y0, y1, 1), py::slice(x0, x1, 1))];
        out[py::make_tuple(py::slice(y0 - y, y1 - y, 1), py::slice(x0 - x, x1 - x, 1))] = from;
    }
    return {*view_in_place(out), out};
}

}  // namespace verdanta_python
