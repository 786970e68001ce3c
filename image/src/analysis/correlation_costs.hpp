// What the correlation search's choices cost: every tuned number of the
// search and its transform, in one place. Each way the search can take
// gives the same exact result, so these numbers change the time only,
// never a result; the tests force every way and compare it with the
// literal search.
//
// Prices are counted in direct multiply-adds: one 16-bit product added by
// the `dots` kernel (correlation_loops.hpp) over long rows. Measured on a
// 2-CPU AMD EPYC VM, one thread unless said, on the smooth scene of
// bench_analysis; the figures are in docs/performance.md.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/accel.hpp"
#include "core/threads.hpp"

namespace verdanta::detail::costs {

// A unit of the transform's work (number_transform.hpp, transform_work: one
// butterfly, or one value filled in, multiplied or transposed), in direct
// multiply-adds at `level`. The two are widened differently: the
// transform's loops are written by hand for 16 lanes at avx512 only.
// Measured as the time of a transform over its work against the time of
// the direct sums over theirs, for 25 sizes of area (16 to 256 a side) and
// radius (4 to 64): 10-16 at avx512, 17-36 at avx2 and the baseline.
inline std::int64_t transform_unit(cpu_level level) { return level == cpu_level::avx512 ? 13 : 30; }

// What a transform call costs besides its work (the roots, the scratch,
// the window's copy, the read-back), measured beside the unit price when
// that was still taken as 16 at every level.
constexpr std::int64_t transform_call = 440000;

// The direct sums of a row of w values cost as much as w + 24 multiply-adds
// over long rows: each row's loop has steps of its own (loads of the
// places, the tail's mask). Measured as the time per multiply-add of the
// direct sums against the row's length: about 1 + 24 / w. Without it no
// choice of the bench table changes, but areas 4 wide keep the direct sums
// where the transform takes 0.4x their time (4 x 128, radius 64: 0.89 ms
// against 0.36 ms at avx512).
constexpr std::int64_t direct_row_steps = 24;

// The transform's price for `work` units of transform work.
inline std::int64_t transform_price(std::int64_t work) {
    return work * transform_unit(active_cpu_level()) + transform_call;
}

// Whether the sums of products of columns x rows places of a w x h area
// cost less from a transform of `work` units (-1: none fits) than from the
// direct kernel, place by place.
inline bool transform_pays(std::int64_t work, std::int64_t w, std::int64_t h, std::int64_t columns,
                           std::int64_t rows) {
    return work >= 0 && transform_price(work) < (w + direct_row_steps) * h * columns * rows;
}

// The threads for a transform of that price: one below about 100 us of
// work (2^23 multiply-adds), where waking a second thread for the tiles
// costs more than it saves (a round of the thread pool takes about 21 us
// on the VM).
constexpr std::int64_t transform_second_thread = std::int64_t{1} << 23;
inline unsigned transform_threads(std::int64_t price) {
    return price >= transform_second_thread ? thread_limit() : 1;
}

// A transform of a single tile shares its two forward transforms and the
// inverse's columns between threads only from 2^18 points (512 x 512):
// below it, waking a thread and moving the values between caches cost
// more than they save.
constexpr std::int64_t split_points = std::int64_t{1} << 18;

// Each thread that takes tiles keeps a whole transform of sums: together at
// most 2^24 values (64 MiB), whatever the thread limit. A bound on memory,
// not on time.
constexpr std::int64_t most_sum_values = std::int64_t{1} << 24;

// A thread keeps its transform buffers for the next call up to 2^20 values
// (4 MiB) each, since fresh pages cost more than the transform on them;
// larger ones are given back.
constexpr std::size_t kept_values = std::size_t{1} << 20;

// The screen's work per place, in the steps that threads_for counts: its
// sums of products, w * h steps, unless a transform gave them, and then
// about 64 (the sliding sums and the bound): counted, not timed.
inline std::int64_t screen_place_steps(bool tabled, std::int64_t w, std::int64_t h) { return tabled ? 64 : w * h; }

// The literal coefficient's steps per pixel (two subtractions, three
// products, three additions): counted, not timed.
constexpr std::int64_t literal_pixel_steps = 8;

// When more places than this stay in question after the screen, the
// search tries every place instead: the lanes of the full search compute a
// place in 1/9 to 1/2 of the time that its literal coefficient alone takes
// (measured on stripes whose places tie exactly, one in six in question,
// at avx512: 16 x 16 radius 64 to 128 x 128 radius 8). Without the limit
// the first took 1.28 ms instead of 1.07; with it the second takes 3.1 ms
// where the open places alone would take 1.1.
inline std::size_t most_open(std::size_t places) { return std::max<std::size_t>(16, places / 8); }

}  // namespace verdanta::detail::costs
