// Analysis on views: the caller's samples of every type, at any row stride,
// against a plain flood fill in the view's own scan order and against
// OpenCV; image_basic's view against image_basic's own operations.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/trace_loops.hpp"
#include "core/accel.hpp"
#include "image/analysis/grid.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/image_view.hpp"
#include "verdanta/view_analysis.hpp"

namespace {

using verdanta::image_view;
using verdanta::sample_type;
using verdanta::writable_image_view;
using i64 = std::int64_t;

// The plain reading: values row by row (row 0 first); each bright position
// not yet labelled starts a new label that a flood fill spreads.
int flood_fill(const std::vector<int>& values, i64 w, i64 h, int threshold, int connectivity, std::vector<int>& label) {
    // Three states share this one array: 0 is dim, -1 is bright and still unlabelled, and 1
    // upwards is a finished label. Labels count from 1, so neither marker can clash with one.
    label.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) label[i] = values[i] >= threshold ? -1 : 0;
    int count = 0;
    std::vector<std::pair<i64, i64>> todo;
    for (i64 y = 0; y < h; ++y)
        for (i64 x = 0; x < w; ++x) {
            if (label[x + y * w] != -1) continue;
            label[x + y * w] = ++count;
            todo.emplace_back(x, y);
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        // With connectivity 4 a step that moves in both directions is a diagonal
                        // and is skipped. The step (0, 0) passes here, but drops out below because
                        // the position itself already has its label.
                        if (connectivity == 4 && dx != 0 && dy != 0) continue;
                        const i64 qx = px + dx, qy = py + dy;
                        // The bounds come first in the condition, so the label is read only for a
                        // position inside the picture. Without them qx = -1 would read the end of
                        // the row before.
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h || label[qx + qy * w] != -1) continue;
                        label[qx + qy * w] = count;
                        todo.emplace_back(qx, qy);
                    }
            }
        }
    return count;
}

// Samples of one type laid out in a buffer with a chosen row stride: the
// gap after each row's bytes (odd gaps put 16-bit and int rows off their
// alignment), and whether row 0 lies last in memory (a negative stride).
struct laid_out {
    // The view is built on a pointer into this buffer, so the buffer has to outlive it. Moving a
    // vector keeps its buffer, while a copy of the vector lies at another address that the view
    // does not know.
    std::vector<unsigned char> memory;
    image_view view;
};

// Writes values, given row 0 first, so that the view shows value x + y * w at (x, y) whichever way
// the rows run in memory. The caller passes w * h values that the type can hold, since they are
// narrowed by a plain cast, and h of at least 1, since h - 1 is unsigned.
laid_out lay_out(const std::vector<int>& values, std::uint32_t w, std::uint32_t h, sample_type type, int gap,
                 bool upward, int offset) {
    // The gap counts bytes, not samples: 130 samples of 16 bits with a gap of 5 make rows of 265
    // bytes, so every second row starts at an odd distance from the first.
    const std::size_t bytes = verdanta::sample_bytes(type), row = w * bytes + static_cast<std::size_t>(gap);
    laid_out l;
    // The filler is not zero on purpose of the check: a byte kernel that strays into a gap reads
    // 165, which is bright at threshold 1 and would show up as a wrong label.
    l.memory.assign(static_cast<std::size_t>(offset) + row * h + 1, 0xA5);  // padding that is no sample
    // Row 0 is the lowest in memory when upward, else the highest. With 37 rows of 133 bytes it
    // then starts 36 * 133 = 4788 bytes after the offset, and the negative stride walks back to
    // the offset at row 36.
    unsigned char* first = l.memory.data() + offset + (upward ? std::size_t{0} : row * (h - 1));
    const std::ptrdiff_t stride = upward ? static_cast<std::ptrdiff_t>(row) : -static_cast<std::ptrdiff_t>(row);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The two offsets are added to the pointer one after the other. y * stride is signed
            // and may be negative, while x * bytes is unsigned; summing them first would turn a
            // negative row offset into a huge unsigned one.
            unsigned char* p = first + y * stride + x * bytes;
            const int v = values[x + std::size_t{y} * w];
            if (type == sample_type::u8) *p = static_cast<unsigned char>(v);
            if (type == sample_type::u16) {
                const auto s = static_cast<std::uint16_t>(v);
                // Copied by bytes because p may be off the alignment of a 16-bit type, where a
                // store through a typed pointer is undefined.
                std::memcpy(p, &s, 2);
            }
            if (type == sample_type::i32) std::memcpy(p, &v, 4);
        }
    l.view = image_view(first, w, h, stride, type, 1);
    return l;
}

