// The loops of files/png_filters.hpp. Sub, average and Paeth carry each
// byte into the one `step` bytes on, so they are written once per pixel size
// (a template on STEP) for the compiler to keep the carried bytes in
// registers; up and cost are plain loops that it widens.
#include "files/png_filters.hpp"

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

using u8 = unsigned char;

// Paeth's predictor: of a, b and c, the one nearest to a + b - c, ties going
// to a, then b.
inline u8 paeth(int a, int b, int c) {
    const int p = b - c, q = a - c;
    const int pa = p < 0 ? -p : p, pb = q < 0 ? -q : q, pc = p + q < 0 ? -(p + q) : p + q;
    return static_cast<u8>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

template <unsigned STEP>
void undo_sub_at(u8* row, std::size_t n) {
    for (std::size_t i = STEP; i < n; ++i) row[i] = static_cast<u8>(row[i] + row[i - STEP]);
}

template <unsigned STEP>
void undo_average_at(u8* row, const u8* prev, std::size_t n) {
    for (std::size_t i = 0; i < STEP && i < n; ++i) row[i] = static_cast<u8>(row[i] + (prev[i] >> 1));
    for (std::size_t i = STEP; i < n; ++i) row[i] = static_cast<u8>(row[i] + ((row[i - STEP] + prev[i]) >> 1));
}

template <unsigned STEP>
void undo_paeth_at(u8* row, const u8* prev, std::size_t n) {
    for (std::size_t i = 0; i < STEP && i < n; ++i) row[i] = static_cast<u8>(row[i] + prev[i]);
    for (std::size_t i = STEP; i < n; ++i)
        row[i] = static_cast<u8>(row[i] + paeth(row[i - STEP], prev[i], prev[i - STEP]));
}

template <unsigned S>
struct step_of {
    static constexpr unsigned value = S;
};

// Calls f with the pixel size as a constant: PNG's 1, 2, 3, 4, 6 or 8 bytes.
template <class F>
void by_step(unsigned step, F f) {
    switch (step) {
    case 1: return f(step_of<1>{});
    case 2: return f(step_of<2>{});
    case 3: return f(step_of<3>{});
    case 4: return f(step_of<4>{});
    case 6: return f(step_of<6>{});
    default: return f(step_of<8>{});
    }
}

void undo_none(u8*, const u8*, std::size_t, unsigned) {}
void undo_sub(u8* row, const u8*, std::size_t n, unsigned step) {
    by_step(step, [&](auto s) { undo_sub_at<s.value>(row, n); });
}
void undo_up(u8* row, const u8* prev, std::size_t n, unsigned) {
    for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<u8>(row[i] + prev[i]);
}
void undo_average(u8* row, const u8* prev, std::size_t n, unsigned step) {
    by_step(step, [&](auto s) { undo_average_at<s.value>(row, prev, n); });
}
void undo_paeth(u8* row, const u8* prev, std::size_t n, unsigned step) {
    by_step(step, [&](auto s) { undo_paeth_at<s.value>(row, prev, n); });
}


// Filtering reads only the given rows, so every byte is independent.
void apply_none(const u8* row, const u8*, std::size_t n, unsigned, u8* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = row[i];
}
void apply_sub(const u8* row, const u8*, std::size_t n, unsigned step, u8* out) {
    for (std::size_t i = 0; i < step && i < n; ++i) out[i] = row[i];
    for (std::size_t i = step; i < n; ++i) out[i] = static_cast<u8>(row[i] - row[i - step]);
}
void apply_up(const u8* row, const u8* prev, std::size_t n, unsigned, u8* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<u8>(row[i] - prev[i]);
}
void apply_average(const u8* row, const u8* prev, std::size_t n, unsigned step, u8* out) {
    for (std::size_t i = 0; i < step && i < n; ++i) out[i] = static_cast<u8>(row[i] - (prev[i] >> 1));
    for (std::size_t i = step; i < n; ++i) out[i] = static_cast<u8>(row[i] - ((row[i - step] + prev[i]) >> 1));
}
void apply_paeth(const u8* row, const u8* prev, std::size_t n, unsigned step, u8* out) {
    for (std::size_t i = 0; i < step && i < n; ++i) out[i] = static_cast<u8>(row[i] - prev[i]);
    for (std::size_t i = step; i < n; ++i)
        out[i] = static_cast<u8>(row[i] - paeth(row[i - step], prev[i], prev[i - step]));
}

std::uint64_t cost(const u8* out, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = static_cast<signed char>(out[i]);
        sum += static_cast<unsigned>(v < 0 ? -v : v);
    }
    return sum;
}

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(png_filters, {.undo = {undo_none, undo_sub, undo_up, undo_average, undo_paeth},
                               .apply = {apply_none, apply_sub, apply_up, apply_average, apply_paeth},
                               .cost = cost});
