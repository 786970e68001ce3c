// The lanes of the correlation search (analysis/correlation_loops.hpp): the
// lanes of one step are independent, so the compiler puts them side by side
// in vector registers; each lane still adds in its own order.
#include "analysis/correlation_loops.hpp"
#include "core/basics.hpp"

#include <cstring>

namespace verdanta::detail::VERDANTA_LEVEL {
namespace {

template <int L>
void lanes(const int* a, i64 a_stride, double ma, const int* b, i64 b_stride, i64 w, i64 h, const double* mb,
           double* sbb, double* sab) {
    double m[L], bb[L], ab[L];
    for (int l = 0; l < L; ++l) m[l] = mb[l], bb[l] = 0.0, ab[l] = 0.0;
    for (i64 i = 0; i < h; ++i) {
        const int* pa = a + i * a_stride;
        const int* pb = b + i * b_stride;
        for (i64 j = 0; j < w; ++j) {
            const double va = pa[j] - ma;
            int q[L];  // one load of the lanes' pixels, not L
            std::memcpy(q, pb + j, sizeof q);
            for (int l = 0; l < L; ++l) {
                const double d = q[l] - m[l];
                bb[l] += d * d;
                ab[l] += va * d;
            }
        }
    }
    for (int l = 0; l < L; ++l) sbb[l] = bb[l], sab[l] = ab[l];
}

// 3 sums of L lanes (means and two accumulators) in the vector registers.
#if defined(__AVX512F__)
constexpr int widest = 32;
#elif defined(__AVX2__)
constexpr int widest = 16;
#else
constexpr int widest = 8;
#endif

}  // namespace
}  // namespace verdanta::detail::VERDANTA_LEVEL

VERDANTA_KERNELS(correlation_loops, {.lanes = {lanes<4>, lanes<8>, lanes<16>, lanes<32>}, .widest = widest});
