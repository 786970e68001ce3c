#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "analysis/correlation_search.hpp"
#include "support/correlation_reference.hpp"
#include "support/image_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/threads.hpp"

namespace {

const std::string prefix = "[image_basic::correlation_serach] ";

using test_support::expect_rect;
using test_support::random_image;

struct search_run {
    double best;
    rect_range r2;
    std::string out, err;
};

search_run search(const image_basic& a, const image_basic& b, rect_range r1, rect_range r2, int n) {
    const rect_range r1_before = r1;
    test_support::captured_streams io;
    const double best = a.correlation_search(b, r1, r2, n);
    EXPECT_EQ(r1, r1_before);  // the first rectangle is never changed
    return {best, r2, io.out(), io.err()};
}

TEST(Correlation, SearchWorkedCases) {
    std::mt19937 rng(1);
    const image_basic a = random_image(rng, 20, 16);

    // Equal images, whole rectangles, radius 0.
    const search_run same = search(a, a, rect_range(0, 19, 0, 15), rect_range(0, 19, 0, 15), 0);
    EXPECT_EQ(same.best, 1.0);
    EXPECT_EQ(same.out, prefix + "0,0\n");
    EXPECT_EQ(same.err, "");
    expect_rect(same.r2, 0, 19, 0, 15);

    // The second image holds the first one's area moved by (3, -2).
    image_basic b = random_image(rng, 20, 16);
    for (int y = 4; y <= 11; ++y)
        for (int x = 5; x <= 12; ++x) b.set(x + 3, y - 2, a.get(x, y));
    const search_run moved = search(a, b, rect_range(5, 12, 4, 11), rect_range(5, 12, 4, 11), 3);
    EXPECT_EQ(moved.best, 1.0);
    EXPECT_EQ(moved.out, prefix + "3,-2\n");
    expect_rect(moved.r2, 8, 15, 2, 9);

    // A flat first area, a radius below 0, and a match that is negative
    // everywhere: no coefficient above 0, nothing printed, r2 as it was.
    image_basic flat(20, 16, 1);
    image_basic up(10, 10, 2), down(10, 10, 2);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) up.set(x, y, x), down.set(x, y, 9 - x);
    struct nothing_case {
        const image_basic &first, &second;
        rect_range r;
        int n;
    };
    for (const nothing_case& c : {nothing_case{flat, a, rect_range(2, 9, 2, 9), 2},
                                  nothing_case{a, a, rect_range(2, 9, 2, 9), -1},
                                  nothing_case{up, down, rect_range(2, 7, 2, 7), 1}}) {
        const search_run none = search(c.first, c.second, c.r, c.r, c.n);
        EXPECT_EQ(none.best, 0.0);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.r2, c.r);
    }
}

TEST(Correlation, AlignmentClippingAndIntersection) {
    std::mt19937 rng(2);
    const image_basic a = random_image(rng, 20, 20);
    image_basic b = random_image(rng, 20, 20);

    // One pixel in common after alignment: 0, and both rectangles that pixel.
    rect_range r1(0, 3, 0, 3), r2(-3, 0, -3, 0);
    EXPECT_EQ(a.correlation(b, r1, r2), 0.0);
    expect_rect(r1, 3, 3, 3, 3);
    expect_rect(r2, 0, 0, 0, 0);

    // First pixel (x, y) meets second pixel (x + 5, y + 5).
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) b.set(x + 5, y + 5, a.get(x, y));
    r1 = rect_range(0, 9, 0, 9), r2 = rect_range(5, 14, 5, 14);
    EXPECT_EQ(a.correlation(b, r1, r2), 1.0);
    expect_rect(r1, 0, 9, 0, 9);
    expect_rect(r2, 5, 14, 5, 14);

    // Clipped and intersected: the second area runs off its image.
    r1 = rect_range(12, 2, 0, 9), r2 = rect_range(14, 30, 5, 14);  // bounds reversed, then clipped
    const double c = a.correlation(b, r1, r2);
    rect_range q1(12, 2, 0, 9), q2(14, 30, 5, 14);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(c), std::bit_cast<std::uint64_t>(reference::correlation(a, b, q1, q2)));
    EXPECT_EQ(r1, q1);
    EXPECT_EQ(r2, q2);

    // The whole first image placed at a point of the second.
    image_basic part(4, 3, 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) part.set(x, y, b.get(x + 2, y + 1));
    EXPECT_EQ(part.correlation(b, point_2d(2, 1)), 1.0);
}

