// The thread limit and the pool: how many threads an operation uses, that
// they are reused, and that no result depends on their number.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.hpp"
#include "support/image_support.hpp"
#include "support/test_support.hpp"
#include "verdanta/image_basic.hpp"
#include "verdanta/threads.hpp"

namespace {

using verdanta::detail::parallel_for;

// Sets the limit for one scope, then returns to the default.
struct limit_scope {
    explicit limit_scope(unsigned n) { verdanta::set_thread_limit(n); }
    ~limit_scope() { verdanta::set_thread_limit(0); }
};

std::size_t threads_in_process() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
}

// The distinct threads that ran parallel_for's bodies, each body long enough
// for every thread to get some.
std::set<std::thread::id> threads_used(unsigned threads) {
    std::mutex m;
    std::set<std::thread::id> ids;
    parallel_for(64, threads, [&](std::size_t) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        const std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
    });
    return ids;
}

TEST(ThreadLimit, EnvironmentValues) {
    struct row {
        const char* value;
        unsigned cpus, want;
    } rows[] = {
        {nullptr, 3, 3}, {"1", 8, 1},   {"4", 2, 4},  {"256", 1, 256}, {"257", 2, 2}, {"0", 2, 2},
        {"-1", 2, 2},    {"2x", 2, 2},  {"", 2, 2},   {" 2", 2, 2},    {"+2", 6, 6},  {nullptr, 0, 1},
        {"99999999999999999999", 2, 2},
    };
    for (const row& r : rows)
        EXPECT_EQ(verdanta::detail::threads_from_environment(r.value, r.cpus), r.want)
            << (r.value ? r.value : "(unset)") << " on " << r.cpus << " CPUs";
}

// The default is VERDANTA_THREADS when set, else the CPUs in this process's
// affinity mask: CTest also runs this under taskset on one CPU of several.
TEST(ThreadLimit, DefaultFollowsTheEnvironmentElseTheAffinityMask) {
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const unsigned cpus = static_cast<unsigned>(CPU_COUNT(&set));
    const char* asked = std::getenv("VERDANTA_THREADS");
    EXPECT_EQ(verdanta::thread_limit(), verdanta::detail::threads_from_environment(asked, cpus));

    {
        const limit_scope three(3);
        EXPECT_EQ(verdanta::thread_limit(), 3u);
        verdanta::set_thread_limit(100000);
        EXPECT_EQ(verdanta::thread_limit(), 256u);
    }
    EXPECT_EQ(verdanta::thread_limit(), verdanta::detail::threads_from_environment(asked, cpus));
}

TEST(ThreadPool, UsesAtMostTheAskedThreadsAndStartsNonePerCall) {
    const std::thread::id caller = std::this_thread::get_id();
    const std::set<std::thread::id> one = threads_used(1);
    EXPECT_EQ(one, std::set<std::thread::id>{caller});

    const std::set<std::thread::id> three = threads_used(3);
    EXPECT_LE(three.size(), 3u);
    EXPECT_TRUE(three.count(caller));
    const std::size_t started = threads_in_process();
    std::set<std::thread::id> later;
    for (int k = 0; k < 5; ++k)
        for (const std::thread::id id : threads_used(3)) later.insert(id);
    EXPECT_EQ(threads_in_process(), started) << "threads are kept, not started per call";
    EXPECT_LE(later.size(), 3u);
    EXPECT_GT(later.size(), 1u) << "helpers take part";
}

TEST(ThreadPool, FailuresNestingAndConcurrentCallersAllFinish) {
    // The first exception comes back to the caller; the pool serves on.
    EXPECT_THROW(parallel_for(200, 3,
                              [](std::size_t i) {
                                  if (i == 17) throw std::runtime_error("body failed");
                              }),
                 std::runtime_error);

    // A body that shares its own work again, and two callers at once: every
    // index is done exactly once.
    std::vector<std::atomic<int>> done(40 * 40);
    const auto outer = [&](std::size_t base) {
        parallel_for(40, 3, [&](std::size_t i) {
            parallel_for(40, 3, [&](std::size_t j) { ++done[(base + i) * 40 + j]; });
        });
    };
    std::thread other([&] { outer(0); });
    outer(0);
    other.join();
    for (const auto& d : done) ASSERT_EQ(d.load(), 2);
}

// Pictures large enough for border, labeling and correlation_search to share
// their work; every limit gives the very same result.
TEST(ThreadPool, ResultsDoNotDependOnTheThreadCount) {
    std::mt19937 rng(21);
    const unsigned w = 1500, h = 1450;  // above the work at which each operation shares it
    image_basic discs(w, h, 1);
    for (int k = 0; k < 1800; ++k) {
        const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h), r = 1 + static_cast<int>(rng() % 12);
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) discs.set(x, y, 1 + (k % 3 == 0));
    }
    const image_basic a = test_support::random_image(rng, 300, 260, 0, 65535, 2);
    image_basic b = a;
    for (int& v : b.pixels) v = v / 2 + static_cast<int>(rng() % 512);
    const rect_range whole(0, static_cast<int>(w) - 1, 0, static_cast<int>(h) - 1);

    struct outcome {
        image_basic borders, labels;
        int border_count, label_count;
        double best;
        rect_range r2;
        std::string line;
    };
    const auto run = [&](unsigned threads) {
        const limit_scope limit(threads);
        outcome o{image_basic(w, h, 1), image_basic(w, h, 1), 0, 0, 0.0, rect_range(40, 279, 30, 229), ""};
        o.border_count = o.borders.border(discs, whole, 1, 0);
        o.label_count = o.labels.labeling(discs, whole, 1);
        rect_range r1(40, 279, 30, 229);
        const test_support::captured_streams io;
        o.best = a.correlation_search(b, r1, o.r2, 12);
        o.line = io.out();
        return o;
    };
    const outcome one = run(1);
    ASSERT_GT(one.border_count, 100);
    ASSERT_GT(one.label_count, 100);
    ASSERT_GT(one.best, 0.0);
    for (const unsigned threads : {2u, 3u, 5u}) {
        const outcome many = run(threads);
        EXPECT_EQ(many.border_count, one.border_count) << threads << " threads";
        EXPECT_TRUE(many.borders.pixels == one.borders.pixels) << threads << " threads";
        EXPECT_EQ(many.label_count, one.label_count) << threads << " threads";
        EXPECT_TRUE(many.labels.pixels == one.labels.pixels) << threads << " threads";
        EXPECT_EQ(std::bit_cast<std::uint64_t>(many.best), std::bit_cast<std::uint64_t>(one.best)) << threads;
        EXPECT_EQ(many.r2, one.r2) << threads << " threads";
        EXPECT_EQ(many.line, one.line) << threads << " threads";
    }
}

}  // namespace