// Values that a type holds: near the threshold, at the type's ends.
int pick_value(std::mt19937& rng, sample_type type, int threshold, double density) {
    // The threshold must lie above the type's lowest value, or no dim value exists, and far enough
    // below INT_MAX that adding 2 does not overflow.
    std::uniform_real_distribution<double> u(0, 1);
    const bool bright = u(rng) < density;
    const int top = type == sample_type::u8 ? 255 : type == sample_type::u16 ? 65535 : INT_MAX;
    const int bottom = type == sample_type::i32 ? INT_MIN : 0;
    std::uniform_int_distribution<int> coin(0, 2);
    // A third of the bright values are the type's largest; the others are the threshold plus 0, 1
    // or 2, cut off at the top. At threshold 65535 for 16 bits every bright value is therefore
    // 65535.
    if (bright) return coin(rng) == 0 ? top : std::min(top, threshold + coin(rng));
    // The comparison yields 0 or 1 and switches the spread off close to the bottom. Threshold 200
    // gives 199, 198 or 197 besides 0; threshold 1 gives only 0, where a spread would reach -2 and
    // wrap in an unsigned sample.
    return coin(rng) == 0 ? bottom : threshold - 1 - coin(rng) * (threshold > bottom + 2);
}

TEST(ViewComponents, AgreeWithAFloodFillForEverySampleTypeAndStride) {
    std::mt19937 rng(36);
    struct layout {
        int gap;
        bool upward;
        int offset;
    };
    const layout layouts[] = {{0, true, 0}, {0, false, 0}, {5, true, 1}, {3, false, 3}, {64, true, 2}};
    // Threshold 200 lies above 127, where a signed byte comparison would go wrong, 300 does not
    // fit a byte, and 65535 leaves a single bright value. At -5 zero itself is bright.
    const std::pair<sample_type, int> types[] = {
        {sample_type::u8, 1}, {sample_type::u8, 200}, {sample_type::u16, 300}, {sample_type::u16, 65535},
        {sample_type::i32, 1}, {sample_type::i32, -5}};
    int cases = 0;
    for (const auto& [type, threshold] : types)
        for (const layout& l : layouts)
            for (const double density : {0.3, 0.5, 0.7})
                for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1, 1}, {130, 37}, {1, 50}, {67, 1},
                                           {200, 140}}) {
                    std::vector<int> values(std::size_t{w} * h);
                    for (int& v : values) v = pick_value(rng, type, threshold, density);
                    const laid_out source = lay_out(values, w, h, type, l.gap, l.upward, l.offset);
                    for (const int connectivity : {4, 8}) {
                        SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)) + ", threshold " +
                                     std::to_string(threshold) + ", gap " + std::to_string(l.gap) +
                                     (l.upward ? " up" : " down") + ", " + std::to_string(w) + " x " +
                                     std::to_string(h) + ", connectivity " + std::to_string(connectivity));
                        std::vector<int> want;
                        const int count = flood_fill(values, w, h, threshold, connectivity, want);
                        // The labels into memory laid out the other way round.
                        std::vector<int> got(std::size_t{w} * h + w, -7);
                        // The buffer has one row more than the labels need: the flipped view skips
                        // the first w entries, the plain one leaves the last w. The filler -7 is
                        // no value that the flood fill gives, so a position left unwritten fails
                        // the comparison.
                        const writable_image_view labels =
                            l.upward ? writable_image_view(reinterpret_cast<unsigned char*>(got.data() + w), w, h,
                                                           static_cast<std::ptrdiff_t>(w) * 4, sample_type::i32)
                                           .flipped()
                                     : verdanta::view_of(got.data(), w, h);
                        ASSERT_EQ(verdanta::connected_components(source.view, labels, threshold, connectivity), count);
                        // Both sides are compared in the view's coordinates, through sample, so
                        // the row order of the label memory drops out.
                        for (std::uint32_t y = 0; y < h; ++y)
                            for (std::uint32_t x = 0; x < w; ++x)
                                ASSERT_EQ(labels.sample(x, y), want[x + std::size_t{y} * w]) << x << ", " << y;
                        ++cases;
                    }
                }
    // The product of types, layouts, densities, sizes and connectivities, 900 in all. It has to
    // change with the tables, and it catches a loop that silently runs over fewer cases.
    EXPECT_EQ(cases, 6 * 5 * 3 * 5 * 2);
}

