// One frame of the meadow's own work: advancing all 10,000 blades and
// generating their vertices, with every GL call going to a stand-in that
// discards it. Goal: at most 2 ms.
#include <benchmark/benchmark.h>

#include "support/gl_stand_in.hpp"
#include "meadow.hpp"

namespace {

void frame(benchmark::State& state) {
    gl_stand_in::recorder screen;  // 1024 x 768
    gl_stand_in::install(&screen);
    init();
    gl_stand_in::install(nullptr);
    reshapeFunc(1024, 768);
    startup = false;  // no picture loads in the measured frames
    tCount = 1;        // the middle third samples its (empty) slot
    // The pointer rests in the grass after a 10-pixel step: a 50-pixel wind.
    mouseMoveFunc(500, 400);
    mouseMoveFunc(510, 400);
    for (auto _ : state) {
        displayFunc();
        benchmark::ClobberMemory();
    }
    state.counters["blades"] = bladeCount;
}
BENCHMARK(frame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