TEST(Correlation, NotANumberForFlatAndEmptyAreas) {
    std::mt19937 rng(3);
    const image_basic a = random_image(rng, 8, 8), flat(8, 8, 1);
    const image_basic no_columns(0, 5, 1), none;
    struct nan_case {
        const image_basic &first, &second;
        rect_range r1, r2;
    };
    for (const nan_case& c : {nan_case{flat, a, {0, 7, 0, 7}, {0, 7, 0, 7}},
                              nan_case{a, flat, {0, 7, 0, 7}, {0, 7, 0, 7}},
                              nan_case{a, a, {0, 3, 0, 3}, {10, 13, 0, 3}},  // no overlap
                              nan_case{none, a, {0, 3, 0, 3}, {0, 3, 0, 3}},
                              nan_case{no_columns, a, {0, 3, 0, 3}, {0, 3, 0, 3}},
                              nan_case{a, no_columns, {0, 3, 0, 3}, {0, 3, 0, 3}}}) {
        rect_range r1 = c.r1, r2 = c.r2, q1 = c.r1, q2 = c.r2;
        EXPECT_TRUE(std::isnan(c.first.correlation(c.second, r1, r2)));
        EXPECT_TRUE(std::isnan(reference::correlation(c.first, c.second, q1, q2)));
        EXPECT_EQ(r1, q1);
        EXPECT_EQ(r2, q2);
    }
    // Two 0 by 0 images meet in the single position (-1, -1).
    rect_range r1(0, 3, 0, 3), r2(0, 3, 0, 3);
    EXPECT_EQ(none.correlation(none, r1, r2), 0.0);
    expect_rect(r1, -1, -1, -1, -1);
    EXPECT_EQ(search(no_columns, a, rect_range(0, 3, 0, 3), rect_range(0, 3, 0, 3), 2).out, "");
}

TEST(Correlation, ColourImagesKeepTheirRawValues) {
    image_basic a(2, 2, 3), b(2, 2, 3);
    a.pixels = {1, 2, 3, 4};
    b.pixels = {2, 1, 4, 3};
    rect_range r1(0, 1, 0, 1), r2(0, 1, 0, 1);
    EXPECT_EQ(a.correlation(b, r1, r2), 28.0 / std::sqrt(30.0 * 30.0));
}

// The search against the literal one on random scenes: same coefficient bit
// for bit, same offset line, same moved rectangle.
TEST(Correlation, SearchAgreesWithTheLiteralSearch) {
    std::mt19937 rng(44);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int found = 0, wide = 0;
    for (int iter = 0; iter < 400; ++iter) {
        const int mode = pick(0, 5) == 0 ? 3 : pick(1, 2);
        const unsigned w1 = pick(1, 24), h1 = pick(1, 20), w2 = pick(1, 24), h2 = pick(1, 20);
        image_basic a, b;
        switch (pick(0, 4)) {
            case 0:  // noise
                a = random_image(rng, w1, h1, 0, 255, mode), b = random_image(rng, w2, h2, 0, 255, mode);
                break;
            case 1:  // values at the ends of the int range
                a = random_image(rng, w1, h1, INT_MIN, INT_MAX, mode), b = random_image(rng, w2, h2, INT_MIN, INT_MAX, mode);
                break;
            case 2:  // a few levels with flat patches and repeats (ties)
                a = random_image(rng, w1, h1, 0, 2, mode), b = random_image(rng, w2, h2, 0, 2, mode);
                break;
            case 3: {  // the second is the first, moved
                a = random_image(rng, w1, h1, 0, 1000, mode);
                b = image_basic(w2, h2, mode);
                const int sx = pick(-4, 4), sy = pick(-4, 4);
                for (unsigned y = 0; y < h2; ++y)
                    for (unsigned x = 0; x < w2; ++x)
                        b.set(static_cast<int>(x), static_cast<int>(y), a.get(static_cast<int>(x) - sx, static_cast<int>(y) - sy));
                break;
            }
            default:  // stripes: many equal coefficients
                a = image_basic(w1, h1, mode), b = image_basic(w2, h2, mode);
                for (unsigned i = 0; i < w1 * h1; ++i) a.pixels[i] = i % w1 % 3;
                for (unsigned i = 0; i < w2 * h2; ++i) b.pixels[i] = i % w2 % 3;
        }
        const rect_range r1(pick(-5, 10), pick(-2, 26), pick(-5, 10), pick(-2, 22));
        const rect_range r2 = pick(0, 2) == 0 ? r1 : rect_range(pick(-5, 10), pick(-2, 26), pick(-5, 10), pick(-2, 22));
        const int n = pick(0, 7) == 0 ? pick(-2, 0) : pick(0, 12);
        rect_range ref_r2 = r2;
        std::string line;
        const double want = reference::correlation_search(a, b, r1, ref_r2, n, line);
        const search_run got = search(a, b, r1, r2, n);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.best), std::bit_cast<std::uint64_t>(want)) << "iteration " << iter;
        ASSERT_EQ(got.out, line) << "iteration " << iter;
        ASSERT_EQ(got.r2, ref_r2) << "iteration " << iter;
        found += want > 0 ? 1 : 0;
        wide += n >= 4 ? 1 : 0;
    }
    EXPECT_GT(found, 150);
    EXPECT_GT(wide, 200);
}