// Large enough for the bands of several threads: the parts that meet
// across bands joined, the numbering still the scan's.
TEST(ViewComponents, EqualOpenCvsUpToRenumberingAndTheScanOrderExactly) {
    std::mt19937 rng(7);
    const int w = 700, h = 900;
    cv::Mat a(h, w, CV_8U);
    std::bernoulli_distribution bright(0.55);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a.at<std::uint8_t>(y, x) = bright(rng) ? 255 : 0;
    for (const int connectivity : {4, 8}) {
        cv::Mat theirs;
        // OpenCV counts the background as a label of its own, hence the 1 taken off. It treats any
        // non-zero pixel as foreground; with pixels of only 0 and 255 that is the same set as
        // threshold 128 below.
        const int n = cv::connectedComponents(a, theirs, connectivity, CV_32S) - 1;
        std::vector<int> ours(std::size_t{w} * h);
        const int count = verdanta::connected_components(verdanta::view_of(a.ptr<const std::uint8_t>(), w, h),
                                                         verdanta::view_of(ours.data(), w, h), 128, connectivity);
        ASSERT_EQ(count, n);
        // One to one, and in the scan order: each new label met is the next.
        std::map<int, int> to_theirs;
        // The smallest label not met so far. Meeting 1, 1, 2, 1, 3 passes; meeting 3 straight
        // after 1 fails, because next is then 2.
        int next = 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int l = ours[std::size_t(y) * w + x], t = theirs.at<int>(y, x);
                ASSERT_EQ(l == 0, t == 0);
                if (l == 0) continue;
                if (l == next) ++next;
                ASSERT_LT(l, next);
                // emplace keeps the first partner of a label, so a later pixel with another
                // partner fails. That alone would let two of our labels share one of OpenCV's; the
                // equal counts above rule it out.
                const auto [it, fresh] = to_theirs.emplace(l, t);
                ASSERT_EQ(it->second, t);
            }
        EXPECT_EQ(next - 1, count);
    }
}

// image_basic's view is its own rows, bottom first: the views' door gives
// image_basic's labels exactly.
TEST(ViewComponents, TheViewOfAnImageGivesItsOwnNumbering) {
    grid::picker pick{std::mt19937(3)};
    for (int iter = 0; iter < 20; ++iter) {
        image_basic src(static_cast<unsigned>(pick(1, 90)), static_cast<unsigned>(pick(1, 90)), 1);
        for (int& v : src.pixels) v = pick(-3, 3);
        for (const int connectivity : {4, 8}) {
            image_basic mine(src.width, src.height, 1), theirs(src.width, src.height, 1);
            // The rectangle's ends are inclusive, so the whole image runs to width - 1 and height
            // - 1. Sizes start at 1, which keeps both from falling below 0.
            const int want = theirs.connected_components(
                src, rect_range(0, static_cast<int>(src.width) - 1, 0, static_cast<int>(src.height) - 1), 1, connectivity);
            EXPECT_EQ(verdanta::connected_components(verdanta::view_of(src), verdanta::view_of(mine), 1, connectivity),
                      want);
            EXPECT_EQ(mine.pixels, theirs.pixels);
        }
    }
}

