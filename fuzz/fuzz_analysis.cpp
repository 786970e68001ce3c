// Drawing, line sampling, border tracing, labelling (traced and exact) and
// correlation on small random images, with points and rectangles near the
// image, reversed, far outside it and at the ends of the int range. Every call must end without a
// fault, and what it leaves must make sense: marks and labels only on region
// pixels, samples equal to the pixels, coefficients within [-1, 1].
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz_support.hpp"

namespace {

using fuzz::require;

constexpr int int_clamp(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX)); }

// Mostly near an image of the given extent, sometimes anywhere or at an end
// of the int range.
int coordinate(FuzzedDataProvider& in, int extent) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
    case 0: return INT_MAX - in.ConsumeIntegralInRange(0, 2);
    case 1: return INT_MIN + in.ConsumeIntegralInRange(0, 2);
    case 2: return in.ConsumeIntegral<int>();
    default: return in.ConsumeIntegralInRange(-3, extent + 3);
    }
}

// Within reach of a coordinate, on either side of it.
int near(FuzzedDataProvider& in, int from, int reach) {
    return int_clamp(std::int64_t{from} + in.ConsumeIntegralInRange(-reach, reach));
}

point_2d point(FuzzedDataProvider& in, const image_basic& im) {
    const int x = coordinate(in, static_cast<int>(im.width));
    return {x, coordinate(in, static_cast<int>(im.height))};
}

point_2d point_near(FuzzedDataProvider& in, const point_2d& p, int reach) {
    return {near(in, p.x, reach), near(in, p.y, reach)};
}

// A rectangle of at most (2 * reach + 1) columns and rows, bounds in any order.
rect_range small_rect(FuzzedDataProvider& in, const image_basic& im, int reach) {
    const point_2d a = point(in, im);
    const point_2d b = point_near(in, a, reach);
    return {a.x, b.x, a.y, b.y};
}

// Any rectangle: the operations that clip first take the whole int range.
rect_range any_rect(FuzzedDataProvider& in, const image_basic& im) {
    if (in.ConsumeBool()) return small_rect(in, im, 20);
    const point_2d a = point(in, im), b = point(in, im);
    return {a.x, b.x, a.y, b.y};
}

int value(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 3) : in.ConsumeIntegral<int>();
}

image_basic random_image(FuzzedDataProvider& in) {
    const unsigned w = in.ConsumeIntegralInRange<unsigned>(0, 16);
    const unsigned h = in.ConsumeIntegralInRange<unsigned>(0, 16);
    static constexpr int modes[] = {1, 1, 2, 3, 0};
    image_basic im(w, h, in.PickValueInArray(modes));
    const int style = in.ConsumeIntegralInRange(0, 3);
    for (int& v : im.pixels) {
        switch (style) {
        case 0: v = in.ConsumeIntegral<std::uint8_t>() & 1; break;  // regions and holes
        case 1: v = in.ConsumeIntegral<std::uint8_t>() & 3; break;
        case 2: v = in.ConsumeIntegral<std::uint8_t>(); break;
        default: v = in.ConsumeIntegral<int>(); break;
        }
    }
    return im;
}

std::int64_t extent(int a, int b) { return std::llabs(std::int64_t{b} - a) + 1; }

bool region_pixel(const image_basic& source, const rect_range& r, std::int64_t x, std::int64_t y, int threshold) {
    return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2 &&
           source.get(static_cast<int>(x), static_cast<int>(y)) >= threshold;
}

// An output laid over the rectangle, as the callers of tracing and labelling
// make it; or, now and then, one of some other size.
image_basic output_for(FuzzedDataProvider& in, const rect_range& r) {
    if (in.ConsumeIntegralInRange(0, 3) != 0) return image_basic(r, 1);
    return image_basic(in.ConsumeIntegralInRange<unsigned>(0, 6), in.ConsumeIntegralInRange<unsigned>(0, 6), 1);
}

