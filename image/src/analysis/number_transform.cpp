// The sums of products of an area with every place of a window, by a
// two-dimensional number-theoretic transform (analysis/number_transform.hpp).
//
// The area is cut into tiles; each tile's correlation with its part of the
// window is a product of two transforms, and the products of all tiles add
// up before one inverse transform, since the transform is linear. A
// transform of M points per axis holds the correlation of a tile of T
// values with S places when T + S - 1 <= M (no wanted sum wraps around), so
// small windows take many small tiles and large ones one large tile.
//
// Layout: a transform runs along the rows of a rows x columns array, a row
// at a time (the kernels' loops run along the row), then the array is
// transposed and the same runs along the other axis. The forward transform
// (decimation in frequency) leaves its outputs in bit-reversed order and the
// inverse (decimation in time) takes them so, which saves both reorderings:
// the product of two transforms is taken point by point in any order.
#include "analysis/number_transform.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/correlation_costs.hpp"
#include "core/basics.hpp"
#include "core/threads.hpp"

namespace verdanta::detail {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 p = transform_prime;
constexpr u32 generator = 31;  // a primitive root modulo p
constexpr int most_bits = 12;  // at most 4096 points along an axis
constexpr i64 most_points = i64{1} << 22;

u32 power(u64 base, u64 e) {
    u64 r = 1;
    for (base %= p; e != 0; e >>= 1, base = base * base % p)
        if (e & 1) r = r * base % p;
    return static_cast<u32>(r);
}

u32 shoup(u32 w) { return static_cast<u32>((u64{w} << 32) / p); }

// The powers of a root of unity of order 2^most_bits and of its inverse,
// with their Shoup quotients: the roots of any smaller order 2m are every
// (2^most_bits / 2m)-th of them.
struct unit_roots {
    std::vector<u32> forward, forward_shoup, inverse, inverse_shoup;

    unit_roots() {
        const std::size_t half = std::size_t{1} << (most_bits - 1);
        const u32 root = power(generator, (p - 1) >> most_bits), back = power(root, p - 2);
        u64 f = 1, b = 1;
        for (std::size_t j = 0; j < half; ++j, f = f * root % p, b = b * back % p) {
            forward.push_back(static_cast<u32>(f)), forward_shoup.push_back(shoup(static_cast<u32>(f)));
            inverse.push_back(static_cast<u32>(b)), inverse_shoup.push_back(shoup(static_cast<u32>(b)));
        }
    }
};

const unit_roots& roots() {
    static const unit_roots r;  // built once, read only after
    return r;
}

// The transform along the rows of an array of `rows` rows (row stride
// `stride`), over its first `columns` columns, leaving bit-reversed order.
// Rows from `filled` on are 0 on entry: a pair of rows that are both 0
// stays 0 and is skipped.
void forward_rows(u32* d, i64 stride, i64 rows, i64 filled, i64 columns) {
    const auto butterflies = kernels<number_transform_loops>().forward_pairs;
    const unit_roots& r = roots();
    for (i64 m = rows / 2; m >= 1; m /= 2) {
        const i64 step = (i64{1} << most_bits) / (2 * m), pairs = std::min(m, filled);
        for (i64 s = 0; s < rows; s += 2 * m)
            butterflies(d + s * stride, d + (s + m) * stride, pairs, stride, columns, r.forward.data(),
                        r.forward_shoup.data(), step);
        filled = pairs;  // each half now holds its first `pairs` rows
    }
}

// The inverse of forward_rows (times the number of rows), over the columns
// [c0, c1), taking bit-reversed order.
void back_rows(u32* d, i64 stride, i64 rows, i64 c0, i64 c1) {
    const auto butterflies = kernels<number_transform_loops>().back_pairs;
    const unit_roots& r = roots();
    for (i64 m = 1; m < rows; m *= 2) {
        const i64 step = (i64{1} << most_bits) / (2 * m);
        for (i64 s = 0; s < rows; s += 2 * m)
            butterflies(d + s * stride + c0, d + (s + m) * stride + c0, m, stride, c1 - c0, r.inverse.data(),
                        r.inverse_shoup.data(), step);
    }
}

// What a thread keeps between calls (costs::kept_values).
struct scratch {
    std::vector<u32> work, fa, fb, sums;

