// A plane of bits over a rectangle of positions, inside a frame of 0 bits:
// what tracing, labelling and the regions read their pictures through.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/basics.hpp"
#include "core/large_pages.hpp"

namespace verdanta::detail {

// One bit for each position x0..x1, y0..y1, inside a frame of 0 bits, so
// that every neighbour of those positions can be looked up without a bounds
// test. Dense enough to stay in the cache while traces wander over a large
// picture.
class bit_plane {
public:
    // A plane of 0 bits over x0..x1, y0..y1 (x0 <= x1, y0 <= y1); with
    // start::unspecified its bits are as they come, for a caller that
    // clears every row itself (clear_row). Throws std::bad_alloc when the
    // memory cannot be had.
    bit_plane(i64 x0, i64 x1, i64 y0, i64 y1, large_block::start contents = large_block::start::zeroed)
        : x0_(x0), x1_(x1), y0_(y0), y1_(y1), stride_((x1 - x0 + 3 + 63) / 64 * 64),
          words_(take_scratch(bytes((y1 - y0 + 3) * (stride_ / 64)), contents)) {}
    ~bit_plane() { give_back_scratch(words_); }
    bit_plane(bit_plane&&) noexcept = default;
    bit_plane& operator=(bit_plane&&) noexcept = default;

    // The positions covered, frame excluded.
    i64 x0() const { return x0_; }
    i64 x1() const { return x1_; }
    i64 y0() const { return y0_; }
    i64 y1() const { return y1_; }
    bool covers(i64 x, i64 y) const { return x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_; }
    // Whether (x, y) is covered or lies in the frame around.
    bool in_frame(i64 x, i64 y) const { return x >= x0_ - 1 && x <= x1_ + 1 && y >= y0_ - 1 && y <= y1_ + 1; }

    // The bit index of (x, y), which must be in the frame; the neighbour
    // (x + dx, y + dy) has index(x, y) + dx + dy * stride().
    i64 index(i64 x, i64 y) const { return (y - y0_ + 1) * stride_ + (x - x0_ + 1); }
    i64 stride() const { return stride_; }
    bool bit(i64 i) const { return bit(words(), i); }
    // Bit c of a row of words laid out like a plane's (or of the plane
    // itself, c an index).
    static bool bit(const std::uint64_t* w, i64 c) { return (w[c >> 6] >> (c & 63)) & 1u; }
    void assign(i64 i, bool on) {
        std::uint64_t& w = words()[i >> 6];
        w = (w & ~(std::uint64_t{1} << (i & 63))) | std::uint64_t{on} << (i & 63);
    }

    // The words of row y (in the frame); bit c of the row is position
    // x0 - 1 + c, and the row has row_words() words.
    const std::uint64_t* row(i64 y) const { return words() + (y - y0_ + 1) * (stride_ >> 6); }
    std::uint64_t* row(i64 y) { return words() + (y - y0_ + 1) * (stride_ >> 6); }
    i64 row_words() const { return stride_ >> 6; }
    // Word k of row y (in the frame) moved by one column: bit i tells
    // whether the left (right) neighbour of the row's column 64k + i is set,
    // 0 beyond the row's ends.
    std::uint64_t left_neighbours(i64 y, i64 k) const {
        const std::uint64_t* w = row(y);
        return w[k] << 1 | (k > 0 ? w[k - 1] >> 63 : 0);
    }
    std::uint64_t right_neighbours(i64 y, i64 k) const {
        const std::uint64_t* w = row(y);
        return w[k] >> 1 | (k + 1 < row_words() ? w[k + 1] << 63 : 0);
    }

    // Word k of row y (in the frame) where runs of 1 bits begin (the left
    // neighbour is 0) or end (the right neighbour is 0).
    std::uint64_t run_starts(i64 y, i64 k) const { return row(y)[k] & ~left_neighbours(y, k); }
    std::uint64_t run_ends(i64 y, i64 k) const { return row(y)[k] & ~right_neighbours(y, k); }

    // Sets every bit of row y (in the frame) to 0.
    void clear_row(i64 y) { std::fill(row(y), row(y) + row_words(), std::uint64_t{0}); }