// Output pixel (i, j) lies over source position (x1 + i, y1 + j): the pixels
// written may only be region pixels (or the start of a trace, which is marked
// when the trace turns on it), and only with the given values.
template <class Allowed>
void require_marks_on_region(const image_basic& out, const image_basic& source, const rect_range& r, int threshold,
                             Allowed allowed, const char* what, const point_2d* start = nullptr) {
    fuzz::require_consistent(out);
    for (std::uint32_t j = 0; j < out.height; ++j)
        for (std::uint32_t i = 0; i < out.width; ++i) {
            const int v = out.get(static_cast<int>(i), static_cast<int>(j));
            const std::int64_t x = std::int64_t{r.x1} + i, y = std::int64_t{r.y1} + j;
            if (v != 0)
                require(allowed(v) && (region_pixel(source, r, x, y, threshold) ||
                                       (start && x == start->x && y == start->y)),
                        what);
        }
}

void sample(const image_basic& im, FuzzedDataProvider& in) {
    const point_2d from = point(in, im);
    const point_2d to = point_near(in, from, 40);
    const std::vector<int> untouched{7, -7, 7};
    std::vector<int> values = untouched;
    im.line_get(from, to, values);
    const bool across = from.x < to.x && from.y == to.y, down = from.x == to.x && from.y < to.y;
    if (!across && !down) {
        require(values == untouched, "line_get leaves the array alone for another layout");
        return;
    }
    require(static_cast<std::int64_t>(values.size()) == (across ? extent(from.x, to.x) : extent(from.y, to.y)),
            "line_get samples every pixel from one end to the other");
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int k = static_cast<int>(i);
        require(values[i] == (across ? im.get(from.x + k, from.y) : im.get(from.x, from.y + k)),
                "line_get samples the pixels");
    }
}

void trace(const image_basic& source, FuzzedDataProvider& in, bool four) {
    const rect_range r = small_rect(in, source, 12);
    const point_2d start = in.ConsumeBool() ? point_2d(r.x1, r.y1) : point(in, source);
    const int threshold = value(in), mark = value(in);
    const int code = in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 9) : in.ConsumeIntegral<int>();
    image_basic out = output_for(in, r);
    const int n = four ? out.border_trace4(source, r, start, threshold, mark, code)
                       : out.border_trace8(source, r, start, threshold, mark, code);
    require(n >= 0, "a trace counts its marks");
    require_marks_on_region(out, source, r, threshold, [mark](int v) { return v == mark; },
                            "a trace marks region pixels only", &start);
}

void scan_borders(const image_basic& source, FuzzedDataProvider& in) {
    const rect_range r = small_rect(in, source, 12);
    const int threshold = value(in);
    image_basic out = output_for(in, r);
    require(out.border(source, r, threshold, value(in)) >= 0, "border counts its traces");
    require_marks_on_region(out, source, r, threshold, [](int v) { return v == 255 || v == 128; },
                            "border marks region pixels with 255 or 128");
}

void label(const image_basic& source, FuzzedDataProvider& in) {
    const rect_range r = small_rect(in, source, 12);
    const int threshold = value(in);
    image_basic out = output_for(in, r);
    const int labels = out.labeling(source, r, threshold);
    require(labels >= 0, "labeling counts its labels");
    require_marks_on_region(out, source, r, threshold, [labels](int v) { return v >= 1 && v <= labels; },
                            "labels are 1 to the count, on region pixels only");
}

// Exact regions: every output pixel over the rectangle written, 0 exactly
// off the region pixels and a label from 1 to the count on them; the other
// pixels kept. The rectangle may reach anywhere: beyond the source and its
// frame, positions cost nothing.
void components(const image_basic& source, FuzzedDataProvider& in) {
    const bool far = in.ConsumeBool();
    const rect_range r = far ? any_rect(in, source) : small_rect(in, source, 12);
    const int threshold = value(in);
    const int connectivity = in.ConsumeBool() ? (in.ConsumeBool() ? 8 : 4) : in.ConsumeIntegralInRange(-1, 9);
    image_basic out = far ? image_basic(in.ConsumeIntegralInRange<unsigned>(0, 6),
                                        in.ConsumeIntegralInRange<unsigned>(0, 6), 1)
                          : output_for(in, r);
    for (int& v : out.pixels) v = -7;  // the output need not be clear
    const int regions = out.connected_components(source, r, threshold, connectivity);
    fuzz::require_consistent(out);
    if (connectivity != 4 && connectivity != 8) {
        require(regions == -1, "connected_components refuses other connectivities");
        for (const int v : out.pixels) require(v == -7, "a refused call writes nothing");
        return;
    }
    require(regions >= 0, "connected_components counts its regions");
    for (std::uint32_t j = 0; j < out.height; ++j)
        for (std::uint32_t i = 0; i < out.width; ++i) {
            const int v = out.get(static_cast<int>(i), static_cast<int>(j));
            const std::int64_t x = std::int64_t{r.x1} + i, y = std::int64_t{r.y1} + j;
            if (x > r.x2 || y > r.y2)
                require(v == -7, "connected_components keeps the pixels beyond the rectangle");
            else if (region_pixel(source, r, x, y, threshold))
                require(v >= 1 && v <= regions, "region pixels get labels from 1 to the count");
            else
                require(v == 0, "connected_components writes 0 off the regions");
        }
}