    void trim() {
        for (std::vector<u32>* v : {&work, &fa, &fb, &sums})
            if (v->capacity() > costs::kept_values) *v = std::vector<u32>();
    }
};

scratch& local_scratch() {
    thread_local scratch s;
    return s;
}

// How the area is cut: tiles of tw x th values, nx x ny of them, each with
// a transform of mx x my points.
struct plan {
    i64 tw, th, nx, ny, mx, my, cost;
};

// The butterflies of forward_rows, one per value of a pair of rows: the
// pairs of each stage that are not both empty.
i64 forward_work(i64 rows, i64 filled, i64 columns) {
    i64 work = 0;
    for (i64 m = rows / 2; m >= 1; m /= 2) {
        filled = std::min(m, filled);
        work += rows / (2 * m) * filled * columns;
    }
    return work;
}

// The work of a plan, in butterflies; a value transposed, filled in or
// multiplied counts as one too (measured: each takes about as long).
i64 plan_work(const plan& pl, i64 columns, i64 rows) {
    const i64 mx = pl.mx, my = pl.my, points = mx * my;
    const i64 bw = std::min(mx, pl.tw + columns - 1), bh = std::min(my, pl.th + rows - 1);
    const i64 area = forward_work(my, pl.th, pl.tw) + forward_work(mx, pl.tw, my) + 2 * pl.tw * my;
    const i64 window = forward_work(my, bh, bw) + forward_work(mx, bw, my) + 2 * bw * my;
    const i64 back = mx / 2 * std::countr_zero(static_cast<u64>(mx)) * my + columns * my +
                     my / 2 * std::countr_zero(static_cast<u64>(my)) * columns;
    return pl.nx * pl.ny * (area + window + points) + back;
}

// The cheapest cut: for each transform size, the largest tile that it holds.
std::optional<plan> cheapest(i64 w, i64 h, i64 columns, i64 rows) {
    std::optional<plan> best;
    for (i64 mx = std::bit_ceil(static_cast<u64>(columns)); mx <= (i64{1} << most_bits); mx *= 2) {
        const i64 tw = std::min(w, mx - columns + 1), nx = (w + tw - 1) / tw;
        for (i64 my = std::bit_ceil(static_cast<u64>(rows)); my <= (i64{1} << most_bits); my *= 2) {
            const i64 th = std::min(h, my - rows + 1), ny = (h + th - 1) / th;
            if (mx * my > most_points) break;
            plan pl{tw, th, nx, ny, mx, my, 0};
            pl.cost = plan_work(pl, columns, rows);
            if (!best || pl.cost < best->cost) best = pl;
            if (th == h) break;  // larger transforms only cost more
        }
        if (tw == w) break;
    }
    return best;
}

// An my x mx array whose values lie in its first `rows` rows and `columns`
// columns, along both axes, left in `to` transposed (mx x my).
void forward_both(std::vector<u32>& work, const plan& pl, i64 rows, i64 columns, std::vector<u32>& to) {
    forward_rows(work.data(), pl.mx, pl.my, rows, columns);
    to.resize(work.size());
    kernels<number_transform_loops>().transpose(work.data(), pl.mx, pl.my, columns, to.data(), pl.my);
    std::fill(to.begin() + columns * pl.my, to.end(), 0);
    forward_rows(to.data(), pl.my, pl.mx, columns, pl.my);
}

// The transform of one tile of the area, turned by half a turn within the
// tile (so that the product of transforms gives the correlation, not the
// convolution, shifted by the tile's size less one), its values taken from
// `values`.
void area_tile(const dot_window& win, const plan& pl, i64 tx, i64 ty, const std::array<u32, 256>& values,
               std::vector<u32>& work, std::vector<u32>& to) {
    const i64 x0 = tx * pl.tw, y0 = ty * pl.th;
    const i64 aw = std::min(pl.tw, win.w - x0), ah = std::min(pl.th, win.h - y0);
    work.resize(static_cast<std::size_t>(pl.mx * pl.my));
    for (i64 i = 0; i < pl.my; ++i) std::fill_n(work.data() + i * pl.mx, pl.tw, 0);
    for (i64 i = 0; i < ah; ++i) {
        const std::int16_t* row = win.a + (y0 + i) * win.a_stride + x0;
        u32* out = work.data() + (pl.th - 1 - i) * pl.mx + pl.tw - 1;
        for (i64 j = 0; j < aw; ++j) out[-j] = values[static_cast<std::size_t>(row[j] + 128)];
    }
    forward_both(work, pl, pl.th, pl.tw, to);
}

// The transform of the part of the window that one tile of the area meets.
void window_tile(const dot_window& win, const plan& pl, i64 tx, i64 ty, std::vector<u32>& work,
                 std::vector<u32>& to) {
    const i64 x0 = tx * pl.tw, y0 = ty * pl.th;
    const i64 bw = std::min(pl.mx, win.w + win.columns - 1 - x0), bh = std::min(pl.my, win.h + win.rows - 1 - y0);
    work.resize(static_cast<std::size_t>(pl.mx * pl.my));
    for (i64 i = 0; i < pl.my; ++i) {
        u32* out = work.data() + i * pl.mx;
        if (i >= bh) {
            std::fill_n(out, bw, 0);
            continue;
        }
        const std::int16_t* row = win.b + (y0 + i) * win.b_stride + x0;
        for (i64 j = 0; j < bw; ++j) out[j] = static_cast<u32>(row[j] < 0 ? row[j] + i64{p} : i64{row[j]});
    }
    forward_both(work, pl, bh, bw, to);
}

}  // namespace

i64 transform_work(i64 w, i64 h, i64 columns, i64 rows) {
    if (w < 1 || h < 1 || columns < 1 || rows < 1) return -1;
    const std::optional<plan> pl = cheapest(w, h, columns, rows);
    return pl ? pl->cost : -1;
}