// Large enough for the search to share its rows between threads, and an area
// beyond 2^22 pixels whose means are summed the literal way.
TEST(Correlation, SearchAgreesOnLargeAreas) {
    std::mt19937 rng(5);
    struct large_case {
        unsigned w, h;
        rect_range r1, r2;
        int n;
    };
    for (const large_case& c : {large_case{128, 112, {30, 93, 20, 83}, {33, 96, 18, 81}, 16},
                                large_case{2051, 2050, {1, 2049, 0, 2048}, {1, 2049, 1, 2049}, 0}}) {
        const image_basic a = random_image(rng, c.w, c.h, INT_MIN / 2, INT_MAX / 2);
        image_basic b = random_image(rng, c.w, c.h, INT_MIN / 2, INT_MAX / 2);
        for (unsigned i = 0; i + c.w < c.w * c.h; i += 3) b.pixels[i + c.w] = a.pixels[i] / 2 + b.pixels[i] / 4;
        rect_range ref_r2 = c.r2;
        std::string line;
        const double want = reference::correlation_search(a, b, c.r1, ref_r2, c.n, line);
        ASSERT_GT(want, 0.0);
        const search_run got = search(a, b, c.r1, c.r2, c.n);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.best), std::bit_cast<std::uint64_t>(want));
        EXPECT_EQ(got.out, line);
        EXPECT_EQ(got.r2, ref_r2);
    }
}

// A smooth picture (noise blurred by 5 x 5 boxes, twice) with values from
// base to base + 255: one broad peak per match, as photographs give.
image_basic smooth_image(std::mt19937& rng, unsigned w, unsigned h, int base) {
    image_basic im = random_image(rng, w, h, 0, 255);
    for (int pass = 0; pass < 2; ++pass) {
        image_basic out(w, h, 1);
        for (int y = 0; y < static_cast<int>(h); ++y)
            for (int x = 0; x < static_cast<int>(w); ++x) {
                int sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        sum += im.get(std::clamp(x + dx, 0, static_cast<int>(w) - 1), std::clamp(y + dy, 0, static_cast<int>(h) - 1));
                out.set(x, y, sum / 25);
            }
        im = out;
    }
    for (int& p : im.pixels) p += base;
    return im;
}

// Copies r of a to b at (x, y), each value plus add.
void paste(const image_basic& a, const rect_range& r, image_basic& b, int x, int y, int add) {
    for (int j = r.y1; j <= r.y2; ++j)
        for (int i = r.x1; i <= r.x2; ++i) b.set(x + i - r.x1, y + j - r.y1, a.get(i, j) + add);
}