// How far a bound has moved, modulo 2^32.
int moved(int from, int to) { return static_cast<int>(static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from)); }

bool coefficient(double c) { return std::isnan(c) || std::fabs(c) <= 1 + 1e-9; }

void correlate(const image_basic& first, const image_basic& second, FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
        rect_range r1 = any_rect(in, first), r2 = any_rect(in, second);
        require(coefficient(first.correlation(second, r1, r2)), "a correlation lies within [-1, 1]");
        break;
    }
    case 1:
        require(coefficient(first.correlation(second, point(in, second))), "a correlation lies within [-1, 1]");
        break;
    default: {
        const rect_range r1 = any_rect(in, first), r2 = any_rect(in, second);
        rect_range a = r1, b = r2;
        const int n = in.ConsumeIntegralInRange(-1, 3);
        const double best = first.correlation_search(second, a, b, n);
        require(a == r1, "the search leaves the first rectangle alone");
        require(best == 0 || (best > 0 && best <= 1 + 1e-9), "the search finds 0 or a positive coefficient");
        // Moves near the ends of the int range wrap around, as int sums would.
        const int bx = moved(r2.x1, b.x1), by = moved(r2.y1, b.y1);
        require(moved(r2.x2, b.x2) == bx && moved(r2.y2, b.y2) == by && std::abs(bx) <= std::max(n, 0) &&
                    std::abs(by) <= std::max(n, 0),
                "the search moves the second rectangle by an offset of its window");
        if (best == 0) require(b == r2, "a search without a match leaves the second rectangle alone");
        break;
    }
    }
}

void draw(image_basic& im, FuzzedDataProvider& in) {
    const point_2d from = point(in, im);
    // Far ends as often as near ones: a line may cross the whole int range.
    const point_2d to = in.ConsumeBool() ? point(in, im) : point_near(in, from, 40);
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: im.line_draw(from, to, value(in)); break;
    case 1: im.cross_draw(from, in.ConsumeBool() ? in.ConsumeIntegralInRange(-20, 20) : coordinate(in, 0), value(in)); break;
    case 2: im.rect_draw({from.x, to.x, from.y, to.y}, value(in)); break;
    case 3: {
        std::vector<point_2d> points{from, to};
        for (int k = in.ConsumeIntegralInRange(0, 5); k > 0; --k)
            points.push_back(in.ConsumeBool() ? point(in, im) : point_near(in, points.back(), 20));
        im.line_draw(points, value(in));
        break;
    }
    default: {
        std::vector<int> values(in.ConsumeIntegralInRange<std::size_t>(0, 48));
        for (int& v : values) v = value(in);
        im.line_draw(from, to, values);
        break;
    }
    }
    fuzz::require_consistent(im);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    image_basic canvas = random_image(in);
    const image_basic other = random_image(in);
    // Drawing changes the canvas that the later operations read.
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0: draw(canvas, in); break;
        case 1: sample(canvas, in); break;
        case 2: trace(canvas, in, false); break;
        case 3: trace(canvas, in, true); break;
        case 4: scan_borders(canvas, in); break;
        case 5: label(canvas, in); break;
        default: correlate(canvas, in.ConsumeBool() ? canvas : other, in); break;
        }
    }
    // Exact regions from the bytes left over: after the steps, so that the
    // inputs kept so far take the paths they were kept for.
    if (in.remaining_bytes() > 0) components(canvas, in);
    return 0;
}