bool transform_dots(const dot_window& win, std::vector<std::int32_t>& out, unsigned threads) {
    if (win.w < 1 || win.h < 1 || win.columns < 1 || win.rows < 1) return false;
    const std::optional<plan> found = cheapest(win.w, win.h, win.columns, win.rows);
    if (!found) return false;
    const plan pl = *found;
    // Every sum lies within sum |a| * 128; below p / 2 it is read back exactly.
    i64 absolute = 0;
    for (i64 i = 0; i < win.h; ++i)
        for (i64 j = 0; j < win.w; ++j) absolute += std::abs(i64{win.a[i * win.a_stride + j]});
    if (absolute * 128 >= static_cast<i64>(p / 2)) return false;

    const i64 points = pl.mx * pl.my, tiles = pl.nx * pl.ny;
    // The area's values times 2^32 / points: the Montgomery product takes
    // off the 2^32 and the inverse transform multiplies by points.
    const u32 scale = static_cast<u32>(power(2, 32) * u64{power(static_cast<u64>(points), p - 2)} % p);
    std::array<u32, 256> a_values;
    for (int v = -128; v < 128; ++v)
        a_values[static_cast<std::size_t>(v + 128)] = static_cast<u32>(static_cast<u64>(v < 0 ? v + static_cast<i64>(p) : v) * scale % p);

    const auto& loops = kernels<number_transform_loops>();
    // Threads take whole tiles, each with its own sum of products. One
    // tile's two transforms and the inverse's columns are shared only when
    // large (costs::split_points). What outlives a task is kept by the
    // calling thread: a pool thread may serve another call as soon as this
    // one's tasks are done.
    const bool split = tiles == 1 && threads > 1 && points >= costs::split_points;
    const unsigned workers = static_cast<unsigned>(std::clamp<i64>(
        tiles == 1 ? 1 : threads, 1, std::min(tiles, std::max<i64>(1, costs::most_sum_values / points))));
    const unsigned bands = split ? threads : 1;
    scratch& own = local_scratch();
    own.sums.assign(static_cast<std::size_t>(workers * points), 0);
    if (tiles == 1) {
        parallel_for(2, split ? 2 : 1, [&](std::size_t k) {
            scratch& mine = local_scratch();
            if (k == 0) area_tile(win, pl, 0, 0, a_values, mine.work, own.fa);
            else window_tile(win, pl, 0, 0, mine.work, own.fb);
            if (&mine != &own) mine.trim();
        });
        loops.multiply_add(own.sums.data(), own.fa.data(), own.fb.data(), points);
    }
    else {
        // Tiles are taken as they come: a thread that starts late takes fewer.
        std::atomic<i64> next{0};
        parallel_for(workers, workers, [&](std::size_t k) {
            scratch& mine = local_scratch();
            for (i64 tile; (tile = next.fetch_add(1)) < tiles;) {
                area_tile(win, pl, tile % pl.nx, tile / pl.nx, a_values, mine.work, mine.fa);
                window_tile(win, pl, tile % pl.nx, tile / pl.nx, mine.work, mine.fb);
                loops.multiply_add(own.sums.data() + k * points, mine.fa.data(), mine.fb.data(), points);
            }
            if (&mine != &own) mine.trim();
        });
    }
    u32* sum = own.sums.data();
    for (unsigned k = 1; k < workers; ++k)
        for (i64 i = 0; i < points; ++i) sum[i] = (sum[i] + sum[k * points + i]) % p;

    // Back along both axes; only the columns and rows of the wanted sums
    // after the first axis. The sum of place (sx, sy) is at
    // (tw - 1 + sx, th - 1 + sy).
    std::vector<u32>& natural = own.fa;
    natural.resize(static_cast<std::size_t>(points));
    const i64 x_from = pl.tw - 1, y_from = pl.th - 1;
    parallel_for(bands, bands, [&](std::size_t k) {
        const i64 c0 = pl.my * static_cast<i64>(k) / bands, c1 = pl.my * (static_cast<i64>(k) + 1) / bands;
        back_rows(sum, pl.my, pl.mx, c0, c1);
    });
    loops.transpose(sum + x_from * pl.my, pl.my, win.columns, pl.my, natural.data() + x_from, pl.mx);
    parallel_for(bands, bands, [&](std::size_t k) {
        const i64 c0 = x_from + win.columns * static_cast<i64>(k) / bands;
        const i64 c1 = x_from + win.columns * (static_cast<i64>(k) + 1) / bands;
        back_rows(natural.data(), pl.mx, pl.my, c0, c1);
    });
    out.resize(static_cast<std::size_t>(win.columns * win.rows));
    for (i64 sy = 0; sy < win.rows; ++sy)
        for (i64 sx = 0; sx < win.columns; ++sx) {
            const u32 v = natural[static_cast<std::size_t>((y_from + sy) * pl.mx + x_from + sx)];
            out[static_cast<std::size_t>(sy * win.columns + sx)] =
                static_cast<std::int32_t>(v > p / 2 ? static_cast<i64>(v) - static_cast<i64>(p) : static_cast<i64>(v));
        }
    own.trim();
    return true;
}

}  // namespace verdanta::detail