// The search at 1, 2 and 5 threads against the literal one, computed once.
void expect_literal_search(const image_basic& a, const image_basic& b, const rect_range& r1, const rect_range& r2,
                           int n) {
    rect_range ref_r2 = r2;
    std::string line;
    const double want = reference::correlation_search(a, b, r1, ref_r2, n, line);
    for (const unsigned threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        verdanta::set_thread_limit(threads);
        const search_run got = search(a, b, r1, r2, n);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.best), std::bit_cast<std::uint64_t>(want)) << got.best << " " << want;
        EXPECT_EQ(got.out, line);
        EXPECT_EQ(got.r2, ref_r2);
    }
    verdanta::set_thread_limit(0);
}

// Every area and radius of the benchmark's table, on scenes that the screen
// handles and ones that it leaves to the full search: a moved smooth copy
// (one clear best), two equal copies (a tie: the first tried wins), copies
// that differ by a constant (equal exact coefficients whose double values
// may differ in the last bit), noise (a weak best among many near it),
// values near the ends of the int range within 256 levels, 16-bit noise,
// and areas clipped at the pictures' edges.
TEST(Correlation, SearchAgreesOnEveryAreaAndRadiusOfTheTable) {
    std::mt19937 rng(32);
    int kind = 0;
    for (const int side : {16, 64, 128})
        for (const int n : {4, 16, 64}) {
            const int size = side + 2 * n + 6;
            const rect_range r1(n + 3, n + 2 + side, n + 3, n + 2 + side);
            SCOPED_TRACE(testing::Message() << side << " x " << side << ", radius " << n << ", scene " << kind % 6);
            image_basic a, b;
            switch (kind++ % 6) {
                case 0:  // a moved smooth copy with a little noise
                    a = smooth_image(rng, size, size, 0);
                    b = image_basic(size, size, 1);
                    for (int y = 0; y < size; ++y)
                        for (int x = 0; x < size; ++x)
                            b.set(x, y, std::clamp(a.get(x - n / 2, y + n / 3) + static_cast<int>(rng() % 5) - 2, 0, 255));
                    break;
                case 1:  // the template twice, at (-n, 2) and (3, 2) from r1
                    a = smooth_image(rng, size, size, 0), b = smooth_image(rng, size, size, 0);
                    paste(a, r1, b, r1.x1 + 3, r1.y1 + 2, 0);
                    paste(a, r1, b, r1.x1 - n, r1.y1 + 2, 0);
                    break;
                case 2:  // the template and the template plus 7 and plus 60 on one row
                    a = smooth_image(rng, size, size, 0), b = smooth_image(rng, size, size, 0);
                    for (int& p : a.pixels) p = p * 3 / 4;
                    paste(a, r1, b, r1.x1 - 1, r1.y1 - n / 2, 7);
                    paste(a, r1, b, r1.x1 + n / 2, r1.y1 - n / 2, 60);
                    paste(a, r1, b, r1.x1 + n, r1.y1 - n / 2, 0);
                    break;
                case 3:  // noise
                    a = random_image(rng, size, size), b = random_image(rng, size, size);
                    break;
                case 4:  // near the ends of the int range
                    a = smooth_image(rng, size, size, INT_MAX - 255), b = smooth_image(rng, size, size, INT_MIN);
                    break;
                default:  // 16-bit noise with a moved copy, clipped at the edges
                    a = random_image(rng, size, size, 0, 65535, 2), b = random_image(rng, size, size, 0, 65535, 2);
                    paste(a, r1, b, r1.x1 + 2, r1.y1 + 1, 0);
            }
            a.color_mode = b.color_mode = kind % 6 == 0 ? 2 : 1;
            expect_literal_search(a, b, r1, r1, n);
            // The same with the second area running off the picture's edge.
            if (n <= 16) expect_literal_search(a, b, r1, rect_range(r1.x1 + n + 3, r1.x2 + n + 3, r1.y1 - n - 2, r1.y2 - n - 2), n);
        }
}