// Border scans and single traces on a view give image_basic's marks when
// the view's rows are the image's rows, whatever the sample type and
// layout: the same rule, read through the samples where they lie.
TEST(ViewBorders, EqualImageBasicsForEverySampleTypeAndStride) {
    std::mt19937 rng(41);
    struct layout {
        int gap;
        bool upward;
        int offset;
    };
    const layout layouts[] = {{0, true, 0}, {0, false, 0}, {3, true, 1}, {5, false, 2}};
    for (const sample_type type : {sample_type::u8, sample_type::u16, sample_type::i32})
        for (const layout& l : layouts)
            for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{70, 45}, {1, 9}, {130, 2}}) {
                // Int samples use the 16-bit top as well. When the threshold equals top, the
                // bright value below is cut back to the threshold itself, the least value that
                // still counts as bright.
                const int top = type == sample_type::u8 ? 255 : 65535;
                for (const int threshold : {1, 128, top}) {
                    SCOPED_TRACE("type " + std::to_string(static_cast<int>(type)) + ", gap " + std::to_string(l.gap) +
                                 (l.upward ? " up" : " down") + ", " + std::to_string(w) + " x " + std::to_string(h) +
                                 ", threshold " + std::to_string(threshold));
                    image_basic src(w, h, 1);
                    std::bernoulli_distribution bright(0.5);
                    for (int& v : src.pixels) v = bright(rng) ? std::min(top, threshold + 1) : threshold - 1;
                    // The image's pixels already lie in the order that lay_out expects, so row y
                    // of the view is row y of the image, and both operations can be given the same
                    // coordinates.
                    const laid_out source =
                        lay_out(std::vector<int>(src.pixels.begin(), src.pixels.end()), w, h, type, l.gap, l.upward, l.offset);
                    const rect_range whole(0, static_cast<int>(w) - 1, 0, static_cast<int>(h) - 1);
                    image_basic want(w, h, 1), got(w, h, 1);
                    const int count = want.border(src, whole, threshold, 0);
                    EXPECT_EQ(verdanta::border(source.view, verdanta::view_of(got), threshold), count);
                    ASSERT_EQ(got.pixels, want.pixels);
                    // Starts fall on dim and bright positions alike, and codes run over 0 to 7 for
                    // both tracers, including some that border_trace4 does not accept as a
                    // direction. The view has to agree there too.
                    for (int k = 0; k < 6; ++k) {
                        const auto x = std::uniform_int_distribution<std::uint32_t>(0, w - 1)(rng);
                        const auto y = std::uniform_int_distribution<std::uint32_t>(0, h - 1)(rng);
                        const int code = std::uniform_int_distribution<int>(0, 7)(rng);
                        // Fresh outputs for every start: marks left by an earlier trace could
                        // change what a later one counts.
                        image_basic want8(w, h, 1), got8(w, h, 1), want4(w, h, 1), got4(w, h, 1);
                        const point_2d at(static_cast<int>(x), static_cast<int>(y));
                        EXPECT_EQ(verdanta::border_trace8(source.view, verdanta::view_of(got8), x, y, threshold, 9, code),
                                  want8.border_trace8(src, whole, at, threshold, 9, code));
                        EXPECT_EQ(got8.pixels, want8.pixels);
                        EXPECT_EQ(verdanta::border_trace4(source.view, verdanta::view_of(got4), x, y, threshold, 9, code),
                                  want4.border_trace4(src, whole, at, threshold, 9, code));
                        EXPECT_EQ(got4.pixels, want4.pixels);
                    }
                }
            }
}

TEST(ViewBorders, RefuseAColourSourceAndOtherMarks) {
    // The same 36 bytes serve both refusals, as 4 x 3 pixels of three channels and as 12 x 3 of
    // one.
    std::vector<std::uint8_t> colour(36, 1);
    std::vector<int> marks(12, 9);
    test_support::captured_streams io;
    EXPECT_EQ(verdanta::border(verdanta::view_of(colour.data(), 4, 3, 3), verdanta::view_of(marks.data(), 4, 3), 1), -1);
    EXPECT_EQ(verdanta::border_trace8(verdanta::view_of(colour.data(), 12, 3), verdanta::view_of(marks.data(), 4, 3), 0,
                                      0, 1, 255, 1),
              -1);
    // One capture spans both calls, so this also fixes the order of the messages and that nothing
    // else was printed.
    EXPECT_EQ(io.err(),
              "[image_basic::border] a colour view cannot be thresholded: pass one channel or a grey picture\n"
              "[image_basic::border_trace8] marks of 4 x 3 for a source of 12 x 3: the sizes must be equal\n");
    EXPECT_EQ(marks, std::vector<int>(12, 9));
}

