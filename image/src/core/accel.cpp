// The choice of CPU level, once per process.
#include "core/accel.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace verdanta::detail {

cpu_level widest_cpu_level() {
#if defined(VERDANTA_CPU_LEVELS)
    // The levels are tried widest first, since a processor with x86-64-v4 also passes the
    // x86-64-v3 test and would otherwise stop at avx2.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v4")) return cpu_level::avx512;
    if (__builtin_cpu_supports("x86-64-v3")) return cpu_level::avx2;
#endif
    return cpu_level::baseline;
}

cpu_level choose_cpu_level(const char* asked, cpu_level widest) {
    if (asked == nullptr || *asked == '\0') return widest;
    // The smaller of request and machine wins: "avx512" where the widest is avx2 gives avx2, and
    // "avx2" on an avx512 machine stays avx2. "baseline" is not in the list; it reaches the last
    // return as unknown words do.
    for (const cpu_level level : {cpu_level::avx512, cpu_level::avx2})
        if (std::strcmp(asked, cpu_level_name(level)) == 0) return level < widest ? level : widest;
    return cpu_level::baseline;
}

cpu_level active_cpu_level() {
    static const cpu_level level = choose_cpu_level(std::getenv("VERDANTA_CPU"), widest_cpu_level());
    return level;
}

const char* cpu_level_name(cpu_level level) {
    switch (level) {
    case cpu_level::avx2: return "avx2";
    case cpu_level::avx512: return "avx512";
    case cpu_level::baseline: break;
    }
    return "baseline";
}

}  // namespace verdanta::detail