// The screen's bound against the literal coefficient on pictures made to
// stress it: values near the ends of the int range, nearly flat areas of
// huge values (where the rounded means matter most), the largest area that
// the screen takes, sums that lose bits in double, and near-ties.
TEST(Correlation, ScreenBoundHoldsOnAdversarialPictures) {
    std::mt19937 rng(33);
    using verdanta::detail::axis_overlap;
    struct bound_case {
        const char* what;
        image_basic a, b;
    };
    std::vector<bound_case> cases;
    const auto noise = [&](unsigned w, unsigned h, int lo, int hi) { return random_image(rng, w, h, lo, hi); };
    cases.push_back({"near INT_MAX and INT_MIN", noise(40, 30, INT_MAX - 255, INT_MAX), noise(40, 30, INT_MIN, INT_MIN + 255)});
    cases.push_back({"near INT_MIN, both", noise(40, 30, INT_MIN, INT_MIN + 1), noise(40, 30, INT_MIN, INT_MIN + 3)});
    {
        image_basic a(37, 29, 2), b(37, 29, 2);
        for (int& p : a.pixels) p = INT_MAX - 200;
        for (int& p : b.pixels) p = INT_MIN + 17;
        a.pixels[5] -= 1, b.pixels[5] += 1, b.pixels[700] += 1;  // one or two pixels off a huge flat area
        cases.push_back({"nearly flat, huge", a, b});
    }
    {
        image_basic a = noise(362, 362, 1000000000, 1000000255);
        image_basic b = a;
        for (int& p : b.pixels) p = 2000000000 - (p - 1000000000) / 2 + static_cast<int>(rng() % 3);
        cases.push_back({"the largest area, anticorrelated", a, b});
    }
    {
        image_basic a(300, 300, 1), b(300, 300, 1);
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
            a.pixels[i] = (i * 7919) % 3 == 0 ? 255 : 0, b.pixels[i] = (i * 104729) % 5 == 0 ? 0 : 255;
        cases.push_back({"two levels, long sums", a, b});
    }
    {
        image_basic a = smooth_image(rng, 64, 64, 0), b = a;
        b.pixels[100] += 1;
        cases.push_back({"a copy off by one level at one pixel", a, b});
    }
    for (const bound_case& c : cases) {
        SCOPED_TRACE(c.what);
        const axis_overlap ox{0, static_cast<std::int64_t>(c.a.width) - 1, 0}, oy{0, static_cast<std::int64_t>(c.a.height) - 1, 0};
        const auto s = verdanta::detail::screened_coefficient(c.a, c.b, ox, oy);
        ASSERT_TRUE(s.has_value());
        rect_range r1(0, static_cast<int>(c.a.width) - 1, 0, static_cast<int>(c.a.height) - 1), r2 = r1;
        const double literal = reference::correlation(c.a, c.b, r1, r2);
        EXPECT_LE(s->first, literal) << literal << " screened within " << s->first << " .. " << s->second;
        EXPECT_LE(literal, s->second) << literal << " screened within " << s->first << " .. " << s->second;
        EXPECT_LT(s->second - s->first, 2e-5);  // a bound that still screens
    }
    // Flat areas, which give not a number, are not screened.
    const image_basic flat(9, 9, 1), some = noise(9, 9, 0, 9);
    EXPECT_FALSE(verdanta::detail::screened_coefficient(flat, some, {0, 8, 0}, {0, 8, 0}).has_value());
    EXPECT_FALSE(verdanta::detail::screened_coefficient(some, flat, {0, 8, 0}, {0, 8, 0}).has_value());
}

// The search over a rectangle of offsets against the literal loop over it:
// same coefficient, same offset, nothing printed, rectangles untouched.
TEST(Correlation, SearchAreaAgreesWithTheLiteralLoop) {
    std::mt19937 rng(34);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 150; ++iter) {
        const unsigned w = pick(1, 40), h = pick(1, 40);
        image_basic a = iter % 3 == 0 ? random_image(rng, w, h, 0, 3) : smooth_image(rng, w, h, 0);
        image_basic b = iter % 4 == 0 ? random_image(rng, w, h, -70000, 70000) : smooth_image(rng, w, h, 0);
        const rect_range r1(pick(-3, 20), pick(0, 40), pick(-3, 20), pick(0, 40)), r2(pick(-3, 20), pick(0, 40), pick(-3, 20), pick(0, 40));
        const rect_range offsets(pick(-30, 10), pick(-10, 30), pick(-30, 10), pick(-10, 30));
        double want = 0.0;
        point_2d want_at(-99, -99);
        for (int dy = offsets.y1; dy <= offsets.y2; ++dy)
            for (int dx = offsets.x1; dx <= offsets.x2; ++dx) {
                rect_range c1 = r1, c2 = r2;
                c2 += point_2d(dx, dy);
                const double c = reference::correlation(a, b, c1, c2);
                if (c > want) want = c, want_at = point_2d(dx, dy);
            }
        point_2d at(-99, -99);
        rect_range q1 = r1, q2 = r2;
        test_support::captured_streams io;
        const double got = a.correlation_search_area(b, q1, q2, offsets, at);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << "iteration " << iter;
        ASSERT_EQ(at.x, want_at.x) << "iteration " << iter;
        ASSERT_EQ(at.y, want_at.y) << "iteration " << iter;
        EXPECT_EQ(io.out() + io.err(), "");
        EXPECT_EQ(q1, r1);
        EXPECT_EQ(q2, r2);
    }
}