    // Sets the bits of positions a..b of row y (covered, all 0 before) from
    // the values p[0 .. b - a]: mask64(q) gives the bits of q[0..63] at once,
    // keep(v) the bit of one value. Rows own their words, so different rows
    // may be filled on different threads.
    template <class Mask64, class Keep>
    void fill_row(i64 y, i64 a, i64 b, const int* p, Mask64 mask64, Keep keep) {
        fill_row_samples<sizeof(int)>(
            y, a, b, reinterpret_cast<const unsigned char*>(p),
            [&](const unsigned char* q) { return mask64(reinterpret_cast<const int*>(q)); },
            [&](const unsigned char* q) { return keep(*reinterpret_cast<const int*>(q)); });
    }
    // The same from samples of `bytes` bytes each, laid one after another
    // from p, at any alignment: mask64(q) gives the bits of the 64 samples
    // from q, keep(q) the bit of the sample at q.
    template <std::size_t bytes, class Mask64, class Keep>
    void fill_row_samples(i64 y, i64 a, i64 b, const unsigned char* p, Mask64 mask64, Keep keep) {
        std::uint64_t* w = row(y);
        const i64 first = a - x0_ + 1, count = b - a + 1;
        i64 j = 0;
        for (; j + 64 <= count; j += 64) {
            const std::uint64_t m = mask64(p + j * static_cast<i64>(bytes));
            const i64 c = first + j;
            w[c >> 6] |= m << (c & 63);
            if ((c & 63) != 0) w[(c >> 6) + 1] |= m >> (64 - (c & 63));
        }
        for (; j < count; ++j)
            if (keep(p + j * static_cast<i64>(bytes))) w[(first + j) >> 6] |= std::uint64_t{1} << ((first + j) & 63);
    }

    // Run ends. The first column c' >= c of a row of `words` words (a row of
    // a plane, or a scratch row laid out like one) whose bit is `on`;
    // words * 64 when there is none.
    static i64 next_bit(const std::uint64_t* w, i64 words, i64 c, bool on) {
        i64 k = c >> 6;
        if (k >= words) return words * 64;
        std::uint64_t word = (on ? w[k] : ~w[k]) & (~std::uint64_t{0} << (c & 63));
        while (word == 0) {
            if (++k >= words) return words * 64;
            word = on ? w[k] : ~w[k];
        }
        return k * 64 + std::countr_zero(word);
    }
    // Calls visit(first, last) for every run of 1 bits of row y, left to
    // right, as columns of the row (bit c is position x0() - 1 + c). The
    // frame's 0 bits close every run within the row.
    template <class Visit>
    void each_run(i64 y, Visit visit) const {
        const std::uint64_t* w = row(y);
        const i64 n = row_words();
        i64 first = -1;  // the start of a run that goes on past the word, or -1
        for (i64 k = 0; k < n; ++k) {
            const std::uint64_t here = w[k];
            if (here == 0) continue;  // holds no run's first or last bit
            std::uint64_t starts = run_starts(y, k), ends = run_ends(y, k);
            for (;;) {
                if (first < 0) {
                    if (starts == 0) break;
                    first = k * 64 + std::countr_zero(starts);
                    starts &= starts - 1;
                }
                if (ends == 0) break;  // the run goes on into the next word
                visit(first, k * 64 + std::countr_zero(ends));
                ends &= ends - 1;
                first = -1;
            }
        }
    }

private:
    static std::size_t bytes(i64 words) {
        if (static_cast<std::uint64_t>(words) > SIZE_MAX / sizeof(std::uint64_t)) throw std::bad_alloc();
        return static_cast<std::size_t>(words) * sizeof(std::uint64_t);
    }
    std::uint64_t* words() { return words_.as<std::uint64_t>(); }
    const std::uint64_t* words() const { return words_.as<std::uint64_t>(); }

    i64 x0_, x1_, y0_, y1_;
    i64 stride_;  // bits per row, a multiple of 64
    // A plane is built on every call: large ones on huge pages, kept for
    // the next call (take_scratch).
    large_block words_;
};

}  // namespace verdanta::detail