TEST(ViewComponents, RefusesWhatItCannotLabel) {
    std::vector<std::uint8_t> grey(12, 1), colour(36, 1);
    // One int more than 4 x 3 needs: the misaligned view below starts a byte in and spans 48
    // bytes, which would run past the end of 12 ints.
    std::vector<int> labels(13, 9);
    const image_view source = verdanta::view_of(grey.data(), 4, 3);
    struct refusal {
        std::string name;
        image_view source;
        writable_image_view labels;
        int connectivity;
        std::string line;
    };
    const std::string op = "[image_basic::connected_components] ";
    const std::vector<refusal> cases = {
        {"colour", verdanta::view_of(colour.data(), 4, 3, 3), verdanta::view_of(labels.data(), 4, 3), 8,
         op + "a colour view cannot be thresholded: pass one channel or a grey picture"},
        {"connectivity", source, verdanta::view_of(labels.data(), 4, 3), 6, op + "connectivity 6 is neither 4 nor 8"},
        {"8-bit labels", source, verdanta::view_of(reinterpret_cast<std::uint8_t*>(labels.data()), 4, 3), 8,
         op + "labels go into a view of 1 channel of int samples, aligned to 4 bytes"},
        {"labels off their alignment", source,
         writable_image_view(reinterpret_cast<unsigned char*>(labels.data()) + 1, 4, 3, 16, sample_type::i32), 8,
         op + "labels go into a view of 1 channel of int samples, aligned to 4 bytes"},
        {"another size", source, verdanta::view_of(labels.data(), 3, 4), 8,
         op + "labels of 3 x 4 for a source of 4 x 3: the sizes must be equal"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Constructed anew for each case, so the text compared below belongs to this refusal
        // alone.
        test_support::captured_streams io;
        EXPECT_EQ(verdanta::connected_components(c.source, c.labels, 1, c.connectivity), -1);
        EXPECT_EQ(io.err(), c.line + "\n");
        EXPECT_EQ(labels, std::vector<int>(13, 9));  // nothing written
    }
}

// The 8- and 16-bit threshold kernels at every level this processor runs,
// against the plain comparison: thresholds at the types' ends, samples off
// every alignment.
TEST(ViewComponents, SampleKernelsAgreeWithThePlainComparisonAtEveryLevel) {
    using namespace verdanta::detail;
    std::mt19937 rng(16);
    for (const cpu_level level : {cpu_level::baseline, cpu_level::avx2, cpu_level::avx512}) {
        const trace_loops* loops = kernels_at<trace_loops>(level);
        // A level may have kernels in the build and still be beyond this processor, where calling
        // them would hit instructions it cannot run.
        if (!loops || level > widest_cpu_level()) continue;
        SCOPED_TRACE(cpu_level_name(level));
        for (const bool wide : {false, true})
            for (const int t : {1, 2, 127, 128, 129, 255, 256, 32767, 32768, 65535}) {
                // No 8-bit sample reaches a threshold above 255, and t and t - 1 would no longer
                // fit the byte they are stored in.
                if (!wide && t > 255) continue;
                const int top = wide ? 65535 : 255;
                const int picks[] = {t, t - 1, t + 1 > top ? top : t + 1, 0, top, 1};
                for (int offset = 0; offset < 3; ++offset) {
                    // Room for 64 samples of two bytes at the largest offset, 2, with one byte to
                    // spare.
                    std::vector<unsigned char> bytes(2 * 64 + 3);
                    std::uint64_t want = 0;
                    for (int k = 0; k < 64; ++k) {
                        const int v = picks[std::uniform_int_distribution<int>(0, 5)(rng)];
                        unsigned char* p = bytes.data() + offset + k * (wide ? 2 : 1);
                        if (wide) {
                            const auto s = static_cast<std::uint16_t>(v);
                            std::memcpy(p, &s, 2);
                        } else {
                            *p = static_cast<unsigned char>(v);
                        }
                        // Bit k stands for sample k, lowest bit first: samples 127, 128, 0, 255 at
                        // threshold 128 set bits 1 and 3.
                        want |= std::uint64_t{v >= t} << k;
                    }
                    const unsigned char* p = bytes.data() + offset;
                    EXPECT_EQ(wide ? loops->at_least64_u16(p, t) : loops->at_least64_u8(p, t), want)
                        << "threshold " << t << (wide ? " 16-bit" : " 8-bit");
                }
            }
    }
}

}  // namespace
