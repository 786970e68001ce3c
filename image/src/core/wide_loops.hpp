// Whole-image loops are compiled once per instruction-set level and the
// widest one that the processor offers is picked when the library loads.
// Every version computes the same values; only their speed differs.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#if defined(__clang__)
// Clang (the fuzz build) does not clone function templates: one plain version.
#define VERDANTA_WIDE_LOOP
#else
#define VERDANTA_WIDE_LOOP __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
// Loops written out with vector intrinsics choose their version themselves.
#define VERDANTA_X86_DISPATCH 1
#include <immintrin.h>
#else
#define VERDANTA_WIDE_LOOP
#define VERDANTA_X86_DISPATCH 0
#endif