using verdanta::detail::search_way;

const char* name_of(search_way way) {
    switch (way) {
        case search_way::chosen: return "chosen";
        case search_way::every_place: return "every place";
        case search_way::screen_direct: return "screen, direct sums";
        case search_way::screen_transform: return "screen, transform";
    }
    return "?";
}

// The first best place over a rectangle of offsets, tried literally.
struct literal_best {
    double value = 0.0;
    int dx = 0, dy = 0;
};

literal_best literal_search(const image_basic& a, const image_basic& b, const rect_range& r1, const rect_range& r2,
                            const rect_range& offsets) {
    literal_best best;
    for (int dy = offsets.y1; dy <= offsets.y2; ++dy)
        for (int dx = offsets.x1; dx <= offsets.x2; ++dx) {
            rect_range c1 = r1, c2 = r2;
            c2 += point_2d(dx, dy);
            const double c = reference::correlation(a, b, c1, c2);
            if (c > best.value) best = {c, dx, dy};
        }
    return best;
}

// Each way forced, on scenes where it runs and ones where it cannot and
// the search takes the next way: the literal search's result bit for bit,
// and the way that ran as expected.
TEST(Correlation, EveryWayAgreesWithTheLiteralSearch) {
    std::mt19937 rng(35);
    struct way_case {
        const char* what;
        image_basic a, b;
        rect_range r1, r2, offsets;
        bool screened, transformed;  // whether the screen and the transform can run
    };
    std::vector<way_case> cases;
    {
        image_basic a = smooth_image(rng, 48, 48, 0), b(48, 48, 1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) b.set(x, y, std::clamp(a.get(x - 3, y + 2) + static_cast<int>(rng() % 5) - 2, 0, 255));
        cases.push_back({"a moved smooth copy", a, b, {14, 33, 14, 33}, {14, 33, 14, 33}, {-6, 6, -6, 6}, true, true});
        cases.push_back({"the second area off the edge", a, b, {14, 33, 14, 33}, {30, 49, -4, 15}, {-5, 7, -3, 4}, true, true});
        cases.push_back({"the first area off the edge, one row of offsets", a, b, {-5, 9, 40, 52}, {-5, 9, 40, 52}, {-4, 9, 0, 0}, true, true});
    }
    {
        image_basic a = smooth_image(rng, 40, 40, 0), b = smooth_image(rng, 40, 40, 0);
        paste(a, rect_range(12, 23, 12, 23), b, 15, 14, 0);
        paste(a, rect_range(12, 23, 12, 23), b, 9, 14, 0);
        cases.push_back({"two equal copies", a, b, {12, 23, 12, 23}, {12, 23, 12, 23}, {-5, 5, -5, 5}, true, true});
        for (unsigned i = 0; i < a.pixels.size(); ++i) a.pixels[i] = b.pixels[i] = static_cast<int>(i % 40 % 3);
        cases.push_back({"stripes of ties", a, b, {12, 23, 12, 23}, {12, 23, 12, 23}, {-5, 5, -5, 5}, true, true});
    }
    {
        // Values 0 and 255, shifted to -128 and 127: a 256 x 256 area's sums
        // could reach half the transform's prime, which it refuses.
        image_basic a(260, 258, 1), b(260, 258, 1);
        for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = rng() % 4 == 0 ? 255 : 0, b.pixels[i] = rng() % 4 == 0 ? 255 : 0;
        paste(a, rect_range(2, 257, 1, 256), b, 3, 1, 0);
        cases.push_back({"sums that could wrap", a, b, {2, 257, 1, 256}, {2, 257, 1, 256}, {-1, 1, -1, 1}, true, false});
    }
    {
        // 4201 places in a row: wider than any transform the search takes.
        image_basic a = random_image(rng, 4300, 3, 0, 255), b = random_image(rng, 4300, 3, 0, 255);
        cases.push_back({"more places than a transform holds", a, b, {2100, 2102, 0, 1}, {2100, 2102, 0, 1}, {-2100, 2100, 0, 1}, true, false});
    }
    cases.push_back({"values over more than 256 levels", random_image(rng, 30, 30, 0, 300), random_image(rng, 30, 30, 0, 300),
                     {8, 21, 8, 21}, {8, 21, 8, 21}, {-4, 4, -4, 4}, false, false});
    cases.push_back({"colour pictures", random_image(rng, 30, 30, 0, 255, 3), random_image(rng, 30, 30, 0, 255, 3),
                     {8, 21, 8, 21}, {8, 21, 8, 21}, {-4, 4, -4, 4}, false, false});
    for (const way_case& c : cases) {
        SCOPED_TRACE(c.what);
        const literal_best want = literal_search(c.a, c.b, c.r1, c.r2, c.offsets);
        const search_way screened = c.screened ? search_way::screen_direct : search_way::every_place;
        const struct {
            search_way asked, runs;
        } ways[] = {{search_way::every_place, search_way::every_place},
                    {search_way::screen_direct, screened},
                    {search_way::screen_transform, c.transformed ? search_way::screen_transform : screened}};
        for (const auto& way : ways) {
            SCOPED_TRACE(name_of(way.asked));
            search_way taken = search_way::chosen;
            const verdanta::detail::best_place got =
                verdanta::detail::search(c.a, c.b, c.r1, c.r2, c.offsets, way.asked, &taken);
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(want.value))
                << got.value << " " << want.value;
            if (want.value > 0.0) {
                EXPECT_EQ(got.dx, want.dx);
                EXPECT_EQ(got.dy, want.dy);
            }
            EXPECT_STREQ(name_of(taken), name_of(way.runs));
        }
    }
}

