// Kernels compiled for several CPU levels, one level chosen at run time.
//
// A kernel is an inner loop and nothing else: the rule it serves stays in the
// calling code, once. Kernels are written as plain C++ that the compiler can
// widen; the build compiles each kernel source once per level, with that
// level's instruction set, into that level's namespace. On first use each
// table of kernels is taken from the chosen level. Every level computes the
// same values: the library's floating-point flags (no contracted
// multiply-adds, no traps) hold at every level, so only the speed differs.
//
// Levels: `baseline` (the compiler's default target) everywhere; with GCC on
// x86-64 also `avx2` (x86-64-v3) and `avx512` (x86-64-v4). Other compilers
// and processors (clang, emscripten, ARM) build the baseline level only.
//
// The chosen level is the widest that the processor offers, lowered by the
// environment variable VERDANTA_CPU, read once per process:
//   VERDANTA_CPU=baseline   the baseline kernels everywhere (how the tests
//                           check the paths that this machine never picks)
//   VERDANTA_CPU=avx2       at most avx2 (avx512 likewise)
// Any other non-empty value also selects the baseline: a misspelt request
// never runs wider code than asked for.
//
// Writing a kernel
//  1. In a header, the table: a struct of function pointers, followed by
//       VERDANTA_KERNEL_TABLE(my_kernels)
//  2. In a kernel source, a file named NAME.kernels.cpp next to its caller
//     (the build finds it by that name), which includes that header:
//       namespace verdanta::detail::VERDANTA_LEVEL {
//       namespace {
//       void add_run(int* p, std::size_t n, int v) { for (...) p[i] += v; }
//       }
//       }
//       VERDANTA_KERNELS(my_kernels, {.add = add_run});
//  3. Callers: verdanta::detail::kernels<my_kernels>().add(p, n, 1).
// A kernel source keeps its functions in the anonymous namespace inside the
// level namespace, and calls no inline function from elsewhere (std::min,
// other library templates): the linker keeps one copy of such a function for
// the whole library, which could be a wider level's. The test
// accel.levels_share_no_code checks the built objects for this. A
// hand-written vector kernel (intrinsics under #if defined(__AVX2__) in the
// kernel source) is kept only where it clearly beats the plain loop at the
// same level.
#pragma once

namespace verdanta::detail {

enum class cpu_level : int { baseline = 0, avx2 = 1, avx512 = 2 };

// The widest level that both this build and the processor (with its
// operating system's support for the wider registers) offer.
cpu_level widest_cpu_level();

// The level for a VERDANTA_CPU value (nullptr or empty: not set) on a
// machine whose widest level is `widest`.
cpu_level choose_cpu_level(const char* asked, cpu_level widest);

// The level whose kernels this process runs: choose_cpu_level of
// VERDANTA_CPU and the widest level, on the first call; the same ever after.
cpu_level active_cpu_level();

// "baseline", "avx2" or "avx512".
const char* cpu_level_name(cpu_level level);

// A table's kernels at one level; nullptr where the build has no such level.
// Tests use it to compare the levels with one another.
template <class Table>
const Table* kernels_at(cpu_level level);

// The table of the active level, found once.
template <class Table>
const Table& kernels() {
    static const Table* const chosen = kernels_at<Table>(active_cpu_level());
    return *chosen;
}

}  // namespace verdanta::detail

// Declares the table type Table (in verdanta::detail) as a kernel table.
#define VERDANTA_KERNEL_TABLE(Table) \
    namespace verdanta::detail {     \
    template <>                      \
    const Table* kernels_at<Table>(cpu_level level); \
    }

// The level a kernel source is being compiled for; the build defines it for
// every level but the baseline.
#ifndef VERDANTA_LEVEL
#define VERDANTA_LEVEL baseline
#define VERDANTA_LEVEL_IS_BASELINE 1
#endif

// Defines the current level's table Table with the initialiser that follows,
// whose names are looked up in the level's namespace. The baseline
// compilation also defines kernels_at for the table.
#define VERDANTA_KERNELS(Table, ...)                            \
    namespace verdanta::detail::VERDANTA_LEVEL {                 \
    extern const Table Table##_level;                            \
    const Table Table##_level = __VA_ARGS__;                     \
    }                                                            \
    VERDANTA_KERNEL_CHOICE(Table)

#if defined(VERDANTA_LEVEL_IS_BASELINE) && defined(VERDANTA_CPU_LEVELS)
#define VERDANTA_KERNEL_CHOICE(Table)                                          \
    namespace verdanta::detail {                                               \
    namespace avx2 { extern const Table Table##_level; }                       \
    namespace avx512 { extern const Table Table##_level; }                     \
    template <>                                                                \
    const Table* kernels_at<Table>(cpu_level level) {                          \
        switch (level) {                                                       \
        case cpu_level::baseline: return &baseline::Table##_level;             \
        case cpu_level::avx2: return &avx2::Table##_level;                     \
        case cpu_level::avx512: return &avx512::Table##_level;                 \
        }                                                                      \
        return nullptr;                                                        \
    }                                                                          \
    }
#elif defined(VERDANTA_LEVEL_IS_BASELINE)
#define VERDANTA_KERNEL_CHOICE(Table)                                          \
    namespace verdanta::detail {                                               \
    template <>                                                                \
    const Table* kernels_at<Table>(cpu_level level) {                          \
        return level == cpu_level::baseline ? &baseline::Table##_level : nullptr; \
    }                                                                          \
    }
#else
#define VERDANTA_KERNEL_CHOICE(Table)
#endif