// The costs choose the transform where the direct sums would take many
// times longer, and the direct sums where the transform's fixed cost alone
// outweighs them; either way the result is the other way's, bit for bit.
TEST(Correlation, TheCostsChooseTheTransformWhereItPaysByFar) {
    std::mt19937 rng(36);
    const image_basic a = smooth_image(rng, 272, 272, 0);
    image_basic b(272, 272, 1);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 272; ++x) b.set(x, y, std::clamp(a.get(x - 3, y + 2) + static_cast<int>(rng() % 5) - 2, 0, 255));
    struct choice_case {
        rect_range r1;
        int n;
        search_way chosen, other;
    };
    for (const choice_case& c : {choice_case{{72, 199, 72, 199}, 64, search_way::screen_transform, search_way::screen_direct},
                                 choice_case{{130, 137, 130, 137}, 4, search_way::screen_direct, search_way::screen_transform}}) {
        SCOPED_TRACE(testing::Message() << c.r1.x2 - c.r1.x1 + 1 << " square, radius " << c.n);
        const rect_range offsets(-c.n, c.n, -c.n, c.n);
        search_way taken = search_way::every_place, other_taken = search_way::every_place;
        const verdanta::detail::best_place got = verdanta::detail::search(a, b, c.r1, c.r1, offsets, search_way::chosen, &taken);
        const verdanta::detail::best_place want = verdanta::detail::search(a, b, c.r1, c.r1, offsets, c.other, &other_taken);
        EXPECT_STREQ(name_of(taken), name_of(c.chosen));
        EXPECT_STREQ(name_of(other_taken), name_of(c.other));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(want.value));
        EXPECT_EQ(got.dx, want.dx);
        EXPECT_EQ(got.dy, want.dy);
        EXPECT_EQ(got.dx, 3);  // where the copy lies
        EXPECT_EQ(got.dy, -2);
    }
}

}  // namespace
